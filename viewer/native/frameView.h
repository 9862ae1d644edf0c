/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameView.h --
 *
 *	A view of a frame in memory drawn into a buffer of the view's size
 *	(frameView.cpp): a region of the frame as shown (transposed or not),
 *	zoomed out by a whole factor (each pixel the strongest of its block)
 *	or in, through a window and a colour map, with overloads and masked
 *	pixels in colours of their own. No Tcl or Tk.
 */

#ifndef FRAMEVIEW_FRAME_VIEW_H
#define FRAMEVIEW_FRAME_VIEW_H

#include "frameStore.h"

struct ViewRequest {
    int x, y, width, height;	/* region of the frame as shown, within it */
    int shrink, magnify;	/* one of them 1 */
    bool transposed;
    int min, max;		/* the window, as frameRead takes it */
    const unsigned char (*colours)[3];	/* by frameRead's grey level */
    bool overloads;		/* overloaded pixels in overloadColour */
    unsigned char overloadColour[3];
    unsigned char maskedColour[3];	/* of masked pixels, on every map */
};

void	clipViewRegion(const StoredFrame *frame, ViewRequest *request);
void	viewSize(const ViewRequest &request, int *widthPtr, int *heightPtr);
bool	drawView(StoredFrame *frame, const ViewRequest &request,
	    unsigned char *rgba);

#endif /* FRAMEVIEW_FRAME_VIEW_H */
