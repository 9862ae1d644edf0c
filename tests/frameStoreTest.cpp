/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameStoreTest.cpp --
 *
 *	The frame store's parts called directly: the worker pool (every task
 *	runs once, foreground before background, a background batch tells
 *	its pipe, cancelling drops what is queued), the header walk on bytes
 *	in memory against the walk on a file, the histogram count against
 *	scaleData's, and the decompressors (gzip members one after another,
 *	truncated and corrupt archives refused), each with one worker and
 *	with two; and frames of 32-bit counts with a mask, as the readers of
 *	CBF and Eiger files give them: their histogram and window, overloads,
 *	views and stacks.
 */

#include <gtest/gtest.h>

#include "colourTables.h"
#include "decompress.h"
#include "frameStore.h"
#include "frameView.h"
#include "poolHold.h"
#include "stackFold.h"
#include "workerPool.h"

#include <tcl.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class WorkerCounts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { poolSetWorkers(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Pool, WorkerCounts, ::testing::Values(1, 2, 4));

struct CountJob {
    PoolTask task;
    std::atomic<int> *runs;
    int index;
    std::vector<int> *order;
};

void
countRun(PoolTask *task)
{
    CountJob *job = (CountJob *) task;
    job->runs[job->index]++;
}

TEST_P(WorkerCounts, EveryTaskOfAPassRunsOnce)
{
    enum { JOBS = 200 };
    std::atomic<int> runs[JOBS];
    CountJob jobs[JOBS];
    for (int k = 0; k < JOBS; k++) {
	runs[k] = 0;
	jobs[k].runs = runs;
	jobs[k].index = k;
    }
    poolRunPass(countRun, jobs, sizeof(CountJob), JOBS);
    for (int k = 0; k < JOBS; k++) {
	EXPECT_EQ(runs[k], 1) << k;
    }
}

TEST_P(WorkerCounts, ABackgroundBatchWritesToThePipeAndIsListedOnce)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    poolSetNotify(ends[1]);
    std::atomic<int> runs[8];
    CountJob jobs[8];
    for (int k = 0; k < 8; k++) {
	runs[k] = 0;
	jobs[k].task.run = countRun;
	jobs[k].runs = runs;
	jobs[k].index = k;
    }
    PoolBatch batch;
    poolInitBatch(&batch, true);
    poolSubmit(&batch, jobs, sizeof(CountJob), 8);
    char byte;
    ASSERT_EQ(read(ends[0], &byte, 1), 1);
    PoolBatch *finished = poolTakeFinished();
    EXPECT_EQ(finished, &batch);
    EXPECT_EQ(finished->nextFinished, nullptr);
    EXPECT_EQ(poolTakeFinished(), nullptr);
    for (int k = 0; k < 8; k++) {
	EXPECT_EQ(runs[k], 1);
    }
    poolSetNotify(-1);
    close(ends[0]);
    close(ends[1]);
}

TEST(Pool, ForegroundWorkGoesBeforeQueuedBackgroundWorkAndCancelDropsIt)
{
    PoolHold hold;
    holdPool(&hold);
    PoolBatch background;
    poolInitBatch(&background, true);
    /* The one thread is held: queued background work waits, a pass runs here. */
    std::atomic<int> runs[4] = {0, 0, 0, 0};
    CountJob queued[2] = {{{countRun, NULL, NULL}, runs, 0, NULL},
	    {{countRun, NULL, NULL}, runs, 1, NULL}};
    poolSubmit(&background, queued, sizeof(CountJob), 2);
    CountJob pass[2] = {{{NULL, NULL, NULL}, runs, 2, NULL},
	    {{NULL, NULL, NULL}, runs, 3, NULL}};
    poolRunPass(countRun, pass, sizeof(CountJob), 2);
    EXPECT_EQ(runs[2] + runs[3], 2);
    EXPECT_EQ(runs[0] + runs[1], 0);
    poolCancel(&background);
    releasePool(&hold);
    poolTakeFinished();
    EXPECT_EQ(runs[0] + runs[1], 0);
}

/* --- the header walk on bytes in memory ----------------------------------- */

std::string
header(const std::string &lines, size_t bytes)
{
    std::string text = "{\n" + lines + "}\n";
    text.resize(std::max(text.size(), bytes), ' ');
    return text;
}

std::string
writeTemporary(const std::string &bytes)
{
    char name[] = "/tmp/frameStoreTestXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
    close(fd);
    return name;
}

