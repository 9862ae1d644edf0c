/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * scaleData.h --
 *
 *	The grey-level window and histogram of a frame's raw intensities
 *	(scaleData), and the implementations of its pixel passes, one per
 *	instruction set, for the tests and the benchmark.
 */

#ifndef SCALE_DATA_H
#define SCALE_DATA_H

#include "frameFile.h"

#include <cstdint>

/* Number of histogram bins: clamped intensity v counts in bin v >> 6. */
enum { FRAME_HISTOGRAM_BINS = 512 };

FrameStatus	scaleData(unsigned char **imagePtr, uint16_t *pixels,
		    int width, int height, int *minPtr, int *maxPtr,
		    int *histogram);

/*
 * One implementation of scaleData's two passes over the pixels: the sum of
 * the raw intensities for the automatic window, and the pass that clamps,
 * looks up the grey level and counts the histogram; with the check of
 * whether this processor can run it. scaleData takes the first entry of
 * its table that the processor can run, and the tests run each one
 * through scaleDataWith. The tests and the benchmark may also force one
 * on scaleData itself, through forceScalePasses, which only the library's
 * flavour they link has (src/CMakeLists.txt): the package has no setting.
 */
struct ScalePasses {
    const char *name;
    bool (*supported)(void);
    uint64_t (*sumIntensities)(const uint16_t *pixels, int64_t n);
    void (*mapPixels)(unsigned char *image, uint16_t *pixels, int64_t n,
	    const unsigned char *table, int *histogram);
};

/* Entries of the grey-level table: intensities above the last are clamped. */
enum { FRAME_GREY_LEVELS = 32768 };

void		buildGreyTable(int min, int max,
		    unsigned char table[FRAME_GREY_LEVELS]);
int		automaticMax(uint64_t sum, int64_t n);
uint64_t	sumFrameIntensities(const uint16_t *pixels, int64_t n);
void		countIntensities(const uint16_t *pixels, int64_t n,
		    int *histogram);
int		availableScalePasses(const ScalePasses **passesPtr);
const ScalePasses *scalePassesInUse(void);
bool		forceScalePasses(const char *name);
FrameStatus	scaleDataWith(const ScalePasses *passes,
		    unsigned char **imagePtr, uint16_t *pixels, int width,
		    int height, int *minPtr, int *maxPtr, int *histogram);

#endif /* SCALE_DATA_H */
