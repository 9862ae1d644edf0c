/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameStore.h --
 *
 *	Frames kept in memory as their pixels (frameStore.cpp): read from a
 *	file with pread on the pool's workers, or from a frame decompressed
 *	into memory, through the package's header walk and checks, with the
 *	histogram and automatic window counted as frameRead counts them; and
 *	stacks of frames summed or maximised into one. Plain buffers and
 *	threads, no Tcl: the command layer opens the files and words the
 *	failures.
 */

#ifndef FRAMEVIEW_FRAME_STORE_H
#define FRAMEVIEW_FRAME_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "decodeFrame.h"
#include "decompress.h"
#include "frameFormats.h"
#include "frameMask.h"
#include "workerPool.h"

/* The header's pieces as the walk gave them, one after another, each ended by a NUL. */
struct HeaderPieces {
    char *text;
    size_t length, room;
    bool noMemory;
};

/*
 * The value a 32-bit frame's view takes for a masked pixel, and for a
 * block of its block maxima that holds no pixel but masked ones: above
 * every count a reader gives (CBF's are signed 32-bit, and Eiger's
 * all-bits-set value is itself a mask).
 */
const uint32_t MASKED_VALUE = UINT32_MAX;

/*
 * The zoomed-out view's strongest raw pixel of each block, kept per frame:
 * of the frame's own pixel type (uint16_t, or uint32_t with MASKED_VALUE
 * for a block all masked).
 */
struct BlockMaxima {
    void *values;		/* NULL: none kept */
    int shrink;			/* block size */
    int x0, y0;			/* frame pixel where the first block starts */
    int width, height;		/* blocks across and down */
};

/*
 * A frame in memory. 16-bit frames (ADSC) keep their raw intensities in
 * pixels; the others keep 32-bit counts in counts and, when the format
 * marks pixels, a mask: a masked pixel's count is 0, and it counts in
 * neither the histogram nor the automatic window.
 */
struct StoredFrame {
    PixelType pixelType;	/* as kept: PIXEL_UINT16 or PIXEL_UINT32 */
    uint16_t *pixels;		/* PIXEL_UINT16: width x height, native order */
    uint32_t *counts;		/* PIXEL_UINT32: width x height true counts */
    uint8_t *mask;		/* MASK_NONE or why, a byte a pixel; NULL: none */
    int width, height;		/* the layout's */
    FrameLayout layout;		/* as the file's reader gave it */
    const char *format;		/* its name in the table of formats */
    int frameIndex;		/* which of the file's frames, from 0 */
    int histogram[FRAME_HISTOGRAM_BINS];
    int autoMax;		/* the automatic window is 0..autoMax */
    int64_t maskedCount;	/* pixels the mask leaves out */
    int64_t frameBytes;		/* of the file, through the last pixel */
    HeaderPieces header;
    BlockMaxima blocks;
};

/*
 * Why a load failed: a decoding status as frameRead has it, the archive,
 * or a message a reader worded itself (naming the file and, in HDF5, the
 * object), with its error code.
 */
struct LoadFailure {
    FrameStatus status;		/* FRAME_OK when the archive failed */
    FrameDetail detail;
    ArchiveFailure archive;
    char message[1024];		/* "": none */
    const char *code;		/* of message, under FRAMEVIEW FORMAT */
};

/*
 * A frame whose pixels a reader decodes in parts on the pool's workers
 * (an Eiger chunk read on the main thread): decodePart fills part of
 * parts of the counts and mask, thread-safe, returning false with the
 * failure's message; release frees data once the load is done.
 */
struct PartDecoder {
    FrameLayout layout;
    const char *format;		/* its name */
    int parts;
    bool (*decodePart)(void *data, int part, int parts, uint32_t *counts,
	    uint8_t *mask, LoadFailure *failure);
    void (*release)(void *data);
    void *data;
};

/*
 * What a load reads: an open frame file, or an archive of one; or the
 * parts of a decoder (file NULL), which the load owns from then on.
 */
struct FrameSource {
    FILE *file;
    int64_t fileSize;
    Compression compression;
    int frame;			/* which of the file's frames, from 0 */
    PartDecoder *decoder;
};

struct LoadJob;

int64_t		framePixelCount(const StoredFrame *frame);
void		freeStoredFrame(StoredFrame *frame);
StoredFrame *	newWideFrame(const FrameLayout &layout, bool masked);
void		countWideFrame(StoredFrame *frame);

/* The true count of pixel index of frame (0 for a masked one). */
inline uint32_t
storedCount(const StoredFrame *frame, int64_t index)
{
    return frame->pixelType == PIXEL_UINT16 ? frame->pixels[index]
	    : frame->counts[index];
}

/* Why pixel index of frame is masked; MASK_NONE when it is not. */
inline uint8_t
storedMask(const StoredFrame *frame, int64_t index)
{
    return frame->mask != NULL ? frame->mask[index] : (uint8_t) MASK_NONE;
}
const FrameFormat *	viewerFrameFormat(const unsigned char *firstBytes,
			    size_t n);

LoadJob *	newLoadJob(const FrameSource &source);
void		startLoad(LoadJob *job, bool background);
PoolBatch *	loadBatch(LoadJob *job);
void		skipFrameCounts(LoadJob *job);
bool		finishLoad(LoadJob *job, StoredFrame **framePtr,
		    LoadFailure *failurePtr);
void		cancelLoad(LoadJob *job);

bool		loadFrameFromMemory(const char *bytes, size_t length,
		    StoredFrame **framePtr, LoadFailure *failurePtr);

/* A member of a stack: its source and, on failure, why. */
struct StackMember {
    FrameSource source;
    LoadFailure failure;
    bool sizeDiffers;		/* not the first member's size */
    bool decoded;		/* of a format whose pixels are decoded */
    int width, height;		/* when sizeDiffers */
};

enum StackMode { STACK_SUM, STACK_MAXIMUM };

int		stackFrames(StackMember *members, int count, StackMode mode,
		    StoredFrame **framePtr);

StoredFrame *	startWideStack(const StoredFrame *first);
bool		foldIntoStack(StoredFrame *stack, const StoredFrame *member,
		    StackMode mode);
void		finishWideStack(StoredFrame *stack);

int64_t		countOverloads(const StoredFrame *frame, uint32_t *places,
		    int64_t room, int64_t *placedPtr);

#endif /* FRAMEVIEW_FRAME_STORE_H */
