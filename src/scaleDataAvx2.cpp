/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * scaleDataAvx2.cpp --
 *
 *	scaleData's two pixel passes for x86-64 processors with AVX2, and the
 *	check that this processor has it. Only these functions are compiled
 *	for AVX2 (by their target attribute, FRAME_AVX2), so the library still loads and
 *	runs on a processor without it.
 */

#include "scalePasses.h"

#ifdef FRAME_HAVE_AVX2_PASSES

#include <cstring>
#include <immintrin.h>

/*
 * avx2Supported --
 *
 *	Whether this processor runs AVX2 instructions.
 */

bool
avx2Supported(void)
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

/*
 * sumIntensitiesAvx2 --
 *
 *	sumIntensities with the bytes of sixteen pixels summed at a time, in
 *	two independent chains so that the adds need not wait for each other.
 */

FRAME_AVX2 uint64_t
sumIntensitiesAvx2(const uint16_t *__restrict pixels, int64_t n)
{
    __m256i zero = _mm256_setzero_si256();
    __m256i highMask = _mm256_set1_epi16((short) 0xff00);
    __m256i bytes[2] = {zero, zero}, highBytes[2] = {zero, zero};
    int64_t k = 0;

    for (; k + 2 * BLOCK_PIXELS <= n; k += 2 * BLOCK_PIXELS) {
	for (int h = 0; h < 2; h++) {
	    __m256i block = _mm256_loadu_si256(
		    (const __m256i *) (pixels + k + h * BLOCK_PIXELS));
	    bytes[h] = _mm256_add_epi64(bytes[h], _mm256_sad_epu8(block, zero));
	    highBytes[h] = _mm256_add_epi64(highBytes[h],
		    _mm256_sad_epu8(_mm256_and_si256(block, highMask), zero));
	}
    }
    __m256i high = _mm256_add_epi64(highBytes[0], highBytes[1]);
    __m256i total = _mm256_add_epi64(_mm256_add_epi64(bytes[0], bytes[1]),
	    _mm256_sub_epi64(_mm256_slli_epi64(high, 8), high));
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total),
	    _mm256_extracti128_si256(total, 1));
    uint64_t sum = (uint64_t) _mm_cvtsi128_si64(half)
	    + (uint64_t) _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
    return sum + sumIntensities(pixels + k, n - k);
}

/*
 * The AVX2 pass counts bins 0 to 15 in registers rather than in memory.
 * A 256-bit register holds 8 lanes of 32 bits, each lane 8 counters of 4
 * bits: a pixel of bin b adds 1 << 4b to the register of bins 0..7 and
 * 1 << (4b - 32) to that of bins 8..15, by a per-lane shift that gives 0
 * once it reaches 32, so that higher bins add nothing there. Each lane
 * takes two pixels a block, so the 4-bit counters are emptied into byte
 * counters every NIBBLE_BLOCKS blocks, and those into 32-bit ones every
 * BYTE_FLUSHES times, before any can overflow.
 *
 * A block with a pixel of LOW_INTENSITY or more also counts every pixel
 * in memory, without a branch per pixel: a pixel of a higher bin into its
 * bin, one the registers took already into a spare slot of its own that
 * is never read. Only such blocks need clamping.
 */

enum {
    NIBBLE_BLOCKS = 7,			/* 2 counts a block, at most 15 */
    BYTE_FLUSHES = 18,			/* 14 counts a flush, at most 255 */
    VECTOR_LANES = 8,
    SPARE_SLOTS = BLOCK_PIXELS,
    SLOT_COPY = FRAME_HISTOGRAM_BINS + SPARE_SLOTS
};

/* The counts of one AVX2 pass kept in memory, summed at its end. */
struct VectorCounts {
    alignas(32) uint32_t low[LOW_BINS][VECTOR_LANES];
    uint32_t slots[SINGLE_COPIES * SLOT_COPY];
};

/*
 * countLowBins --
 *
 *	Adds the block's pixels of bins 0..7 to the 4-bit counters of
 *	nibbles[0], those of bins 8..15 to those of nibbles[1].
 */

FRAME_AVX2 static inline void
countLowBins(__m256i block, __m256i nibbles[2])
{
    __m256i one = _mm256_set1_epi32(1);
    __m256i shiftMask = _mm256_set1_epi32(0xffc);
    __m256i upperHalf = _mm256_set1_epi32(32);

    /* 4 x bin of each lane's first and second pixel: bits 6..15 at 2..11. */
    __m256i first = _mm256_and_si256(_mm256_srli_epi32(block, 4), shiftMask);
    __m256i second = _mm256_and_si256(_mm256_srli_epi32(block, 20), shiftMask);
    nibbles[0] = _mm256_add_epi32(nibbles[0],
	    _mm256_add_epi32(_mm256_sllv_epi32(one, first),
		_mm256_sllv_epi32(one, second)));
    /* Below 32 the difference wraps to a huge shift, which gives 0. */
    nibbles[1] = _mm256_add_epi32(nibbles[1], _mm256_add_epi32(
	    _mm256_sllv_epi32(one, _mm256_sub_epi32(first, upperHalf)),
	    _mm256_sllv_epi32(one, _mm256_sub_epi32(second, upperHalf))));
}

/*
 * addNibblesToBytes, addBytesToTotals --
 *
 *	Empty the 4-bit counters into byte counters, and those into the
 *	32-bit totals of bins 0..15. Byte j of bytes[r] counts bin
 *	8 (r / 2) + 2j + r % 2.
 */

