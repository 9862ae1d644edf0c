/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overloadMarks.cpp --
 *
 *	The marks go round the overloaded pixel's screen square, clear of it
 *	by a pixel, so the pixel keeps its own colour inside: at 1:1 and
 *	zoomed out a 7 x 7 square, zoomed in by M one of M + 6. The places
 *	come from the store's count of the frame's overloads, made once a
 *	frame: a redraw looks at them alone, not at the frame's pixels.
 */

#include "overloadMarks.h"

#include <algorithm>
#include <cstdlib>

/*
 * paintOverloadMarks --
 *
 *	Paints the marks of the overloads that fall in the (clipped)
 *	request's region into image, its view. Returns false when there is
 *	no memory for the list of blocks.
 */

bool
paintOverloadMarks(RgbaImage &image, const ViewRequest &request,
    const OverloadMarks &marks)
{
    if (marks.places == NULL || marks.count == 0) {
	return true;
    }
    int n = request.shrink, m = request.magnify;
    int64_t *blocks = (int64_t *) malloc((size_t) marks.count * sizeof(int64_t));
    if (blocks == NULL) {
	return false;
    }
    int64_t count = 0;
    for (int64_t k = 0; k < marks.count; k++) {
	int64_t x = marks.places[2 * k], y = marks.places[2 * k + 1];
	if (request.transposed) {
	    std::swap(x, y);
	}
	x -= request.x;
	y -= request.y;
	if (x < 0 || y < 0 || x >= request.width || y >= request.height) {
	    continue;
	}
	/* The screen block, as one number: several overloads share one. */
	blocks[count++] = (y / n) << 32 | (x / n);
    }
    std::sort(blocks, blocks + count);
    count = std::unique(blocks, blocks + count) - blocks;
    int reach = MARK_GAP + MARK_THICKNESS;
    for (int64_t k = 0; k < count; k++) {
	int64_t left = (blocks[k] & 0xffffffff) * m, top = (blocks[k] >> 32) * m;
	paintFrameSquare(image, (int) (left - reach), (int) (top - reach),
		(int) (left + m + reach), (int) (top + m + reach),
		MARK_THICKNESS, marks.colour);
    }
    free(blocks);
    return true;
}
