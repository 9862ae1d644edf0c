/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameStats.h --
 *
 *	The figures of one frame that a sweep charts (frameStats.cpp): its
 *	mean and largest intensity, its overloaded pixels and the pixels
 *	above a threshold, over the pixels that count. Plain buffers, no Tcl.
 */

#ifndef FRAMEVIEW_FRAME_STATS_H
#define FRAMEVIEW_FRAME_STATS_H

#include <cstdint>

struct FrameFigures {
    int64_t counted;		/* pixels not masked */
    uint64_t sum;		/* of their intensities */
    uint32_t maximum;
    int64_t overloads;		/* at or above the saturation level */
    int64_t above;		/* above the threshold */
};

void	frameFigures(const uint16_t *pixels, const uint8_t *mask,
	    int64_t count, uint32_t saturation, uint32_t threshold,
	    FrameFigures *figures);
void	wideFrameFigures(const uint32_t *counts, const uint8_t *mask,
	    int64_t count, uint32_t saturation, uint32_t threshold,
	    FrameFigures *figures);
void	addFigures(FrameFigures *total, const FrameFigures &part);
double	meanIntensity(const FrameFigures &figures);

#endif /* FRAMEVIEW_FRAME_STATS_H */
