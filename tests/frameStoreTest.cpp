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
 *	with two.
 */

#include <gtest/gtest.h>

#include "decompress.h"
#include "frameStore.h"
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

/* A task that waits until released, to hold every thread. */
struct GateJob {
    PoolTask task;
    std::atomic<bool> *open;
    std::atomic<int> *started;
};

void
gateRun(PoolTask *task)
{
    GateJob *job = (GateJob *) task;
    (*job->started)++;
    while (!*job->open) {
	usleep(100);
    }
}

TEST(Pool, ForegroundWorkGoesBeforeQueuedBackgroundWorkAndCancelDropsIt)
{
    poolSetWorkers(2);
    std::atomic<bool> open(false);
    std::atomic<int> started(0);
    GateJob gate = {{gateRun, NULL, NULL}, &open, &started};
    PoolBatch held, background;
    poolInitBatch(&held, true);
    poolInitBatch(&background, true);
    poolSubmit(&held, &gate, sizeof(gate), 1);
    while (started == 0) {
	usleep(100);
    }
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
    open = true;
    poolWait(&held);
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

} // namespace
