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

#include <string>
#include <vector>

#include "frameView.h"
#include "overloadMarks.h"

/* A shape to paint: a line, a filled or outlined box, or a label. */
struct Shape {
    enum { LINE, BOX, LABEL } type;
    unsigned char colour[3];	/* line, outline, label */
    bool filled, outlined;	/* box */
    unsigned char fill[3];
    double width;
    std::vector<double> points;	/* line: x y ...; box: two corners; label: its centre */
    std::string text;
};

/* The options of a view painted over it, taken out of its other options. */
struct ViewOverlays {
    OverloadMarks marks;
    std::vector<Shape> shapes;
    std::vector<Tcl_Obj *> rest;	/* the view's own options */
};

int	takeViewOverlays(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	    ViewOverlays *overlays);
int	paintViewOverlays(Tcl_Interp *interp, unsigned char *rgba, int width,
	    int height, const ViewRequest &request,
	    const ViewOverlays &overlays);

void	createOverlayCommands(Tcl_Interp *interp);
void	createOverlayPhotoCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_OVERLAY_COMMANDS_H */