TEST(HeaderMemory, WalksAsTheFileWalk)
{
    const std::string cases[] = {
	header("HEADER_BYTES=  512;\nSIZE1=3;\nSIZE2=2;\nBYTE_ORDER=big_endian;\n", 512),
	header("SIZE1=3;\nSIZE2=2;\n", 512),
	header("HEADER_BYTES=  512;\nSIZE1=00002;\nSIZE2=1;\n", 512),
	"{\nHEADER_BYTES=  512;\nSIZE1=1;\n",
	"{\n" + std::string(100000, 'x') + "\n}\n",
	std::string("HEADER_BYTES\0 512;\nSIZE1=2;\nSIZE2=1;\n}\n", 38),
	"",
    };
    for (const std::string &bytes : cases) {
	std::string path = writeTemporary(bytes);
	int fileValues[3] = {-1, -1, -1}, memoryValues[3] = {-1, -1, -1};
	bool fileBig = false, memoryBig = true;
	int64_t end;
	FrameStatus fromFile = readHeaderPieces(path.c_str(), &fileValues[0],
		&fileValues[1], &fileValues[2], &fileBig, NULL, NULL);
	FrameStatus fromMemory = readHeaderMemory(bytes.data(), bytes.size(),
		&memoryValues[0], &memoryValues[1], &memoryValues[2], &memoryBig,
		NULL, NULL, &end);
	EXPECT_EQ(fromFile, fromMemory) << bytes.substr(0, 60);
	EXPECT_EQ(fileBig, memoryBig);
	for (int k = 0; k < 3; k++) {
	    EXPECT_EQ(fileValues[k], memoryValues[k]) << k;
	}
	unlink(path.c_str());
    }
}

TEST(HeaderMemory, EndsAfterThePieceThatEndsTheHeader)
{
    std::string bytes = "{\nHEADER_BYTES=  512;\nSIZE1=1;\nSIZE2=1;\n}\nrest";
    int values[3];
    int64_t end;
    EXPECT_EQ(readHeaderMemory(bytes.data(), bytes.size(), &values[0],
	    &values[1], &values[2], NULL, NULL, NULL, &end), FRAME_OK);
    EXPECT_EQ(end, (int64_t) bytes.size() - 4);
}

/* --- the histogram count -------------------------------------------------- */

TEST(CountIntensities, CountsAsScaleData)
{
    std::vector<uint16_t> pixels(100003);
    srand(5);
    for (size_t k = 0; k < pixels.size(); k++) {
	pixels[k] = (uint16_t) (k % 7 == 0 ? rand() : rand() % 2000);
    }
    std::vector<uint16_t> copy = pixels;
    int counted[FRAME_HISTOGRAM_BINS] = {}, scaled[FRAME_HISTOGRAM_BINS] = {};
    countIntensities(pixels.data(), (int64_t) pixels.size(), counted);
    unsigned char *image = NULL;
    int min = 0, max = 100;
    ASSERT_EQ(scaleData(&image, copy.data(), (int) pixels.size(), 1, &min,
	    &max, scaled), FRAME_OK);
    Tcl_Free((char *) image);
    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	EXPECT_EQ(counted[b], scaled[b]) << b;
    }
}

/* --- decompression -------------------------------------------------------- */

std::string
frameBytes(int width, int height)
{
    std::string bytes = header("HEADER_BYTES=  512;\nSIZE1=" + std::to_string(width)
	    + ";\nSIZE2=" + std::to_string(height) + ";\n", 512);
    for (int k = 0; k < width * height; k++) {
	uint16_t v = (uint16_t) (k * 37 % 5000);
	bytes.append((const char *) &v, 2);
    }
    return bytes;
}

std::string
gzipped(const std::string &bytes)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = (Bytef *) bytes.data();
    z.avail_in = (uInt) bytes.size();
    z.next_out = (Bytef *) &out[0];
    z.avail_out = (uInt) out.size();
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

/* Decompresses archive bytes through a file; the failure's reason or "". */
std::string
gunzipped(const std::string &archive, std::string *outPtr)
{
    std::string path = writeTemporary(archive);
    int fd = open(path.c_str(), O_RDONLY);
    char *bytes = NULL;
    size_t length = 0;
    ArchiveFailure failure = {NULL, NULL, 0};
    bool ok = decompressFrame(fd, COMPRESSION_GZIP, &bytes, &length, &failure);
    close(fd);
    unlink(path.c_str());
    if (!ok) {
	return failure.reason != NULL ? failure.reason : "read failed";
    }
    outPtr->assign(bytes, length);
    free(bytes);
    return "";
}

