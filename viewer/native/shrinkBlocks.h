/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * shrinkBlocks.h --
 *
 *	The viewer's zoomed-out pass: a grey image shrunk by a whole factor,
 *	each pixel the darkest of its block. Plain buffers, no Tcl, so that
 *	tests and benchmarks call it directly.
 */

#ifndef FRAMEVIEW_SHRINK_BLOCKS_H
#define FRAMEVIEW_SHRINK_BLOCKS_H

#include <cstdint>

/* A region of an image: grey levels pixelSize bytes apart, rows pitch apart. */
struct ShrinkSource {
    const unsigned char *pixels;	/* the region's first grey level */
    int pitch;				/* bytes from one row to the next */
    int pixelSize;			/* bytes from one pixel to the next */
    int width, height;			/* of the region, in pixels */
};

/* Bytes of scratch that shrinkBlocks needs for source. */
int64_t	shrinkScratchBytes(const ShrinkSource &source);
void	shrinkBlocks(const ShrinkSource &source, int factor,
	    unsigned char *out, int outWidth, int firstRow, int lastRow,
	    unsigned char *scratch);

#endif /* FRAMEVIEW_SHRINK_BLOCKS_H */
