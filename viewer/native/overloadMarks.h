/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overloadMarks.h --
 *
 *	Marks around the overloaded pixels of a view (overloadMarks.cpp): a
 *	hollow square a few screen pixels about each overloaded pixel's
 *	screen square (zoomed out, its block's pixel), at most one a screen
 *	block, so that an overload is seen at every zoom and on every colour
 *	map. No Tcl or Tk.
 */

#ifndef FRAMEVIEW_OVERLOAD_MARKS_H
#define FRAMEVIEW_OVERLOAD_MARKS_H

#include <cstdint>

#include "frameView.h"
#include "overlayPaint.h"

/* The overloads to mark: frame columns and rows, as the store places them. */
struct OverloadMarks {
    const uint32_t *places;	/* column row pairs; NULL: no marks */
    int64_t count;		/* pairs */
    unsigned char colour[3];
};

enum { MARK_GAP = 1, MARK_THICKNESS = 2 };

bool	paintOverloadMarks(RgbaImage &image, const ViewRequest &request,
	    const OverloadMarks &marks);

#endif /* FRAMEVIEW_OVERLOAD_MARKS_H */
