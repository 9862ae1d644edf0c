/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * scalePasses.h --
 *
 *	What the implementations of scaleData's pixel passes share: the
 *	table's size, the blocking of the pass, the pixel taken by itself,
 *	and each instruction set's entry points for the dispatch table.
 */

#ifndef SCALE_PASSES_H
#define SCALE_PASSES_H

#include "scaleData.h"

/* Intensities of 32768 and above are clamped to the top of the table. */
enum { TABLE_SIZE = 32768, TOP_INTENSITY = TABLE_SIZE - 1 };

/*
 * The per-pixel pass of scaleData goes in blocks of BLOCK_PIXELS. Most
 * pixels of a frame lie below LOW_INTENSITY, in the first 16 bins, and so
 * do most whole blocks, which each pass counts in a cheaper way; other
 * blocks take each pixel by itself. Neighbouring pixels mostly fall in the
 * same bin, so counts go round several copies of each table, which keeps
 * one increment from waiting for the one before.
 */
enum {
    BLOCK_PIXELS = 16,
    LOW_INTENSITY = 1024,
    LOW_BINS = LOW_INTENSITY >> 6,
    SINGLE_COPIES = 4
};

/*
 * mapPixel --
 *
 *	One pixel taken by itself: clamped in place, looked up and counted.
 */

static inline void
mapPixel(unsigned char *__restrict image, uint16_t *__restrict pixels,
    int64_t k, const unsigned char *__restrict table, uint32_t *counts)
{
    uint32_t v = pixels[k];
    if (v > TOP_INTENSITY) {
	v = TOP_INTENSITY;
	pixels[k] = TOP_INTENSITY;
    }
    image[k] = table[v];
    counts[v >> 6]++;
}

/* The portable passes, for any machine (the tail of the others too). */
uint64_t	sumIntensities(const uint16_t *pixels, int64_t n);
void		mapPixels(unsigned char *image, uint16_t *pixels, int64_t n,
		    const unsigned char *table, int *histogram);

/* The AVX2 passes, on x86-64 with GCC or Clang (scaleDataAvx2.cpp). */
#if defined(__x86_64__) && defined(__GNUC__)
#define FRAME_HAVE_AVX2_PASSES 1
#define FRAME_AVX2 __attribute__((target("avx2")))
bool		avx2Supported(void);
FRAME_AVX2 uint64_t sumIntensitiesAvx2(const uint16_t *pixels, int64_t n);
FRAME_AVX2 void	mapPixelsAvx2(unsigned char *image, uint16_t *pixels,
		    int64_t n, const unsigned char *table, int *histogram);
#endif

#endif /* SCALE_PASSES_H */
