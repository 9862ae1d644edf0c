/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameStore.cpp --
 *
 *	Frames in memory. A load walks the header as frameRead does (from
 *	the file, or from the bytes an archive decompressed to), checks it
 *	the same way, then reads the pixels straight into the frame's buffer
 *	in tasks of the worker pool, each putting its share in native byte
 *	order and counting its share of the histogram and of the sum the
 *	automatic window takes: integer counts, the same in any order. The
 *	raw intensities are kept (frameRead clamps its copy at 32767), for
 *	the read-out, the overloads and the stacks.
 */

#include "frameStore.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framePasses.h"
#include "overloadScan.h"
#include "stackFold.h"

namespace {

enum {
    LOAD_TASK_PIXELS = 1 << 20,		/* the smallest share of a load */
    STACK_CHUNK = 1 << 14,		/* pixels a stack task folds at a time */
    OVERLOAD_TASK_PIXELS = 1 << 20
};

/* Collects each header piece the walk examines. */
void
keepHeaderPiece(void *clientData, const char *piece)
{
    HeaderPieces *header = (HeaderPieces *) clientData;
    size_t length = strlen(piece) + 1;
    if (header->noMemory) {
	return;
    }
    if (header->length + length > header->room) {
	size_t room = std::max<size_t>(4096, 2 * (header->length + length));
	char *text = (char *) realloc(header->text, room);
	if (text == NULL) {
	    header->noMemory = true;
	    return;
	}
	header->text = text;
	header->room = room;
    }
    memcpy(header->text + header->length, piece, length);
    header->length += length;
}

/*
 * Pixel buffers of frames freed, kept for the next frame of the same size:
 * a fresh buffer of tens of megabytes costs the kernel more to clear than
 * reading the frame into it. Stepping frees the frame on screen just
 * before the next read ahead wants as much, so the two kept (an Eiger
 * frame's counts and mask) add nothing to the most memory held while
 * stepping. Loads take them on the workers, frames are freed on the main
 * thread.
 */
enum { SPARE_BUFFERS = 2 };
struct SpareBuffer {
    void *buffer;
    size_t bytes;
};
SpareBuffer spareBuffers[SPARE_BUFFERS];
pthread_mutex_t spareLock = PTHREAD_MUTEX_INITIALIZER;

size_t
pixelBytes(int64_t count, int bytesEach)
{
    return (size_t) std::max<int64_t>(bytesEach * count, bytesEach);
}

void *
allocatePixels(int64_t count, int bytesEach = 2)
{
    size_t bytes = pixelBytes(count, bytesEach);
    pthread_mutex_lock(&spareLock);
    for (SpareBuffer &spare : spareBuffers) {
	if (spare.buffer != NULL && spare.bytes == bytes) {
	    void *buffer = spare.buffer;
	    spare.buffer = NULL;
	    pthread_mutex_unlock(&spareLock);
	    return buffer;
	}
    }
    pthread_mutex_unlock(&spareLock);
    void *pixels = NULL;
    if (posix_memalign(&pixels, 64, bytes) != 0) {
	return NULL;
    }
    adviseHugePages(pixels, bytes);
    return pixels;
}

/* A frame's buffer of count pixels of bytesEach, kept or freed. */
void
releasePixels(void *buffer, int64_t count, int bytesEach)
{
    if (buffer == NULL) {
	return;
    }
    size_t bytes = pixelBytes(count, bytesEach);
    pthread_mutex_lock(&spareLock);
    /* The oldest goes when all are taken: spareBuffers[0] is the oldest. */
    if (spareBuffers[SPARE_BUFFERS - 1].buffer != NULL) {
	free(spareBuffers[0].buffer);
	memmove(spareBuffers, spareBuffers + 1, sizeof(SpareBuffer) * (SPARE_BUFFERS - 1));
	spareBuffers[SPARE_BUFFERS - 1].buffer = NULL;
    }
    for (SpareBuffer &spare : spareBuffers) {
	if (spare.buffer == NULL) {
	    spare.buffer = buffer;
	    spare.bytes = bytes;
	    break;
	}
    }
    pthread_mutex_unlock(&spareLock);
}

StoredFrame *
newStoredFrame()
{
    StoredFrame *frame = (StoredFrame *) calloc(1, sizeof(StoredFrame));
    if (frame != NULL) {
	frame->layout.saturation = 65535;
	frame->pixelType = PIXEL_UINT16;
	frame->format = frameFormats[0].name;
    }
    return frame;
}

/* Reads up to count bytes at offset; the bytes had, -1 with errno on failure. */
int64_t
readAt(int fd, char *buffer, int64_t count, int64_t offset)
{
    int64_t done = 0;
    while (done < count) {
	ssize_t got = pread(fd, buffer + done, (size_t) (count - done),
		(off_t) (offset + done));
	if (got < 0 && errno == EINTR) {
	    continue;
	}
	if (got < 0) {
	    return -1;
	}
	if (got == 0) {
	    break;
	}
	done += got;
    }
    return done;
}

/* The format of source's file (or of bytes, when not NULL), by its first bytes. */
const FrameFormat *
sourceFormat(FILE *file, const char *bytes, size_t length)
{
    unsigned char first[FRAME_MATCH_BYTES];
    size_t firstLength = std::min<size_t>(length, sizeof(first));
    if (bytes != NULL) {
	memcpy(first, bytes, firstLength);
    } else {
	int64_t got = readAt(fileno(file), (char *) first, sizeof(first), 0);
	firstLength = (size_t) std::max<int64_t>(got, 0);
    }
    return viewerFrameFormat(first, firstLength);
}

/*
 * Reads the layout of source (or of bytes, when not NULL) into frame, the
 * header's pieces into pieces when not NULL, through the reader that
 * viewerFrameFormat chooses, and checks that the pixels are there (for a
 * format whose pixels are decoded, its decoder checks, and the frame is
 * to be of 32-bit counts: its pixelType says so); *neededPtr gets
 * the bytes through the last pixel. Returns false with *failure filled in.
 */
bool
walkHeader(FILE *file, int64_t fileSize, const char *bytes, size_t length,
    StoredFrame *frame, HeaderPieces *pieces, int64_t *neededPtr,
    LoadFailure *failure)
{
    const FrameFormat *format = sourceFormat(file, bytes, length);
    FrameLayout layout = FrameLayout();
    HeaderPieceProc *keep = pieces != NULL ? keepHeaderPiece : NULL;

    errno = 0;
    FrameStatus status = bytes != NULL
	    ? format->readMemory(bytes, length, &layout, keep, pieces, &failure->detail)
	    : format->read(file, &layout, keep, pieces, &failure->detail);
    int64_t available = bytes != NULL ? (int64_t) length : fileSize;
    bool decoded = format->decodeMemory != NULL;
    int64_t needed = decoded ? available : layoutFrameBytes(layout);
    if (status == FRAME_OK && available < needed) {
	status = FRAME_TRUNCATED;
	failure->detail.neededBytes = needed;
	failure->detail.fileBytes = available;
    }
    if (status == FRAME_OK && pieces != NULL && pieces->noMemory) {
	status = FRAME_NO_MEMORY;
    }
    failure->status = status;
    if (status != FRAME_OK) {
	return false;
    }
    frame->width = layout.width;
    frame->height = layout.height;
    frame->layout = layout;
    frame->format = format->name;
    frame->pixelType = decoded ? PIXEL_UINT32 : PIXEL_UINT16;
    frame->frameBytes = needed;
    *neededPtr = needed;
    return true;
}

} // namespace

