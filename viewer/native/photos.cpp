/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * photos.cpp --
 *
 *	Finding a photo by name and setting its size, for the viewer's
 *	commands that write photos (shrinkPhoto, markPixels, colourPhoto).
 */

#include "photos.h"

#include <algorithm>
#include <cstdint>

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
 * The region given as x y width height by objv[0...3], clipped to a photo
 * of photoWidth x photoHeight: its corner in *xPtr, *yPtr and its size in
 * *widthPtr, *heightPtr, 0 when it misses the photo. Clipped in 64 bits:
 * x + width may not fit an int.
 */
int
getPhotoRegion(Tcl_Interp *interp, Tcl_Obj *const objv[], int photoWidth,
    int photoHeight, int *xPtr, int *yPtr, int *widthPtr, int *heightPtr)
{
    int region[4];
    for (int k = 0; k < 4; k++) {
	if (Tcl_GetIntFromObj(interp, objv[k], &region[k]) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    int64_t x1 = std::min<int64_t>(photoWidth, (int64_t) region[0] + region[2]);
    int64_t y1 = std::min<int64_t>(photoHeight, (int64_t) region[1] + region[3]);
    *xPtr = std::max(0, region[0]);
    *yPtr = std::max(0, region[1]);
    *widthPtr = (int) std::max<int64_t>(0, x1 - *xPtr);
    *heightPtr = (int) std::max<int64_t>(0, y1 - *yPtr);
    return TCL_OK;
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
