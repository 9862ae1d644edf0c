/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * storeView.cpp --
 *
 *	::frameview::drawView: a view of a frame in the store put into a
 *	photo the size of the view, in one block. A change of window, colour
 *	map, zoom or pan draws again from memory; the file is not read.
 */

#include <tcl.h>
#include <tk.h>

#include <cstdlib>

#include "frameView.h"
#include "overlayCommands.h"
#include "photos.h"
#include "storeCommands.h"
#include "viewOptions.h"

namespace {

/*
 * ::frameview::drawView key photo x y width height ?option value ...?
 *
 *	Draws the region x y width height (clipped) of the frame kept under
 *	key, as shown (-transpose: transposed), into photo, which takes
 *	exactly the view's size: -shrink N, ceil(width / N) x ceil(height /
 *	N) pixels, each the strongest of its block (blocks start at the
 *	region's corner); -magnify M, each pixel M x M. -window {min max}
 *	(frameRead's; 0 0 or none: the automatic one), -colours MAP
 *	(inverted by default: frameRead's grey), -overloads #rrggbb (pixels
 *	at or above the frame's saturation level, and blocks holding one, in
 *	that colour; "" or none: not shown), -marks {#rrggbb places} (a
 *	square about each of those places, overlayCommands.cpp). An empty
 *	region leaves the
 *	photo one blank pixel. Returns the view's width and height.
 */
int
drawViewCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 7 || (objc - 7) % 2 != 0) {
	Tcl_WrongNumArgs(interp, 1, objv,
		"key photo x y width height ?option value ...?");
	return TCL_ERROR;
    }
    StoredFrame *frame = findStoredFrame(interp, objv[1]);
    if (frame == NULL) {
	return TCL_ERROR;
    }
    Tk_PhotoHandle photo = findPhoto(interp, Tcl_GetString(objv[2]), "VIEW");
    if (photo == NULL) {
	return TCL_ERROR;
    }
    ViewRequest request = ViewRequest();
    int region[4];
    for (int k = 0; k < 4; k++) {
	if (Tcl_GetIntFromObj(interp, objv[3 + k], &region[k]) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    request.x = region[0];
    request.y = region[1];
    request.width = region[2];
    request.height = region[3];
    ViewOverlays overlays;
    if (takeViewOverlays(interp, objc - 7, objv + 7, &overlays) != TCL_OK
	    || getViewOptions(interp, overlays.restCount, overlays.rest,
		&request, frame) != TCL_OK) {
	return TCL_ERROR;
    }
    clipViewRegion(frame, &request);
    int width, height;
    viewSize(request, &width, &height);
    if (width == 0 || height == 0) {
	Tk_PhotoBlank(photo);
	return setPhotoSize(interp, photo, 1, 1);
    }
    int64_t bytes = 4 * (int64_t) width * height;
    unsigned char *rgba = bytes <= (1LL << 31) ? (unsigned char *) malloc((size_t) bytes) : NULL;
    if (rgba == NULL || !drawView(frame, request, rgba)) {
	free(rgba);
	return viewError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		"not enough memory to draw a view of %d x %d", width, height));
    }
    if (paintViewOverlays(interp, rgba, width, height, request, overlays) != TCL_OK) {
	free(rgba);
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock block;
    block.pixelPtr = rgba;
    block.width = width;
    block.height = height;
    block.pitch = 4 * width;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    int code = setPhotoSize(interp, photo, width, height);
    if (code == TCL_OK) {
	code = Tk_PhotoPutBlock(interp, photo, &block, 0, 0, width, height,
		TK_PHOTO_COMPOSITE_SET);
    }
    free(rgba);
    if (code != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_Obj *size[2] = {Tcl_NewIntObj(width), Tcl_NewIntObj(height)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, size));
    return TCL_OK;
}

} // namespace

/* Adds ::frameview::drawView to interp. */
void
createStoreViewCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::drawView", drawViewCommand,
	    NULL, NULL);
}