/* One share of a load: its pixels read, put in order and counted. */
struct ChunkJob {
    PoolTask task;
    LoadJob *load;
    int64_t first, last;		/* pixel indices */
    int histogram[FRAME_HISTOGRAM_BINS];
    uint64_t sum;
    int64_t masked;			/* of a 32-bit frame */
    int64_t got;			/* bytes had, when fewer than asked */
    bool shortRead;
    int errorNumber;			/* of a failed read; 0: none */
};

/* One part of a frame a decoder gives. */
struct PartJob {
    PoolTask task;
    LoadJob *load;
    int part;
    bool failed;
    LoadFailure failure;
};

struct LoadJob {
    PoolTask task;			/* the header and the archive */
    PoolBatch batch;
    FrameSource source;
    char *memory;			/* the frame decompressed; NULL: none */
    size_t memoryLength;
    StoredFrame *frame;
    LoadFailure failure;
    ChunkJob *chunks;
    int chunkCount;
    PartJob *parts;
    int partCount;
    bool uncounted;			/* no histogram wanted */
};

namespace {

void
runChunk(PoolTask *task)
{
    ChunkJob *chunk = (ChunkJob *) task;
    LoadJob *load = chunk->load;
    StoredFrame *frame = load->frame;
    int64_t n = chunk->last - chunk->first;
    if (frame->pixelType != PIXEL_UINT16) {
	/* Decoded already: counted alone. */
	countWideIntensities(frame->counts + chunk->first,
		frame->mask != NULL ? frame->mask + chunk->first : NULL, n,
		chunk->histogram, &chunk->sum, &chunk->masked);
	return;
    }
    uint16_t *pixels = frame->pixels + chunk->first;
    int64_t offset = frame->layout.pixelOffset + 2 * chunk->first;

    if (load->memory != NULL) {
	memcpy(pixels, load->memory + offset, (size_t) (2 * n));
    } else {
	int64_t got = readAt(fileno(load->source.file), (char *) pixels, 2 * n,
		offset);
	if (got < 0) {
	    chunk->errorNumber = errno != 0 ? errno : EIO;
	    return;
	}
	if (got < 2 * n) {
	    /* The file shrank since it was measured. */
	    chunk->shortRead = true;
	    chunk->got = got;
	    return;
	}
    }
    if (frame->layout.bigEndian) {
	swapPixelBytes(pixels, n);
    }
    chunk->sum = sumFrameIntensities(pixels, n);
    countIntensities(pixels, n, chunk->histogram);
}

/* The whole of a plain file in the job's memory; false with the failure. */
bool
readWholeFile(LoadJob *job)
{
    FrameSource &source = job->source;
    size_t length = (size_t) std::max<int64_t>(source.fileSize, 0);
    job->memory = (char *) malloc(std::max<size_t>(length, 1));
    if (job->memory == NULL) {
	job->failure.status = FRAME_NO_MEMORY;
	return false;
    }
    int64_t got = readAt(fileno(source.file), job->memory, (int64_t) length, 0);
    if (got < 0) {
	job->failure.status = FRAME_READ_FAILED;
	job->failure.detail.errorNumber = errno != 0 ? errno : EIO;
	return false;
    }
    job->memoryLength = (size_t) got;
    return true;
}

/*
 * The 32-bit counts and mask of a frame whose format decodes them from
 * the job's memory: one task, as the streams of such formats are
 * sequential. false with the failure.
 */
bool
decodeLoadedFrame(LoadJob *job, const FrameFormat *format)
{
    StoredFrame *frame = job->frame;
    int64_t n = framePixelCount(frame);
    frame->pixelType = PIXEL_UINT32;
    frame->counts = (uint32_t *) allocatePixels(n, 4);
    frame->mask = (uint8_t *) allocatePixels(n, 1);
    if (frame->counts == NULL || frame->mask == NULL) {
	job->failure.status = FRAME_NO_MEMORY;
	return false;
    }
    /* The decoder writes every pixel's count and mask byte. */
    FrameStatus status = format->decodeMemory(job->memory, job->memoryLength,
	    frame->layout, frame->counts, frame->mask, &job->failure.detail);
    job->failure.status = status;
    return status == FRAME_OK;
}

void
runPart(PoolTask *task)
{
    PartJob *job = (PartJob *) task;
    StoredFrame *frame = job->load->frame;
    PartDecoder *decoder = job->load->source.decoder;
    job->failed = !decoder->decodePart(decoder->data, job->part, decoder->parts,
	    frame->counts, frame->mask, &job->failure);
}

/* A frame a decoder gives: its buffers, then a task for each part. */
void
startPartLoad(LoadJob *job)
{
    PartDecoder *decoder = job->source.decoder;
    StoredFrame *frame = job->frame;
    frame->pixelType = PIXEL_UINT32;
    frame->layout = decoder->layout;
    frame->width = decoder->layout.width;
    frame->height = decoder->layout.height;
    frame->format = decoder->format;
    frame->frameBytes = job->source.fileSize;
    int64_t n = framePixelCount(frame);
    frame->counts = (uint32_t *) allocatePixels(n, 4);
    frame->mask = (uint8_t *) allocatePixels(n, 1);
    int parts = std::max(decoder->parts, 1);
    job->parts = (PartJob *) calloc((size_t) parts, sizeof(PartJob));
    if (frame->counts == NULL || frame->mask == NULL || job->parts == NULL) {
	job->failure.status = FRAME_NO_MEMORY;
	return;
    }
    /* Each part writes the count and mask byte of each of its pixels. */
    job->partCount = parts;
    for (int k = 0; k < parts; k++) {
	job->parts[k].task.run = runPart;
	job->parts[k].load = job;
	job->parts[k].part = k;
    }
    poolSubmit(&job->batch, job->parts, sizeof(PartJob), parts);
}

/* The header, the archive and the buffer; then the shares of the pixels. */
void
runLoad(PoolTask *task)
{
    LoadJob *job = (LoadJob *) task;
    FrameSource &source = job->source;
    LoadFailure *failure = &job->failure;

    if (source.decoder != NULL) {
	startPartLoad(job);
	return;
    }

    if (job->memory == NULL && source.compression == COMPRESSION_NONE
	    && sourceFormat(source.file, NULL, 0)->decodeMemory != NULL
	    && !readWholeFile(job)) {
	return;
    }

    if (job->memory == NULL && source.compression != COMPRESSION_NONE) {
	if (!decompressFrame(fileno(source.file), source.compression,
		&job->memory, &job->memoryLength, &failure->archive)) {
	    if (failure->archive.reason == NULL) {
		failure->status = FRAME_READ_FAILED;
		failure->detail.errorNumber = failure->archive.errorNumber;
		failure->archive.code = NULL;
	    }
	    return;
	}
    }
    StoredFrame *frame = job->frame;
    int64_t needed;
    if (!walkHeader(source.file, source.fileSize, job->memory,
	    job->memoryLength, frame, &frame->header, &needed, failure)) {
	return;
    }
    int64_t n = framePixelCount(frame);
    if (frame->pixelType != PIXEL_UINT16) {
	if (!decodeLoadedFrame(job, sourceFormat(source.file, job->memory,
		job->memoryLength))) {
	    return;
	}
    } else {
	frame->pixels = (uint16_t *) allocatePixels(n);
    }
    int shares = poolShares(n, LOAD_TASK_PIXELS);
    job->chunks = (ChunkJob *) calloc((size_t) shares, sizeof(ChunkJob));
    if ((frame->pixels == NULL && frame->counts == NULL) || job->chunks == NULL) {
	failure->status = FRAME_NO_MEMORY;
	return;
    }
    job->chunkCount = shares;
    for (int k = 0; k < shares; k++) {
	ChunkJob &chunk = job->chunks[k];
	chunk.task.run = runChunk;
	chunk.load = job;
	passShare(n, shares, k, 64, &chunk.first, &chunk.last);
    }
    poolSubmit(&job->batch, job->chunks, sizeof(ChunkJob), shares);
}

void
freeLoadJob(LoadJob *job)
{
    if (job->frame != NULL) {
	freeStoredFrame(job->frame);
    }
    if (job->source.file != NULL) {
	fclose(job->source.file);
    }
    if (job->source.decoder != NULL) {
	job->source.decoder->release(job->source.decoder->data);
	free(job->source.decoder);
    }
    free(job->memory);
    free(job->chunks);
    free(job->parts);
    free(job);
}

} // namespace

