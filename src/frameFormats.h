/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameFormats.h --
 *
 *	The table of frame formats (frameFormats.cpp), as Tk keeps its photo
 *	formats: each a name, a match on a file's first bytes, and a read of
 *	the frame's layout from a file or from its bytes in memory, and for
 *	a format whose pixels are not stored as they are (CBF's stream), a
 *	decoding of them from the file's bytes in memory. A new format is a
 *	reader of its own and a line in the table.
 */

#ifndef FRAME_FORMATS_H
#define FRAME_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "decodeFrame.h"
#include "frameLayout.h"

/* The first bytes of a file that a match is given, at most. */
enum { FRAME_MATCH_BYTES = 64 };

/* Whether the first n bytes of a file are of the format. */
typedef bool (FrameMatchProc)(const unsigned char *bytes, size_t n);

/*
 * The layout of the frame whose bytes file is open at the start of, or
 * that lies in length bytes; pieceProc, when not NULL, is given the
 * header's text as it is read. FRAME_OK, or the failure with what its
 * message needs in *detailPtr.
 */
typedef FrameStatus (FrameReadProc)(FILE *file, FrameLayout *layout,
	HeaderPieceProc *pieceProc, void *clientData, FrameDetail *detailPtr);
typedef FrameStatus (FrameReadMemoryProc)(const char *bytes, size_t length,
	FrameLayout *layout, HeaderPieceProc *pieceProc, void *clientData,
	FrameDetail *detailPtr);

/*
 * The width x height counts of the frame that lies in length bytes, whose
 * layout the format's readMemory gave, and one mask byte a pixel
 * (frameMask.h), MASK_NONE for a pixel to count; a masked pixel's count
 * is 0. FRAME_OK, or the failure with what its message needs.
 */
typedef FrameStatus (FrameDecodeMemoryProc)(const char *bytes, size_t length,
	const FrameLayout &layout, uint32_t *counts, uint8_t *mask,
	FrameDetail *detailPtr);

struct FrameFormat {
    const char *name;
    FrameMatchProc *match;
    FrameReadProc *read;
    FrameReadMemoryProc *readMemory;
    FrameDecodeMemoryProc *decodeMemory;	/* NULL: the pixels lie at the
						 * layout's pixelOffset as
						 * stored */
};

/* Every format, ended by one whose name is NULL. */
extern const FrameFormat frameFormats[];

const FrameFormat *	findFrameFormat(const unsigned char *firstBytes,
			    size_t n);

#endif /* FRAME_FORMATS_H */