FRAME_AVX2 static inline void
addNibblesToBytes(const __m256i nibbles[2], __m256i bytes[4])
{
    __m256i nibbleMask = _mm256_set1_epi8(0x0f);

    for (int h = 0; h < 2; h++) {
	bytes[2 * h] = _mm256_add_epi8(bytes[2 * h],
		_mm256_and_si256(nibbles[h], nibbleMask));
	bytes[2 * h + 1] = _mm256_add_epi8(bytes[2 * h + 1],
		_mm256_and_si256(_mm256_srli_epi32(nibbles[h], 4), nibbleMask));
    }
}

FRAME_AVX2 static inline void
addBytesToTotals(const __m256i bytes[4], VectorCounts *countsPtr)
{
    __m256i byteMask = _mm256_set1_epi32(0xff);

    for (int r = 0; r < 4; r++) {
	for (int j = 0; j < 4; j++) {
	    __m256i *totalPtr = (__m256i *) countsPtr->low[8 * (r / 2) + 2 * j + r % 2];
	    __m256i counts = _mm256_and_si256(
		    _mm256_srli_epi32(bytes[r], 8 * j), byteMask);
	    _mm256_store_si256(totalPtr,
		    _mm256_add_epi32(_mm256_load_si256(totalPtr), counts));
	}
    }
}

/*
 * clampAndCountHighBlock --
 *
 *	For a block with a pixel of LOW_INTENSITY or more: clamps the block to
 *	32767 in place, and counts each pixel c of bin 16 or more in copy
 *	c % SINGLE_COPIES of the slots, each of the others in a spare slot.
 *
 *	Results:
 *	    The clamped block.
 */

FRAME_AVX2 static inline __m256i
clampAndCountHighBlock(__m256i block, uint16_t *pixels, uint32_t *slots)
{
    alignas(32) uint16_t slotOf[BLOCK_PIXELS];
    __m256i copyStart = _mm256_setr_epi16(
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY,
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY,
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY,
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY);
    __m256i spare = _mm256_add_epi16(_mm256_set1_epi16(FRAME_HISTOGRAM_BINS),
	    _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));

    block = _mm256_min_epu16(block, _mm256_set1_epi16(TOP_INTENSITY));
    _mm256_storeu_si256((__m256i *) pixels, block);
    __m256i bins = _mm256_srli_epi16(block, 6);
    __m256i counted = _mm256_cmpgt_epi16(_mm256_set1_epi16(LOW_BINS), bins);
    _mm256_store_si256((__m256i *) slotOf, _mm256_add_epi16(copyStart,
	    _mm256_blendv_epi8(bins, spare, counted)));
    for (int c = 0; c < BLOCK_PIXELS; c++) {
	slots[slotOf[c]]++;
    }
    return block;
}

/*
 * lookUpBlock --
 *
 *	Stores the grey levels of a block's (clamped) pixels in words of
 *	four. The empty asm keeps GCC from gathering the bytes in a vector
 *	register by inserts instead, which makes the pass slower.
 */

FRAME_AVX2 static inline void
lookUpBlock(unsigned char *__restrict image, const uint16_t *__restrict pixels,
    const unsigned char *__restrict table)
{
    for (int q = 0; q < BLOCK_PIXELS; q += 4) {
	uint32_t greys = (uint32_t) table[pixels[q]]
		| (uint32_t) table[pixels[q + 1]] << 8
		| (uint32_t) table[pixels[q + 2]] << 16
		| (uint32_t) table[pixels[q + 3]] << 24;
	__asm__("" : "+r"(greys));
	memcpy(image + q, &greys, sizeof(greys));
    }
}

/*
 * mapPixelsAvx2 --
 *
 *	mapPixels for processors with AVX2. The grey levels are still looked
 *	up one by one: an 8-lane gather does not beat scalar loads.
 */

FRAME_AVX2 void
mapPixelsAvx2(unsigned char *__restrict image, uint16_t *__restrict pixels,
    int64_t n, const unsigned char *__restrict table, int *histogram)
{
    VectorCounts counts;
    __m256i highIntensities = _mm256_set1_epi16((short) ~(LOW_INTENSITY - 1));
    int64_t blocksEnd = n - n % BLOCK_PIXELS, k = 0;

    memset(&counts, 0, sizeof(counts));
    while (k < blocksEnd) {
	__m256i bytes[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(),
		_mm256_setzero_si256(), _mm256_setzero_si256()};
	for (int flush = 0; flush < BYTE_FLUSHES && k < blocksEnd; flush++) {
	    __m256i nibbles[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
	    int64_t end = blocksEnd - k < NIBBLE_BLOCKS * BLOCK_PIXELS
		    ? blocksEnd : k + NIBBLE_BLOCKS * BLOCK_PIXELS;
	    for (; k < end; k += BLOCK_PIXELS) {
		__m256i block = _mm256_loadu_si256((const __m256i *) (pixels + k));
		if (!_mm256_testz_si256(block, highIntensities)) {
		    block = clampAndCountHighBlock(block, pixels + k, counts.slots);
		}
		countLowBins(block, nibbles);
		lookUpBlock(image + k, pixels + k, table);
	    }
	    addNibblesToBytes(nibbles, bytes);
	}
	addBytesToTotals(bytes, &counts);
    }
    for (; k < n; k++) {
	mapPixel(image, pixels, k, table, counts.slots);
    }

    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	uint32_t total = 0;
	for (int c = 0; c < SINGLE_COPIES; c++) {
	    total += counts.slots[c * SLOT_COPY + b];
	}
	if (b < LOW_BINS) {
	    for (int lane = 0; lane < VECTOR_LANES; lane++) {
		total += counts.low[b][lane];
	    }
	}
	histogram[b] += (int) total;
    }
}

#endif /* FRAME_HAVE_AVX2_PASSES */