int64_t
framePixelCount(const StoredFrame *frame)
{
    return (int64_t) frame->width * frame->height;
}

void
freeStoredFrame(StoredFrame *frame)
{
    int64_t n = framePixelCount(frame);
    releasePixels(frame->pixels, n, 2);
    releasePixels(frame->counts, n, 4);
    releasePixels(frame->mask, n, 1);
    free(frame->header.text);
    free(frame->blocks.values);
    free(frame);
}

/*
 * newWideFrame --
 *
 *	A frame of layout's size whose 32-bit counts (and, when masked, mask
 *	bytes, all MASK_NONE) are for the caller to fill, then count with
 *	countWideFrame; NULL when there is no memory.
 */

StoredFrame *
newWideFrame(const FrameLayout &layout, bool masked)
{
    StoredFrame *frame = newStoredFrame();
    if (frame == NULL) {
	return NULL;
    }
    frame->pixelType = PIXEL_UINT32;
    frame->width = layout.width;
    frame->height = layout.height;
    frame->layout = layout;
    int64_t n = framePixelCount(frame);
    frame->counts = (uint32_t *) allocatePixels(n, 4);
    if (masked) {
	frame->mask = (uint8_t *) allocatePixels(n, 1);
    }
    if (frame->counts == NULL || (masked && frame->mask == NULL)) {
	freeStoredFrame(frame);
	return NULL;
    }
    if (masked) {
	memset(frame->mask, MASK_NONE, (size_t) n);
    }
    return frame;
}

