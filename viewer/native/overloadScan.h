/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overloadScan.h --
 *
 *	The viewer's search for overloaded pixels in a run of stored pixels:
 *	plain buffers, no Tcl, so that findOverloads can run it on a few
 *	threads at once.
 */

#ifndef FRAMEVIEW_OVERLOAD_SCAN_H
#define FRAMEVIEW_OVERLOAD_SCAN_H

#include <cstdint>

/* What a scan found: the count, and the first places of them. */
struct OverloadPlaces {
    int64_t count;		/* pixels at or above the saturation level */
    uint32_t *places;		/* column row pairs, in the order stored */
    int64_t placed, room;	/* pairs in places, and room for that many */
};

void	scanOverloads(uint16_t *pixels, int64_t n, int64_t firstIndex,
	    int width, bool bigEndian, uint16_t saturation,
	    OverloadPlaces *found);
void	scanWideOverloads(const uint32_t *counts, int64_t n,
	    int64_t firstIndex, int width, uint32_t saturation,
	    OverloadPlaces *found);

#endif /* FRAMEVIEW_OVERLOAD_SCAN_H */
