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
#include "workerPool.h"

/* The header's pieces as the walk gave them, one after another, each ended by a NUL. */
struct HeaderPieces {
    char *text;
    size_t length, room;
    bool noMemory;
};

/* The zoomed-out view's strongest raw pixel of each block, kept per frame. */
struct BlockMaxima {
    uint16_t *values;		/* NULL: none kept */
    int shrink;			/* block size */
    int x0, y0;			/* frame pixel where the first block starts */
    int width, height;		/* blocks across and down */
};

struct StoredFrame {
    uint16_t *pixels;		/* width x height raw intensities, native order */
    int width, height;		/* the layout's */
    FrameLayout layout;		/* as the file's reader gave it */
    int histogram[FRAME_HISTOGRAM_BINS];
    int autoMax;		/* the automatic window is 0..autoMax */
    int64_t frameBytes;		/* of the file, through the last pixel */
    HeaderPieces header;
    BlockMaxima blocks;
};

/* Why a load failed: a decoding status as frameRead has it, or the archive. */
struct LoadFailure {
    FrameStatus status;		/* FRAME_OK when the archive failed */
    FrameDetail detail;
    ArchiveFailure archive;
};

/* What a load reads: an open frame file, or an archive of one. */
struct FrameSource {
    FILE *file;
    int64_t fileSize;
    Compression compression;
};

struct LoadJob;

int64_t		framePixelCount(const StoredFrame *frame);
void		freeStoredFrame(StoredFrame *frame);
const FrameFormat *	viewerFrameFormat(const unsigned char *firstBytes,
			    size_t n);

LoadJob *	newLoadJob(const FrameSource &source);
void		startLoad(LoadJob *job, bool background);
PoolBatch *	loadBatch(LoadJob *job);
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
    int width, height;		/* when sizeDiffers */
};

enum StackMode { STACK_SUM, STACK_MAXIMUM };

int		stackFrames(StackMember *members, int count, StackMode mode,
		    StoredFrame **framePtr);

int64_t		countOverloads(const StoredFrame *frame, uint32_t *places,
		    int64_t room, int64_t *placedPtr);

#endif /* FRAMEVIEW_FRAME_STORE_H */