namespace {

/* One share of a 32-bit frame's histogram, sum and masked pixels. */
struct WideCountJob {
    PoolTask task;
    const StoredFrame *frame;
    int64_t first, last;
    int histogram[FRAME_HISTOGRAM_BINS];
    uint64_t sum;
    int64_t masked;
};

void
runWideCount(PoolTask *task)
{
    WideCountJob *job = (WideCountJob *) task;
    const StoredFrame *frame = job->frame;
    int64_t n = job->last - job->first;
    countWideIntensities(frame->counts + job->first,
	    frame->mask != NULL ? frame->mask + job->first : NULL, n,
	    job->histogram, &job->sum, &job->masked);
}

} // namespace

/*
 * countWideFrame --
 *
 *	The histogram, the automatic window and the masked pixels of a
 *	32-bit frame whose counts and mask are filled in, on the pool's
 *	workers: as frameRead counts a 16-bit frame (counts above 32767 in
 *	the last bin, the window four times the mean), over the pixels the
 *	mask leaves in.
 */

void
countWideFrame(StoredFrame *frame)
{
    int64_t n = framePixelCount(frame);
    int shares = poolShares(n, LOAD_TASK_PIXELS);
    WideCountJob *jobs = (WideCountJob *) calloc((size_t) shares,
	    sizeof(WideCountJob));
    WideCountJob one = WideCountJob();
    if (jobs == NULL) {
	jobs = &one;
	shares = 1;
    }
    for (int k = 0; k < shares; k++) {
	jobs[k].frame = frame;
	passShare(n, shares, k, 64, &jobs[k].first, &jobs[k].last);
    }
    poolRunPass(runWideCount, jobs, sizeof(WideCountJob), shares);
    uint64_t sum = 0;
    int64_t masked = 0;
    memset(frame->histogram, 0, sizeof(frame->histogram));
    for (int k = 0; k < shares; k++) {
	sum += jobs[k].sum;
	masked += jobs[k].masked;
	for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	    frame->histogram[b] += jobs[k].histogram[b];
	}
    }
    if (jobs != &one) {
	free(jobs);
    }
    frame->maskedCount = masked;
    frame->autoMax = wideAutomaticMax(sum, n - masked);
}

/*
 * viewerFrameFormat --
 *
 *	The format the viewer reads a file of as: the one in the table that
 *	claims its first bytes, else ADSC, whose messages say what a file
 *	of no known format lacks, as frameRead's do.
 */