TEST(Decompress, GzipMembersOneAfterAnotherAreOneStream)
{
    std::string frame = frameBytes(300, 200);
    std::string archive = gzipped(frame.substr(0, 1000)) + gzipped(frame.substr(1000))
	    + "trailing junk";
    std::string out;
    EXPECT_EQ(gunzipped(archive, &out), "");
    EXPECT_TRUE(out == frame);
}

TEST(Decompress, StopsAtTheFrameTheHeaderGives)
{
    std::string frame = frameBytes(10, 10);
    std::string out;
    EXPECT_EQ(gunzipped(gzipped(frame + std::string(50000, 'x')), &out), "");
    EXPECT_TRUE(out == frame);
}

TEST(Decompress, TruncatedAndCorruptArchivesAreRefused)
{
    std::string archive = gzipped(frameBytes(200, 200));
    std::string out;
    EXPECT_EQ(gunzipped(archive.substr(0, archive.size() / 2), &out),
	    "the archive is truncated");
    std::string corrupt = archive;
    memset(&corrupt[12], 0xff, 40);
    EXPECT_EQ(gunzipped(corrupt, &out), "the archive is corrupt (data error)");
}

TEST_P(WorkerCounts, AFrameInMemoryLoadsWithItsHistogram)
{
    std::string frame = frameBytes(1500, 1000);
    StoredFrame *stored = NULL;
    LoadFailure failure;
    ASSERT_TRUE(loadFrameFromMemory(frame.data(), frame.size(), &stored, &failure));
    EXPECT_EQ(stored->width, 1500);
    EXPECT_EQ(stored->height, 1000);
    int64_t total = 0;
    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	total += stored->histogram[b];
    }
    EXPECT_EQ(total, 1500 * 1000);
    EXPECT_EQ(memcmp(stored->pixels, frame.data() + 512, 2 * 1500 * 1000), 0);
    freeStoredFrame(stored);

    ASSERT_FALSE(loadFrameFromMemory(frame.data(), frame.size() - 1, &stored, &failure));
    EXPECT_EQ(failure.status, FRAME_TRUNCATED);
    EXPECT_EQ(failure.detail.neededBytes, (int64_t) frame.size());
    EXPECT_EQ(failure.detail.fileBytes, (int64_t) frame.size() - 1);
}

/* --- frames of 32-bit counts with a mask ---------------------------------- */

/* A wide frame of width x height whose pixel k has count counts(k), masked
 * with reason masks(k) (its count then 0). */
template <typename Counts, typename Masks>
StoredFrame *
wideFrame(int width, int height, uint32_t saturation, Counts counts, Masks masks)
{
    FrameLayout layout = FrameLayout();
    layout.width = width;
    layout.height = height;
    layout.pixelType = PIXEL_UINT32;
    layout.saturation = saturation;
    layout.masked = true;
    layout.frames = 1;
    StoredFrame *frame = newWideFrame(layout, true);
    for (int64_t k = 0; k < (int64_t) width * height; k++) {
	frame->mask[k] = masks(k);
	frame->counts[k] = frame->mask[k] != MASK_NONE ? 0 : counts(k);
    }
    countWideFrame(frame);
    return frame;
}

TEST_P(WorkerCounts, AWideFramesHistogramAndWindowLeaveMaskedPixelsOut)
{
    /* Counts far above 16 bits, every tenth pixel a gap. */
    const int width = 1300, height = 900;
    auto counts = [](int64_t k) { return (uint32_t) (k % 3 == 0 ? 70000 + k : k % 500); };
    auto masks = [](int64_t k) { return (uint8_t) (k % 10 == 0 ? MASK_GAP : MASK_NONE); };
    StoredFrame *frame = wideFrame(width, height, 1000000, counts, masks);
    int expected[FRAME_HISTOGRAM_BINS] = {};
    uint64_t sum = 0;
    int64_t left = 0;
    for (int64_t k = 0; k < (int64_t) width * height; k++) {
	if (masks(k) != MASK_NONE) {
	    continue;
	}
	uint32_t v = counts(k);
	expected[std::min<uint32_t>(v, 32767) >> 6]++;
	sum += v;
	left++;
    }
    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	EXPECT_EQ(frame->histogram[b], expected[b]) << b;
    }
    EXPECT_EQ(frame->maskedCount, (int64_t) width * height - left);
    EXPECT_EQ(frame->autoMax, (int) (4 * sum / (uint64_t) left));
    freeStoredFrame(frame);
}

