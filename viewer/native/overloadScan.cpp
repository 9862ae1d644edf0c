/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overloadScan.cpp --
 *
 *	Overloaded pixels in a run of stored pixels. Nearly every block of a
 *	frame holds none, so each block of 64 pixels is first tested as a
 *	whole, in vector registers and in the file's byte order; only a block
 *	that holds one is put in native order and looked at pixel by pixel.
 */

#include "overloadScan.h"

#include "frameFile.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

enum { BLOCK = 64 };

/*
 * Whether a whole block of BLOCK stored pixels holds one at or above
 * saturation (1 or more). With SSE2, v - (saturation - 1) saturated at 0
 * is not 0 exactly for those, whatever else the block holds.
 */
bool
blockHasOverload(const uint16_t *pixels, bool bigEndian, uint16_t saturation)
{
#ifdef __SSE2__
    const __m128i below = _mm_set1_epi16((short) (saturation - 1));
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < BLOCK; k += 8) {
	__m128i v = _mm_loadu_si128((const __m128i *) (pixels + k));
	if (bigEndian) {
	    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
	}
	any = _mm_or_si128(any, _mm_subs_epu16(v, below));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xffff;
#else
    bool any = false;
    for (int k = 0; k < BLOCK; k++) {
	uint16_t v = pixels[k];
	if (bigEndian) {
	    v = (uint16_t) (v << 8 | v >> 8);
	}
	any |= v >= saturation;
    }
    return any;
#endif
}

/* Counts and places the overloads among n pixels in native order. */
void
placeOverloads(const uint16_t *pixels, int64_t n, int64_t firstIndex,
    int width, uint16_t saturation, OverloadPlaces *found)
{
    for (int64_t k = 0; k < n; k++) {
	if (pixels[k] < saturation) {
	    continue;
	}
	found->count++;
	if (found->placed < found->room) {
	    int64_t index = firstIndex + k;
	    found->places[2 * found->placed] = (uint32_t) (index % width);
	    found->places[2 * found->placed + 1] = (uint32_t) (index / width);
	    found->placed++;
	}
    }
}

} // namespace

/*
 * scanOverloads --
 *
 *	Adds to found the pixels at or above saturation (1 or more) among the
 *	n stored pixels from pixels, those of frame pixel index firstIndex on
 *	in a frame width pixels wide, stored in the byte order given: their
 *	count, and their places while there is room. A block that holds one
 *	is left in native byte order.
 */

void
scanOverloads(uint16_t *pixels, int64_t n, int64_t firstIndex, int width,
    bool bigEndian, uint16_t saturation, OverloadPlaces *found)
{
    int64_t whole = n - n % BLOCK;
    for (int64_t at = 0; at < n; at += BLOCK) {
	int64_t count = (at < whole) ? (int64_t) BLOCK : n - whole;
	if (count == BLOCK && !blockHasOverload(pixels + at, bigEndian, saturation)) {
	    continue;
	}
	if (bigEndian) {
	    swapPixelBytes(pixels + at, count);
	}
	placeOverloads(pixels + at, count, firstIndex + at, width, saturation,
		found);
    }
}

/*
 * scanWideOverloads --
 *
 *	scanOverloads for 32-bit counts in native order, at a saturation
 *	level of 1 or more: a masked pixel, whose count is 0, is never one.
 *	Each block is tested first with a loop the compiler vectorises.
 */

void
scanWideOverloads(const uint32_t *counts, int64_t n, int64_t firstIndex,
    int width, uint32_t saturation, OverloadPlaces *found)
{
    for (int64_t at = 0; at < n; at += BLOCK) {
	int64_t count = n - at < BLOCK ? n - at : (int64_t) BLOCK;
	uint32_t strongest = 0;
	for (int64_t k = 0; k < count; k++) {
	    strongest = counts[at + k] > strongest ? counts[at + k] : strongest;
	}
	if (strongest < saturation) {
	    continue;
	}
	for (int64_t k = 0; k < count; k++) {
	    if (counts[at + k] < saturation) {
		continue;
	    }
	    found->count++;
	    if (found->placed < found->room) {
		int64_t index = firstIndex + at + k;
		found->places[2 * found->placed] = (uint32_t) (index % width);
		found->places[2 * found->placed + 1] = (uint32_t) (index / width);
		found->placed++;
	    }
	}
    }
}