const FrameFormat *
viewerFrameFormat(const unsigned char *firstBytes, size_t n)
{
    const FrameFormat *format = findFrameFormat(firstBytes, n);
    return format != NULL ? format : &frameFormats[0];
}

/*
 * newLoadJob --
 *
 *	A load of the frame source describes; the job owns the open file
 *	from now on.
 */

LoadJob *
newLoadJob(const FrameSource &source)
{
    LoadJob *job = (LoadJob *) calloc(1, sizeof(LoadJob));
    StoredFrame *frame = newStoredFrame();
    if (job == NULL || frame == NULL) {
	free(job);
	free(frame);
	return NULL;
    }
    job->source = source;
    job->frame = frame;
    job->failure.status = FRAME_OK;
    job->task.run = runLoad;
    poolInitBatch(&job->batch, false);
    return job;
}

PoolBatch *
loadBatch(LoadJob *job)
{
    return &job->batch;
}

/*
 * A load whose frame's histogram and automatic window are not wanted (a
 * sweep counts its own figures): a decoded frame is not counted over
 * again in the foreground.
 */
void
skipFrameCounts(LoadJob *job)
{
    job->uncounted = true;
}

/*
 * startLoad --
 *
 *	Starts the load: in the background (finished when the pool says its
 *	batch is), or in the foreground, returning once it is done.
 */

void
startLoad(LoadJob *job, bool background)
{
    job->batch.background = background;
    poolSubmit(&job->batch, &job->task, sizeof(LoadJob), 1);
    if (!background) {
	poolWait(&job->batch);
    }
}

/*
 * finishLoad --
 *
 *	Once the load's batch is done: the frame, its shares' counts added
 *	up, in *framePtr, or why it failed in *failurePtr. The job is freed.
 */

bool
finishLoad(LoadJob *job, StoredFrame **framePtr, LoadFailure *failurePtr)
{
    LoadFailure failure = job->failure;
    StoredFrame *frame = job->frame;
    bool ok = failure.status == FRAME_OK && failure.archive.code == NULL;
    for (int k = 0; k < job->partCount && ok; k++) {
	if (job->parts[k].failed) {
	    failure = job->parts[k].failure;
	    ok = false;
	}
    }
    uint64_t sum = 0;
    for (int k = 0; k < job->chunkCount && ok; k++) {
	const ChunkJob &chunk = job->chunks[k];
	if (chunk.errorNumber != 0) {
	    failure.status = FRAME_READ_FAILED;
	    failure.detail.errorNumber = chunk.errorNumber;
	    ok = false;
	} else if (chunk.shortRead) {
	    failure.status = FRAME_TRUNCATED;
	    failure.detail.neededBytes = frame->frameBytes;
	    failure.detail.fileBytes = frame->layout.pixelOffset
		    + 2 * chunk.first + chunk.got;
	    ok = false;
	} else {
	    sum += chunk.sum;
	    frame->maskedCount += chunk.masked;
	    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
		frame->histogram[b] += chunk.histogram[b];
	    }
	}
    }
    if (ok) {
	if (job->uncounted) {
	    /* The caller counts what it needs itself. */
	} else if (job->partCount > 0) {
	    /* The parts were decoded, not counted: counted here. */
	    countWideFrame(frame);
	} else if (frame->pixelType != PIXEL_UINT16) {
	    frame->autoMax = wideAutomaticMax(sum, framePixelCount(frame)
		    - frame->maskedCount);
	} else {
	    frame->autoMax = automaticMax(sum, framePixelCount(frame));
	}
	frame->frameIndex = job->source.frame;
	*framePtr = frame;
	job->frame = NULL;
    } else {
	*failurePtr = failure;
    }
    freeLoadJob(job);
    return ok;
}

/* Drops a load, waiting for the tasks of it that run; the job is freed. */
void
cancelLoad(LoadJob *job)
{
    poolCancel(&job->batch);
    freeLoadJob(job);
}

/*
 * loadFrameFromMemory --
 *
 *	A frame file's bytes already in memory, loaded in the foreground as
 *	a decompressed archive is; bytes stay the caller's.
 */

bool
loadFrameFromMemory(const char *bytes, size_t length, StoredFrame **framePtr,
    LoadFailure *failurePtr)
{
    FrameSource source = FrameSource();
    LoadJob *job = newLoadJob(source);
    if (job == NULL) {
	failurePtr->status = FRAME_NO_MEMORY;
	return false;
    }
    /* Copied: the job frees what it decompressed. */
    job->memory = (char *) malloc(std::max<size_t>(length, 1));
    if (job->memory == NULL) {
	freeLoadJob(job);
	failurePtr->status = FRAME_NO_MEMORY;
	return false;
    }
    memcpy(job->memory, bytes, length);
    job->memoryLength = length;
    startLoad(job, false);
    return finishLoad(job, framePtr, failurePtr);
}

/* --- stacks --------------------------------------------------------------- */