TEST(WideFrames, AutomaticWindowOfAnAllMaskedFrameIsZero)
{
    StoredFrame *frame = wideFrame(8, 8, 100, [](int64_t) { return 5u; },
	    [](int64_t) { return (uint8_t) MASK_DEAD; });
    EXPECT_EQ(frame->autoMax, 0);
    EXPECT_EQ(frame->histogram[0], 0);
    freeStoredFrame(frame);
}

TEST_P(WorkerCounts, WideOverloadsAreAtTheSaturationLevelAndNeverMasked)
{
    const int width = 2000, height = 1500;
    /* Overloaded: every 1001st pixel; the masked ones among them do not count. */
    auto counts = [](int64_t k) { return (uint32_t) (k % 1001 == 0 ? 2000000 : 1999999 * (k % 2)); };
    auto masks = [](int64_t k) { return (uint8_t) (k % 3003 == 0 ? MASK_HOT : MASK_NONE); };
    StoredFrame *frame = wideFrame(width, height, 2000000, counts, masks);
    std::vector<uint32_t> places(2 * 10);
    int64_t placed;
    int64_t expected = 0, first = -1;
    for (int64_t k = 0; k < (int64_t) width * height; k++) {
	if (k % 1001 == 0 && k % 3003 != 0) {
	    expected++;
	    first = first < 0 ? k : first;
	}
    }
    EXPECT_EQ(countOverloads(frame, places.data(), 10, &placed), expected);
    EXPECT_EQ(placed, 10);
    EXPECT_EQ(places[0], (uint32_t) (first % width));
    EXPECT_EQ(places[1], (uint32_t) (first / width));
    freeStoredFrame(frame);
}

/* A view of frame into rgba, inverted grey, window 0..max, overloads red. */
std::vector<unsigned char>
drawnView(StoredFrame *frame, int shrink, int max, int x = 0, int y = 0,
    int regionWidth = -1, int regionHeight = -1)
{
    ViewRequest request = ViewRequest();
    request.x = x;
    request.y = y;
    request.width = regionWidth < 0 ? frame->width : regionWidth;
    request.height = regionHeight < 0 ? frame->height : regionHeight;
    request.shrink = shrink;
    request.magnify = 1;
    request.max = max;
    request.colours = colourTable("inverted");
    request.overloads = true;
    const unsigned char red[3] = {255, 0, 0}, mask[3] = {0x80, 0x90, 0xa0};
    memcpy(request.overloadColour, red, 3);
    memcpy(request.maskedColour, mask, 3);
    clipViewRegion(frame, &request);
    int width, height;
    viewSize(request, &width, &height);
    std::vector<unsigned char> rgba(4 * (size_t) width * height);
    EXPECT_TRUE(drawView(frame, request, rgba.data()));
    return rgba;
}

