/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * photos.cpp --
 *
 *	Finding a photo by name and setting its size, for the viewer's
 *	commands that write photos (shrinkPhoto, markPixels, colourPhoto).
 */

#include "photos.h"

/*
 * The photo at name, or NULL with a message in interp; command (SHRINK,
 * COLOURS, ...) goes into the error code.
 */
Tk_PhotoHandle
findPhoto(Tcl_Interp *interp, const char *name, const char *command)
{
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, name);
    if (photo == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("image \"%s\" doesn't exist "
		"or is not a photo image", name));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", command, "NO_PHOTO", (char *) NULL);
    }
    return photo;
}

/*
 * Sets photo to exactly width x height without leaving its size fixed, so
 * that later puts can still grow it (as a frame read into it would).
 */
int
setPhotoSize(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height)
{
    int oldWidth, oldHeight;
    Tk_PhotoGetSize(photo, &oldWidth, &oldHeight);
    if (oldWidth == width && oldHeight == height) {
	return TCL_OK;
    }
    if (Tk_PhotoSetSize(interp, photo, width, height) != TCL_OK) {
	return TCL_ERROR;
    }
    return Tk_PhotoSetSize(interp, photo, 0, 0);
}
