/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * textLabels.h --
 *
 *	Short labels (a ring's d-spacing: digits, '.', ' ' and 'Å') painted
 *	into a buffer of RGBA pixels in a small bitmap font of the viewer's
 *	own (textLabels.cpp), so that a view saved without a display has
 *	them as the screen shows them. No Tcl or Tk.
 */

#ifndef FRAMEVIEW_TEXT_LABELS_H
#define FRAMEVIEW_TEXT_LABELS_H

#include "overlayPaint.h"

void	labelSize(const char *text, int *widthPtr, int *heightPtr);
void	paintLabel(RgbaImage &image, double x, double y, const char *text,
	    const unsigned char colour[3]);

#endif /* FRAMEVIEW_TEXT_LABELS_H */