std::string
colourAt(const std::vector<unsigned char> &rgba, int width, int x, int y)
{
    char text[16];
    const unsigned char *p = &rgba[4 * ((size_t) y * width + x)];
    snprintf(text, sizeof(text), "#%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

TEST(WideFrames, ViewsShowMaskedPixelsInTheirColourAndClampCountsToTheWindow)
{
    /*
     * 4 x 4 blocks of 2 x 2: block (0,0) all masked, (1,0) one good pixel
     * of 70000 among gaps, (0,1) a good 0 beside a gap, (1,1) an overload.
     */
    const int width = 4, height = 4;
    auto at = [](int x, int y) { return (int64_t) y * width + x; };
    std::vector<uint32_t> counts(16, 0);
    std::vector<uint8_t> masks(16, MASK_NONE);
    masks[at(0, 0)] = masks[at(1, 0)] = masks[at(0, 1)] = masks[at(1, 1)] = MASK_GAP;
    masks[at(2, 0)] = masks[at(3, 0)] = masks[at(2, 1)] = MASK_GAP;
    counts[at(3, 1)] = 70000;
    masks[at(0, 2)] = MASK_BAD;
    counts[at(3, 3)] = 5000000;
    StoredFrame *frame = wideFrame(width, height, 5000000,
	    [&](int64_t k) { return counts[k]; }, [&](int64_t k) { return masks[k]; });

    std::vector<unsigned char> full = drawnView(frame, 1, 100);
    EXPECT_EQ(colourAt(full, width, 0, 0), "#8090a0");
    EXPECT_EQ(colourAt(full, width, 3, 1), "#000000");	/* above the window */
    EXPECT_EQ(colourAt(full, width, 1, 2), "#ffffff");
    EXPECT_EQ(colourAt(full, width, 3, 3), "#ff0000");

    std::vector<unsigned char> shrunk = drawnView(frame, 2, 100);
    EXPECT_EQ(colourAt(shrunk, 2, 0, 0), "#8090a0");
    EXPECT_EQ(colourAt(shrunk, 2, 1, 0), "#000000");
    EXPECT_EQ(colourAt(shrunk, 2, 0, 1), "#ffffff");
    EXPECT_EQ(colourAt(shrunk, 2, 1, 1), "#ff0000");

    std::vector<unsigned char> thirds = drawnView(frame, 3, 100);
    EXPECT_EQ(colourAt(thirds, 2, 0, 0), "#ffffff");
    EXPECT_EQ(colourAt(thirds, 2, 1, 0), "#000000");
    EXPECT_EQ(colourAt(thirds, 2, 1, 1), "#ff0000");

    /* Blocks the region cuts inside the frame are scanned, not taken from the maxima. */
    std::vector<unsigned char> cut = drawnView(frame, 2, 100, 0, 0, 4, 1);
    EXPECT_EQ(colourAt(cut, 2, 0, 0), "#8090a0");
    EXPECT_EQ(colourAt(cut, 2, 1, 0), "#8090a0");
    cut = drawnView(frame, 2, 100, 0, 1, 4, 1);
    EXPECT_EQ(colourAt(cut, 2, 0, 0), "#8090a0");
    EXPECT_EQ(colourAt(cut, 2, 1, 0), "#000000");
    freeStoredFrame(frame);
}

TEST_P(WorkerCounts, WideStacksSumWithoutWrappingAndKeepMasksAndOverloads)
{
    const int width = 1200, height = 1000;
    const int64_t n = (int64_t) width * height;
    /* Members: 3e9 + 3e9 stops below the overload; 100000 + 200000 is exact. */
    auto first = [](int64_t k) { return (uint32_t) (k == 0 ? 3000000000u : k % 4 == 1 ? 100000 : 7); };
    auto second = [](int64_t k) { return (uint32_t) (k == 0 ? 3000000000u : k % 4 == 1 ? 200000 : k == 2 ? 4000000000u : 1); };
    auto noMask = [](int64_t) { return (uint8_t) MASK_NONE; };
    auto someMask = [](int64_t k) { return (uint8_t) (k == 3 ? MASK_DEAD : MASK_NONE); };
    StoredFrame *a = wideFrame(width, height, 4000000000u, first, noMask);
    StoredFrame *b = wideFrame(width, height, 4000000000u, second, someMask);
    for (StackMode mode : {STACK_SUM, STACK_MAXIMUM}) {
	StoredFrame *stack = startWideStack(a);
	ASSERT_NE(stack, nullptr);
	ASSERT_TRUE(foldIntoStack(stack, a, mode));
	ASSERT_TRUE(foldIntoStack(stack, b, mode));
	finishWideStack(stack);
	bool sum = mode == STACK_SUM;
	EXPECT_EQ(stack->counts[0], sum ? WIDE_STACK_OVERLOADED - 1 : 3000000000u);
	EXPECT_EQ(stack->counts[1], sum ? 300000u : 200000u);
	EXPECT_EQ(stack->counts[2], WIDE_STACK_OVERLOADED);
	EXPECT_EQ(stack->counts[3], 0u);
	EXPECT_EQ(stack->mask[3], MASK_DEAD);
	EXPECT_EQ(stack->counts[4], sum ? 8u : 7u);
	EXPECT_EQ(stack->layout.saturation, WIDE_STACK_OVERLOADED);
	EXPECT_EQ(stack->maskedCount, 1);
	int64_t placed;
	uint32_t places[2];
	EXPECT_EQ(countOverloads(stack, places, 1, &placed), 1);
	int64_t total = 0;
	for (int bin = 0; bin < FRAME_HISTOGRAM_BINS; bin++) {
	    total += stack->histogram[bin];
	}
	EXPECT_EQ(total, n - 1);
	freeStoredFrame(stack);
    }
    StoredFrame *narrow = wideFrame(width - 1, height, 10, noMask, noMask);
    StoredFrame *stack = startWideStack(a);
    EXPECT_FALSE(foldIntoStack(stack, narrow, STACK_SUM));
    freeStoredFrame(stack);
    freeStoredFrame(narrow);
    freeStoredFrame(a);
    freeStoredFrame(b);
}

} // namespace