namespace {

/* A member as the stack reads it: its file or its decompressed bytes. */
struct MemberData {
    char *memory;
    size_t memoryLength;
    int64_t offset;			/* of the first pixel */
    bool swap;
    uint32_t saturation;
};

struct UnpackJob {
    PoolTask task;
    StackMember *member;
    MemberData *data;
};

void
runUnpack(PoolTask *task)
{
    UnpackJob *job = (UnpackJob *) task;
    FrameSource &source = job->member->source;
    LoadFailure *failure = &job->member->failure;
    if (!decompressFrame(fileno(source.file), source.compression,
	    &job->data->memory, &job->data->memoryLength, &failure->archive)
	    && failure->archive.reason == NULL) {
	failure->status = FRAME_READ_FAILED;
	failure->detail.errorNumber = failure->archive.errorNumber;
	failure->archive.code = NULL;
    }
}

struct StackJob {
    PoolTask task;
    StackMember *members;
    MemberData *data;
    int count;
    bool maximum;
    StoredFrame *frame;
    int64_t first, last;
    uint32_t *running;
    uint16_t *in;
    int histogram[FRAME_HISTOGRAM_BINS];
    uint64_t sum;
    int failedMember;			/* -1: none */
    int64_t got;
    int errorNumber;
};

void
runStack(PoolTask *task)
{
    StackJob *job = (StackJob *) task;
    for (int64_t at = job->first; at < job->last; at += STACK_CHUNK) {
	int64_t n = std::min<int64_t>(STACK_CHUNK, job->last - at);
	std::fill(job->running, job->running + n, 0u);
	for (int i = 0; i < job->count; i++) {
	    const MemberData &data = job->data[i];
	    int64_t offset = data.offset + 2 * at;
	    if (data.memory != NULL) {
		memcpy(job->in, data.memory + offset, (size_t) (2 * n));
	    } else {
		int64_t got = readAt(fileno(job->members[i].source.file),
			(char *) job->in, 2 * n, offset);
		if (got < 2 * n) {
		    job->failedMember = i;
		    job->errorNumber = got < 0 ? (errno != 0 ? errno : EIO) : 0;
		    job->got = offset + std::max<int64_t>(got, 0);
		    return;
		}
	    }
	    if (data.swap) {
		swapPixelBytes(job->in, n);
	    }
	    foldStackPixels(job->running, job->in, n, data.saturation, job->maximum);
	}
	uint16_t *out = job->frame->pixels + at;
	finishStackPixels(out, job->running, n);
	job->sum += sumFrameIntensities(out, n);
	countIntensities(out, n, job->histogram);
    }
}

} // namespace

/*
 * stackFrames --
 *
 *	The pixel-wise sum (stopping at 65535) or maximum of count frames of
 *	one size, each read in its own byte order, a pixel at or above its
 *	frame's saturation level in any of them 65535 in the stack, as the
 *	stack written to a file has it. Archives are decompressed first, a
 *	task each. The stack keeps the first frame's header; its saturation
 *	level is 65535.
 *
 *	Results:
 *	    -1 with the stack in *framePtr; else the index of the member
 *	    that failed (its failure, sizeDiffers or decoded says why: a
 *	    member decoded is for startWideStack's stack), or count when
 *	    there is no memory for the stack.
 */

