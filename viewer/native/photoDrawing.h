/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * photoDrawing.h --
 *
 *	The viewer's commands that draw into Tk photos (photoDrawing.cpp):
 *	for an interpreter with Tk only.
 */

#ifndef FRAMEVIEW_PHOTO_DRAWING_H
#define FRAMEVIEW_PHOTO_DRAWING_H

#include <tcl.h>

void	createPhotoDrawingCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_PHOTO_DRAWING_H */
