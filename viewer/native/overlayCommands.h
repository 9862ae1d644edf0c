/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overlayCommands.h --
 *
 *	What is painted over a view drawn from the store (overlayCommands.cpp):
 *	the options that drawView and framePng take for it (-marks, -shapes),
 *	and the commands labelSize, overloadColour and, with Tk, paintShapes.
 */

#ifndef FRAMEVIEW_OVERLAY_COMMANDS_H
#define FRAMEVIEW_OVERLAY_COMMANDS_H

#include <tcl.h>

#include "frameView.h"
#include "overloadMarks.h"

enum { MAX_VIEW_OPTION_WORDS = 32 };

/*
 * The options of a view painted over it, taken out of its other options:
 * the marks, and the shapes (checked, painted from the list itself).
 */
struct ViewOverlays {
    OverloadMarks marks;
    Tcl_Obj *shapes;			/* NULL: none */
    Tcl_Obj *rest[MAX_VIEW_OPTION_WORDS];	/* the view's own options */
    int restCount;
};

int	takeViewOverlays(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	    ViewOverlays *overlays);
int	paintViewOverlays(Tcl_Interp *interp, unsigned char *rgba, int width,
	    int height, const ViewRequest &request,
	    const ViewOverlays &overlays);

void	createOverlayCommands(Tcl_Interp *interp);
void	createOverlayPhotoCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_OVERLAY_COMMANDS_H */
