/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameFiles.h --
 *
 *	What the viewer's commands that read frame files by path share
 *	(frameFiles.cpp): a failed read worded as frameRead words it, and
 *	integer arguments checked against their least values.
 */

#ifndef FRAMEVIEW_FRAME_FILES_H
#define FRAMEVIEW_FRAME_FILES_H

#include <tcl.h>

#include "frameError.h"

int	frameError(Tcl_Interp *interp, FrameStatus status, const char *fileName);
int	getIntArguments(Tcl_Interp *interp, Tcl_Obj *const objv[], int first,
	    int count, const int *minimums, const char *const *names,
	    int *values);

#endif /* FRAMEVIEW_FRAME_FILES_H */
