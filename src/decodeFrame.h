/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * decodeFrame.h --
 *
 *	The whole decoding of one frame file, as the frameRead command does
 *	it, and what a failure's message needs to tell besides the file.
 */

#ifndef DECODE_FRAME_H
#define DECODE_FRAME_H

#include "frameFile.h"
#include "scaleData.h"

/* What some messages tell besides the file: the sizes, the bad value. */
struct FrameDetail {
    int errorNumber;			/* FRAME_OPEN_FAILED, FRAME_READ_FAILED */
    int64_t neededBytes, fileBytes;	/* FRAME_TRUNCATED; for the CBF
					 * stream's and elements' statuses,
					 * the pixels wanted and had */
    const char *key;			/* FRAME_NEGATIVE_VALUE; the CBF
					 * line or the value unread */
    int value;
};

FrameStatus	decodeFrame(const char *fileName, int *minPtr, int *maxPtr,
		    int *histogram, unsigned char **imagePtr, int *widthPtr,
		    int *heightPtr, FrameDetail *detailPtr);

#endif /* DECODE_FRAME_H */
