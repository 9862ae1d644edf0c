/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * scaleDataReference.h --
 *
 *	The straightforward pixel loop that scaleData must match byte for
 *	byte: one pass with a clamp, a table lookup and an increment per
 *	pixel into one histogram, after a double-precision sum for the
 *	automatic window. The C++ test compares against it and the benchmark
 *	times it beside the package's own loop.
 */

#ifndef SCALE_DATA_REFERENCE_H
#define SCALE_DATA_REFERENCE_H

#include <cstdint>

/*
 * referenceGreyTable --
 *
 *	The grey level of every clamped intensity for the window min..max,
 *	computed step by step with the single-precision factor.
 */

inline void
referenceGreyTable(int min, int max, unsigned char table[32768])
{
    float factor = 0.0f;
    if (max != min) {
	factor = (float) (255.0 / (double) (int32_t) ((uint32_t) max - (uint32_t) min));
    }
    for (uint32_t i = 0; i < 32768; i++) {
	if (i <= (uint32_t) min) {
	    table[i] = 255;
	} else if (i >= (uint32_t) max) {
	    table[i] = 0;
	} else {
	    double grey = (double) (int32_t) ((uint32_t) max - i) * (double) factor;
	    table[i] = grey <= 0.0 ? 0 : grey >= 255.0 ? 255 : (unsigned char) grey;
	}
    }
}

/*
 * referenceScaleData --
 *
 *	scaleData without its allocation: fills image (n bytes), may set the
 *	automatic window, adds n counts to histogram and clamps pixels.
 */

inline void
referenceScaleData(unsigned char *image, uint16_t *pixels, int64_t n,
    int *minPtr, int *maxPtr, int *histogram)
{
    unsigned char table[32768];

    if (*minPtr == 0 && *maxPtr == 0) {
	double sum = 0.0;
	for (int64_t k = 0; k < n; k++) {
	    sum += pixels[k];
	}
	*maxPtr = (n > 0) ? (int) (int64_t) (4.0 * sum / (double) n) : 0;
    }
    referenceGreyTable(*minPtr, *maxPtr, table);
    for (int64_t k = 0; k < n; k++) {
	uint32_t v = pixels[k];
	if (v >= 32768) {
	    v = 32767;
	    pixels[k] = 32767;
	}
	image[k] = table[v];
	histogram[v >> 6]++;
    }
}

#endif /* SCALE_DATA_REFERENCE_H */
