/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * shrinkBlocks.cpp --
 *
 *	Shrinks a grey image by a whole factor, each output pixel the least
 *	grey level of its block: first the minimum of each column over the
 *	block's rows, over whole rows of bytes at a time (the compiler
 *	vectorises it, and it is the only pass that reads the whole image),
 *	then the minimum across each block of that one row.
 */

#include "shrinkBlocks.h"

#include <algorithm>
#include <cstring>

namespace {

/* column[i] = min(column[i], row[i]) over a row of bytes. */
void
minimumInto(unsigned char *__restrict column, const unsigned char *__restrict row,
    int64_t bytes)
{
    for (int64_t i = 0; i < bytes; i++) {
	column[i] = std::min(column[i], row[i]);
    }
}

} // namespace

/* A row's bytes from its first grey level to its last. */
int64_t
shrinkScratchBytes(const ShrinkSource &source)
{
    return (int64_t) (source.width - 1) * source.pixelSize + 1;
}

/*
 * shrinkBlocks --
 *
 *	Writes output rows firstRow up to lastRow (exclusive) of source
 *	shrunk by factor into out, outWidth bytes a row, using scratch
 *	(shrinkScratchBytes of it) for the column minima. Blocks cut by the
 *	source's right and bottom edges count the pixels they have.
 */

void
shrinkBlocks(const ShrinkSource &source, int factor, unsigned char *out,
    int outWidth, int firstRow, int lastRow, unsigned char *scratch)
{
    int64_t rowBytes = shrinkScratchBytes(source);
    unsigned char *column = scratch;
    for (int outRow = firstRow; outRow < lastRow; outRow++) {
	int64_t y0 = (int64_t) outRow * factor;
	int64_t y1 = std::min<int64_t>(source.height, y0 + factor);
	const unsigned char *row = source.pixels + y0 * source.pitch;
	memcpy(column, row, rowBytes);
	for (int64_t y = y0 + 1; y < y1; y++) {
	    minimumInto(column, source.pixels + y * source.pitch, rowBytes);
	}
	unsigned char *outPixel = out + (int64_t) outRow * outWidth;
	for (int outColumn = 0; outColumn < outWidth; outColumn++) {
	    int64_t x0 = (int64_t) outColumn * factor;
	    int64_t x1 = std::min<int64_t>(source.width, x0 + factor);
	    unsigned char least = 255;
	    for (int64_t x = x0; x < x1; x++) {
		least = std::min(least, column[x * source.pixelSize]);
	    }
	    outPixel[outColumn] = least;
	}
    }
}
