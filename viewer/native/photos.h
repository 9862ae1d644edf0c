/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * photos.h --
 *
 *	What the viewer's photo commands share (photos.cpp): finding a photo
 *	by name, the region of it a command is given, and setting its size.
 */

#ifndef FRAMEVIEW_PHOTOS_H
#define FRAMEVIEW_PHOTOS_H

#include <tcl.h>
#include <tk.h>

Tk_PhotoHandle	findPhoto(Tcl_Interp *interp, const char *name,
		    const char *command);
int		getPhotoRegion(Tcl_Interp *interp, Tcl_Obj *const objv[],
		    int photoWidth, int photoHeight, int *xPtr, int *yPtr,
		    int *widthPtr, int *heightPtr);
int		setPhotoSize(Tcl_Interp *interp, Tk_PhotoHandle photo,
		    int width, int height);

#endif /* FRAMEVIEW_PHOTOS_H */
