/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameStats.cpp --
 *
 *	A frame's figures in one pass over its pixels. A mask, where a
 *	format gives one, leaves its pixels out of every figure; the loop
 *	without one has no test per pixel, so that the compiler vectorises
 *	it. Overloads are counted at the saturation level as the store's
 *	overload search counts them (for 16-bit pixels a level above 65535
 *	is 65535). The passes take 16-bit raw pixels and 32-bit counts alike.
 */

#include "frameStats.h"

#include <algorithm>

#include "frameMask.h"

namespace {

/* The figures of pixels [0, count), all of which count. */
template <typename Pixel>
void
unmaskedFigures(const Pixel *pixels, int64_t count, Pixel saturation,
    uint32_t threshold, FrameFigures *figures)
{
    uint64_t sum = 0;
    Pixel maximum = 0;
    int64_t overloads = 0, above = 0;
    for (int64_t k = 0; k < count; k++) {
	Pixel value = pixels[k];
	sum += value;
	maximum = std::max(maximum, value);
	overloads += value >= saturation;
	above += value > threshold;
    }
    figures->counted = count;
    figures->sum = sum;
    figures->maximum = maximum;
    figures->overloads = overloads;
    figures->above = above;
}

/* The same over the pixels whose mask byte is MASK_NONE. */
template <typename Pixel>
void
maskedFigures(const Pixel *pixels, const uint8_t *mask, int64_t count,
    Pixel saturation, uint32_t threshold, FrameFigures *figures)
{
    FrameFigures found = FrameFigures();
    for (int64_t k = 0; k < count; k++) {
	if (mask[k] != MASK_NONE) {
	    continue;
	}
	Pixel value = pixels[k];
	found.counted++;
	found.sum += value;
	found.maximum = std::max<uint32_t>(found.maximum, value);
	found.overloads += value >= saturation;
	found.above += value > threshold;
    }
    *figures = found;
}

} // namespace

/*
 * frameFigures --
 *
 *	The figures of count pixels, leaving out those whose mask byte is
 *	not MASK_NONE (mask NULL: none is left out). A pixel above threshold
 *	is one whose intensity exceeds it, overloaded ones included.
 */

void
frameFigures(const uint16_t *pixels, const uint8_t *mask, int64_t count,
    uint32_t saturation, uint32_t threshold, FrameFigures *figures)
{
    uint16_t level = (uint16_t) std::min<uint32_t>(saturation, 65535);
    if (mask == NULL) {
	unmaskedFigures(pixels, count, level, threshold, figures);
    } else {
	maskedFigures(pixels, mask, count, level, threshold, figures);
    }
}

/* The same over 32-bit counts (CBF, Eiger), whose masked pixels are 0. */
void
wideFrameFigures(const uint32_t *counts, const uint8_t *mask, int64_t count,
    uint32_t saturation, uint32_t threshold, FrameFigures *figures)
{
    if (mask == NULL) {
	unmaskedFigures(counts, count, saturation, threshold, figures);
    } else {
	maskedFigures(counts, mask, count, saturation, threshold, figures);
    }
}

/* Adds the figures of a part of a frame to those of the parts before it. */
void
addFigures(FrameFigures *total, const FrameFigures &part)
{
    total->counted += part.counted;
    total->sum += part.sum;
    total->maximum = std::max(total->maximum, part.maximum);
    total->overloads += part.overloads;
    total->above += part.above;
}

/* The mean intensity of the pixels counted; 0 when none is. */
double
meanIntensity(const FrameFigures &figures)
{
    return figures.counted > 0 ? (double) figures.sum / (double) figures.counted : 0.0;
}