int
stackFrames(StackMember *members, int count, StackMode mode,
    StoredFrame **framePtr)
{
    MemberData *data = (MemberData *) calloc((size_t) count, sizeof(MemberData));
    UnpackJob *unpacks = (UnpackJob *) calloc((size_t) count, sizeof(UnpackJob));
    StoredFrame *frame = newStoredFrame();
    int failed = -1;
    if (data == NULL || unpacks == NULL || frame == NULL) {
	failed = count;
    }
    int archives = 0;
    for (int i = 0; i < count && failed < 0; i++) {
	members[i].failure = LoadFailure();
	members[i].failure.status = FRAME_OK;
	members[i].sizeDiffers = false;
	members[i].decoded = false;
	if (members[i].source.compression != COMPRESSION_NONE) {
	    unpacks[archives].member = &members[i];
	    unpacks[archives].data = &data[i];
	    archives++;
	}
    }
    if (failed < 0 && archives > 0) {
	poolRunPass(runUnpack, unpacks, sizeof(UnpackJob), archives);
    }
    for (int i = 0; i < count && failed < 0; i++) {
	StackMember &member = members[i];
	if (member.failure.status != FRAME_OK || member.failure.archive.code != NULL) {
	    failed = i;
	    break;
	}
	StoredFrame shape = StoredFrame();
	int64_t needed;
	bool walked = walkHeader(member.source.file, member.source.fileSize,
		data[i].memory, data[i].memoryLength, i == 0 ? frame : &shape,
		i == 0 ? &frame->header : NULL, &needed, &member.failure);
	if (!walked) {
	    failed = i;
	    break;
	}
	const StoredFrame &read = i == 0 ? *frame : shape;
	if (read.pixelType != PIXEL_UINT16) {
	    /* Its decoder gives the pixels: for the stack of 32-bit counts. */
	    member.decoded = true;
	    failed = i;
	    break;
	}
	if (i > 0 && (read.width != frame->width || read.height != frame->height)) {
	    member.sizeDiffers = true;
	    member.width = read.width;
	    member.height = read.height;
	    /* The first member's size, for the message. */
	    members[0].width = frame->width;
	    members[0].height = frame->height;
	    failed = i;
	    break;
	}
	data[i].offset = read.layout.pixelOffset;
	data[i].swap = read.layout.bigEndian;
	data[i].saturation = read.layout.saturation;
    }
    StackJob *jobs = NULL;
    int shares = 0;
    if (failed < 0) {
	int64_t n = framePixelCount(frame);
	frame->pixels = (uint16_t *) allocatePixels(n);
	shares = poolShares(frame->height, 16);
	jobs = (StackJob *) calloc((size_t) shares, sizeof(StackJob));
	if (frame->pixels == NULL || jobs == NULL) {
	    failed = count;
	    shares = 0;
	}
	for (int k = 0; k < shares; k++) {
	    StackJob &job = jobs[k];
	    int64_t firstRow, lastRow;
	    passShare(frame->height, shares, k, 1, &firstRow, &lastRow);
	    job.members = members;
	    job.data = data;
	    job.count = count;
	    job.maximum = mode == STACK_MAXIMUM;
	    job.frame = frame;
	    job.first = firstRow * frame->width;
	    job.last = lastRow * frame->width;
	    job.failedMember = -1;
	    job.running = (uint32_t *) malloc(4 * STACK_CHUNK);
	    job.in = (uint16_t *) malloc(2 * STACK_CHUNK);
	    if (job.running == NULL || job.in == NULL) {
		failed = count;
	    }
	}
	if (failed < 0) {
	    poolRunPass(runStack, jobs, sizeof(StackJob), shares);
	}
    }
    uint64_t sum = 0;
    for (int k = 0; k < shares; k++) {
	const StackJob &job = jobs[k];
	if (failed < 0 && job.failedMember >= 0) {
	    failed = job.failedMember;
	    LoadFailure &failure = members[failed].failure;
	    failure.status = job.errorNumber != 0 ? FRAME_READ_FAILED : FRAME_TRUNCATED;
	    failure.detail.errorNumber = job.errorNumber;
	    failure.detail.neededBytes = data[failed].offset
		    + 2 * framePixelCount(frame);
	    failure.detail.fileBytes = job.got;
	}
	sum += job.sum;
	for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	    frame->histogram[b] += job.histogram[b];
	}
	free(job.running);
	free(job.in);
    }
    free(jobs);
    for (int i = 0; data != NULL && i < count; i++) {
	free(data[i].memory);
    }
    free(data);
    free(unpacks);
    if (failed >= 0) {
	if (frame != NULL) {
	    freeStoredFrame(frame);
	}
	return failed;
    }
    frame->layout.bigEndian = false;
    frame->layout.saturation = 65535;
    frame->autoMax = automaticMax(sum, framePixelCount(frame));
    *framePtr = frame;
    return -1;
}

/* --- stacks of 32-bit frames ---------------------------------------------- */

namespace {

struct WideFoldJob {
    PoolTask task;
    StoredFrame *stack;
    const StoredFrame *member;
    bool maximum;
    int64_t first, last;
};

void
runWideFold(PoolTask *task)
{
    WideFoldJob *job = (WideFoldJob *) task;
    StoredFrame *stack = job->stack;
    const StoredFrame *member = job->member;
    int64_t n = job->last - job->first;
    uint32_t *running = stack->counts + job->first;
    uint32_t saturation = std::max<uint32_t>(member->layout.saturation, 1);
    if (member->pixelType == PIXEL_UINT16) {
	foldWideStackPixels(running, member->pixels + job->first, n, saturation,
		job->maximum);
    } else {
	foldWideStackPixels(running, member->counts + job->first, n, saturation,
		job->maximum);
    }
    if (member->mask != NULL) {
	foldStackMask(stack->mask + job->first, member->mask + job->first, n);
    }
}

struct WideFinishJob {
    PoolTask task;
    StoredFrame *stack;
    int64_t first, last;
};

void
runWideFinish(PoolTask *task)
{
    WideFinishJob *job = (WideFinishJob *) task;
    finishWideStackPixels(job->stack->counts + job->first,
	    job->stack->mask + job->first, job->last - job->first);
}

/* Runs a pass of jobs of type Job, each given its share of the stack's pixels. */
template <typename Job, typename Fill>
void
runStackShares(StoredFrame *stack, void (*run)(PoolTask *), Fill fill)
{
    int64_t n = framePixelCount(stack);
    Job jobs[MAX_POOL_WORKERS * 4];
    int shares = poolShares(n, LOAD_TASK_PIXELS);
    for (int k = 0; k < shares; k++) {
	jobs[k] = Job();
	jobs[k].stack = stack;
	passShare(n, shares, k, 64, &jobs[k].first, &jobs[k].last);
	fill(jobs[k]);
    }
    poolRunPass(run, jobs, sizeof(Job), shares);
}

} // namespace

