/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * viewOptions.h --
 *
 *	Reading a view's options from a command's arguments (viewOptions.cpp).
 */

#ifndef FRAMEVIEW_VIEW_OPTIONS_H
#define FRAMEVIEW_VIEW_OPTIONS_H

#include <tcl.h>

#include "frameView.h"

int	viewError(Tcl_Interp *interp, const char *code, Tcl_Obj *message);
int	getViewOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	    ViewRequest *request, StoredFrame *frame);

#endif /* FRAMEVIEW_VIEW_OPTIONS_H */
