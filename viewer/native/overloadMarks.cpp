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
#include <new>
#include <vector>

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
    std::vector<int64_t> blocks;
    try {
	blocks.reserve((size_t) std::min<int64_t>(marks.count, 1 << 20));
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
	    blocks.push_back((y / n) << 32 | (x / n));
	}
    } catch (const std::bad_alloc &) {
	return false;
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    int reach = MARK_GAP + MARK_THICKNESS;
    for (int64_t block : blocks) {
	int64_t left = (block & 0xffffffff) * m, top = (block >> 32) * m;
	paintFrameSquare(image, (int) (left - reach), (int) (top - reach),
		(int) (left + m + reach), (int) (top + m + reach),
		MARK_THICKNESS, marks.colour);
    }
    return true;
}