/*
 * startWideStack --
 *
 *	An empty stack of 32-bit counts the size of first, its first member,
 *	whose layout (geometry, frames) it takes, and whose members are then
 *	folded in one after another with foldIntoStack; NULL when there is
 *	no memory. Members are loaded one at a time, so that a stack of a
 *	hundred Eiger frames never holds more than two.
 */

StoredFrame *
startWideStack(const StoredFrame *first)
{
    FrameLayout layout = first->layout;
    layout.pixelType = PIXEL_UINT32;
    layout.saturation = WIDE_STACK_OVERLOADED;
    StoredFrame *stack = newWideFrame(layout, true);
    if (stack == NULL) {
	return NULL;
    }
    memset(stack->counts, 0, 4 * (size_t) framePixelCount(stack));
    stack->header = first->header;
    stack->header.text = NULL;
    if (first->header.length > 0) {
	stack->header.text = (char *) malloc(first->header.length);
	if (stack->header.text == NULL) {
	    freeStoredFrame(stack);
	    return NULL;
	}
	memcpy(stack->header.text, first->header.text, first->header.length);
	stack->header.room = first->header.length;
    }
    return stack;
}

/*
 * foldIntoStack --
 *
 *	Adds member (of any pixel type) to the stack by mode, on the pool's
 *	workers: the sum stopping below WIDE_STACK_OVERLOADED, or the
 *	maximum; a pixel at or above the member's saturation level is
 *	overloaded in the stack, a masked one masked. false, and the stack
 *	as it was, when member is not the stack's size.
 */

bool
foldIntoStack(StoredFrame *stack, const StoredFrame *member, StackMode mode)
{
    if (member->width != stack->width || member->height != stack->height) {
	return false;
    }
    runStackShares<WideFoldJob>(stack, runWideFold, [&](WideFoldJob &job) {
	job.member = member;
	job.maximum = mode == STACK_MAXIMUM;
    });
    return true;
}

/* The stack's masked pixels 0, then its histogram and automatic window. */
void
finishWideStack(StoredFrame *stack)
{
    runStackShares<WideFinishJob>(stack, runWideFinish, [](WideFinishJob &) {});
    stack->layout.masked = true;
    countWideFrame(stack);
}

/* --- overloads ------------------------------------------------------------ */

namespace {

struct OverloadJob {
    PoolTask task;
    const StoredFrame *frame;
    int64_t first, last;
    OverloadPlaces found;
};

void
runOverloads(PoolTask *task)
{
    OverloadJob *job = (OverloadJob *) task;
    const StoredFrame *frame = job->frame;
    if (frame->pixelType != PIXEL_UINT16) {
	scanWideOverloads(frame->counts + job->first, job->last - job->first,
		job->first, std::max(frame->width, 1),
		std::max<uint32_t>(frame->layout.saturation, 1), &job->found);
	return;
    }
    /* Native order already: nothing is written. */
    scanOverloads(frame->pixels + job->first, job->last - job->first,
	    job->first, std::max(frame->width, 1), false,
	    (uint16_t) std::min<uint32_t>(frame->layout.saturation, 65535),
	    &job->found);
}

} // namespace

/*
 * countOverloads --
 *
 *	The pixels at or above the frame's saturation level: their count,
 *	and the column and row of the first room of them in the order they
 *	are stored, in places (*placedPtr of them). Two passes over the
 *	pool: the counts of each share, then each share places its own
 *	where the counts before it end.
 */

int64_t
countOverloads(const StoredFrame *frame, uint32_t *places, int64_t room,
    int64_t *placedPtr)
{
    int64_t n = framePixelCount(frame);
    int shares = poolShares(n, OVERLOAD_TASK_PIXELS);
    OverloadJob jobs[MAX_POOL_WORKERS * 4];
    for (int k = 0; k < shares; k++) {
	OverloadJob &job = jobs[k];
	job.frame = frame;
	passShare(n, shares, k, 64, &job.first, &job.last);
	job.found.count = 0;
	job.found.placed = 0;
	job.found.room = 0;
	job.found.places = NULL;
    }
    poolRunPass(runOverloads, jobs, sizeof(OverloadJob), shares);
    int64_t total = 0;
    int placing = 0;
    for (int k = 0; k < shares; k++) {
	OverloadJob &job = jobs[k];
	int64_t before = total;
	total += job.found.count;
	if (total == before) {
	    continue;
	}
	job.found.count = 0;
	if (before < room) {
	    job.found.places = places + 2 * before;
	    job.found.room = std::min(total, room) - before;
	    jobs[placing++] = job;
	}
    }
    if (placing > 0) {
	poolRunPass(runOverloads, jobs, sizeof(OverloadJob), placing);
    }
    *placedPtr = std::min(total, room);
    return total;
}
