/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfReader.h --
 *
 *	The CBF format's reader (cbfReader.cpp), as Pilatus and Eiger
 *	detectors write it (miniCBF): whether a file's first bytes are a CBF,
 *	the frame's layout from its text header and its binary section's
 *	MIME lines, and its pixels from the x-CBF_BYTE_OFFSET stream, with
 *	the mask that CBF's negative values make.
 */

#ifndef CBF_READER_H
#define CBF_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "decodeFrame.h"
#include "frameLayout.h"

/* The saturation level of a CBF without a usable Count_cutoff. */
enum { CBF_DEFAULT_SATURATION = 2147483647 };

/* The frames a CBF may hold at most, in pixels: 1 GB of counts. */
enum { CBF_MAX_PIXELS = 1 << 28 };

bool		matchCbf(const unsigned char *bytes, size_t n);
FrameStatus	readCbfLayout(FILE *file, FrameLayout *layout,
		    HeaderPieceProc *pieceProc, void *clientData,
		    FrameDetail *detailPtr);
FrameStatus	readCbfLayoutMemory(const char *bytes, size_t length,
		    FrameLayout *layout, HeaderPieceProc *pieceProc,
		    void *clientData, FrameDetail *detailPtr);
FrameStatus	decodeCbfPixels(const char *bytes, size_t length,
		    const FrameLayout &layout, uint32_t *counts,
		    uint8_t *mask, FrameDetail *detailPtr);

/*
 * The byte-offset stream alone, for the tests and the benchmark: pixels
 * decoded from streamBytes bytes, *decodedPtr of them when it fails.
 * decodeByteOffsetPortable is the same without the vector path.
 */
FrameStatus	decodeByteOffset(const unsigned char *stream,
		    size_t streamBytes, int64_t pixels, uint32_t *counts,
		    uint8_t *mask, int64_t *decodedPtr);
FrameStatus	decodeByteOffsetPortable(const unsigned char *stream,
		    size_t streamBytes, int64_t pixels, uint32_t *counts,
		    uint8_t *mask, int64_t *decodedPtr);

#endif /* CBF_READER_H */
