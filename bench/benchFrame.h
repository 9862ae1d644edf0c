/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * benchFrame.h --
 *
 *	The frame both benchmarks time: makeframe's first frame of a square
 *	series for seed 42, so that scaleData's figures and the end-to-end
 *	ones come from the same pixels.
 */

#ifndef BENCH_FRAME_H
#define BENCH_FRAME_H

#include "../makeframe/syntheticFrame.h"

inline void
makeBenchFrame(int size, SyntheticSeries *seriesPtr,
    std::vector<uint16_t> *pixelsPtr)
{
    SyntheticOptions options;
    options.width = options.height = size;
    options.seed = 42;
    prepareSeries(options, seriesPtr);
    makeSeriesFrame(*seriesPtr, 1, pixelsPtr);
}

#endif /* BENCH_FRAME_H */
