/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfFuzz.cpp --
 *
 *	libFuzzer target for the CBF reader: each input is read as a CBF
 *	file in memory (the frame store's way) and through a stream (the
 *	header command's way), which must agree; a layout read must hold
 *	together, and its pixels are decoded both by the vector decoder and
 *	one pixel at a time, which must agree in status, pixels decoded,
 *	counts and mask. A crash, a sanitizer report or a broken result
 *	stops it.
 */

#include "cbfReader.h"
#include "frameMask.h"
#include "geometryCheck.h"

#include <tcl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* The pieces of a header given so far. */
struct Pieces {
    size_t count;
    bool midLine;		/* the last one of 511 characters, no newline */
};

/*
 * Aborts unless every piece is a '#' line, or the rest of one, of at most
 * 511 characters and a newline, which only ends it.
 */
static void
checkPiece(void *clientData, const char *piece)
{
    Pieces *pieces = (Pieces *) clientData;
    size_t length = strlen(piece);
    if (length == 0 || length > 512 || (!pieces->midLine && piece[0] != '#')
	    || memchr(piece, '\n', length - 1) != NULL) {
	abort();
    }
    pieces->count++;
    pieces->midLine = length == 511 && piece[510] != '\n';
}

/* Aborts unless the layout holds together for an input of size bytes. */
static void
checkLayout(const FrameLayout &layout, size_t size)
{
    if (layout.width < 1 || layout.height < 1
	    || (int64_t) layout.width * layout.height > CBF_MAX_PIXELS
	    || layout.pixelType != PIXEL_INT32 || !layout.masked || layout.frames != 1
	    || layout.saturation < 1 || layout.saturation > INT32_MAX
	    || layout.pixelOffset < 4 || (size_t) layout.pixelOffset > size
	    || layout.headerBytes != layout.pixelOffset
	    || !geometryHoldsTogether(layout.geometry)) {
	abort();
    }
}

/*
 * The decodings' pixels: no input holds more pixels than bytes (each takes
 * one at least), so buffers of the longest input's size do.
 */
enum { MAX_PIXELS = 1 << 16 };
static uint32_t counts[MAX_PIXELS], portableCounts[MAX_PIXELS];
static uint8_t mask[MAX_PIXELS], portableMask[MAX_PIXELS];

/*
 * The checks' own comparisons are no news of the code under test: left
 * out of the coverage the fuzzer traces, they leave it more executions.
 */
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

/* Aborts unless decoded pixels are counts or masked with a count of 0. */
NO_COVERAGE static void
checkDecoded(int64_t decoded)
{
    for (int64_t k = 0; k < decoded; k++) {
	uint8_t reason = mask[k];
	uint32_t count = counts[k];
	if ((reason != MASK_NONE && reason != MASK_GAP && reason != MASK_BAD)
		|| (reason != MASK_NONE && count != 0)
		|| (reason == MASK_NONE && count > INT32_MAX)) {
	    abort();
	}
    }
}

/*
 * The frame's pixels as the store decodes them: a status of the stream's,
 * and what its message tells within the frame's pixels.
 */
static void
checkPixels(const uint8_t *data, size_t size, const FrameLayout &layout)
{
    size_t pixels = (size_t) layout.width * layout.height;
    if (pixels > MAX_PIXELS) {
	abort();
    }
    FrameDetail detail = FrameDetail();
    FrameStatus status = decodeCbfPixels((const char *) data, size, layout,
	    counts, mask, &detail);
    int64_t decoded = detail.fileBytes;
    if ((status != FRAME_OK && status != FRAME_CBF_STREAM_SHORT
	    && status != FRAME_CBF_STREAM_LONG && status != FRAME_CBF_STREAM_CORRUPT)
	    || detail.neededBytes != (int64_t) pixels || decoded < 0
	    || decoded > (int64_t) pixels
	    || (status == FRAME_OK && decoded != (int64_t) pixels)
	    || (status == FRAME_CBF_STREAM_LONG && decoded != (int64_t) pixels)) {
	abort();
    }
    checkDecoded(decoded);
}

/*
 * n bytes decoded as a byte-offset stream of pixels by the vector decoder
 * and one pixel at a time; aborts unless they agree in everything.
 */
static void
checkStream(const uint8_t *bytes, size_t n, int64_t pixels)
{
    if (pixels > MAX_PIXELS) {
	abort();
    }
    int64_t decoded = -1, portableDecoded = -1;
    FrameStatus status = decodeByteOffset(bytes, n, pixels, counts, mask, &decoded);
    FrameStatus portable = decodeByteOffsetPortable(bytes, n, pixels,
	    portableCounts, portableMask, &portableDecoded);
    if (status != portable || decoded != portableDecoded || decoded < 0
	    || decoded > pixels || (status == FRAME_OK) != (decoded == pixels
		&& status != FRAME_CBF_STREAM_LONG && status != FRAME_CBF_STREAM_SHORT
		&& status != FRAME_CBF_STREAM_CORRUPT)
	    || memcmp(counts, portableCounts, (size_t) decoded * 4) != 0
	    || memcmp(mask, portableMask, (size_t) decoded) != 0) {
	abort();
    }
    checkDecoded(decoded);
}

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void) argc;
    Tcl_FindExecutable((*argv)[0]);
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FrameLayout layout = FrameLayout(), fromStream = FrameLayout();
    FrameDetail detail = FrameDetail(), streamDetail = FrameDetail();
    Pieces pieces = Pieces(), streamPieces = Pieces();
    FrameStatus status = readCbfLayoutMemory((const char *) data, size, &layout,
	    checkPiece, &pieces, &detail);
    FILE *stream = fmemopen((void *) data, size, "rb");
    if (stream == NULL && size > 0) {
	abort();
    }
    FrameStatus streamStatus = stream != NULL ? readCbfLayout(stream, &fromStream,
	    checkPiece, &streamPieces, &streamDetail) : FRAME_CBF_NO_BINARY;
    if (stream != NULL) {
	fclose(stream);
    }
    if (status != streamStatus || (size > 0 && pieces.count != streamPieces.count)
	    || (status == FRAME_OK && memcmp(&layout, &fromStream, sizeof(layout)) != 0)) {
	abort();
    }
    if (status == FRAME_OK) {
	checkLayout(layout, size);
	checkPixels(data, size, layout);
	checkStream(data + layout.pixelOffset, size - (size_t) layout.pixelOffset,
		(int64_t) layout.width * layout.height);
    } else {
	/* Any other bytes as a stream, of about as many pixels as bytes. */
	int64_t pixels = (int64_t) (size - size / 4) + (size > 0 ? data[0] % 8 : 0);
	checkStream(data, size, pixels);
    }
    return 0;
}
