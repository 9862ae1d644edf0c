/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * framePng.cpp --
 *
 *	::frameview::framePng: the whole of a frame in the store as PNG
 *	bytes, drawn as a view is (window, transpose, shrink, colour map,
 *	overloads) and encoded by libpng. No Tk: --save and --thumbnails run
 *	in a tclsh without a display.
 */

#include <tcl.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "framePng.h"
#include "frameView.h"
#include "overlayCommands.h"
#include "pngEncode.h"
#include "storeCommands.h"
#include "viewOptions.h"

namespace {

/*
 * ::frameview::framePng key ?option value ...?
 *
 *	The frame kept under key as a PNG (a byte array): all of it, as the
 *	view shows it with drawView's options -shrink, -transpose, -window,
 *	-colours and -overloads (-magnify is taken too), with -marks and
 *	-shapes painted over it (overlayCommands.cpp): one PNG pixel per
 *	frame pixel, or ceil(width / N) x ceil(height / N) with -shrink N,
 *	each the strongest of its block.
 */
int
framePngCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2 || objc % 2 != 0) {
	Tcl_WrongNumArgs(interp, 1, objv, "key ?option value ...?");
	return TCL_ERROR;
    }
    StoredFrame *frame = findStoredFrame(interp, objv[1]);
    if (frame == NULL) {
	return TCL_ERROR;
    }
    ViewRequest request = ViewRequest();
    ViewOverlays overlays;
    if (takeViewOverlays(interp, objc - 2, objv + 2, &overlays) != TCL_OK
	    || getViewOptions(interp, overlays.restCount, overlays.rest,
		&request, frame) != TCL_OK) {
	return TCL_ERROR;
    }
    request.x = 0;
    request.y = 0;
    request.width = request.transposed ? frame->height : frame->width;
    request.height = request.transposed ? frame->width : frame->height;
    clipViewRegion(frame, &request);
    int width, height;
    viewSize(request, &width, &height);
    if (width == 0 || height == 0) {
	return viewError(interp, "EMPTY", Tcl_ObjPrintf(
		"a frame of %d x %d pixels makes no PNG", frame->width,
		frame->height));
    }
    int64_t bytes = 4 * (int64_t) width * height;
    unsigned char *rgba = (unsigned char *) malloc((size_t) bytes);
    PngBytes png = PngBytes();
    bool drawn = rgba != NULL && drawView(frame, request, rgba);
    if (drawn && paintViewOverlays(interp, rgba, width, height, request,
	    overlays) != TCL_OK) {
	free(rgba);
	return TCL_ERROR;
    }
    bool made = drawn && encodePng(rgba, width, height, &png)
	    && png.length <= (size_t) INT_MAX;
    free(rgba);
    if (!made) {
	freePngBytes(&png);
	return viewError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		"not enough memory to make a PNG of %d x %d", width, height));
    }
    Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(png.data, (int) png.length));
    freePngBytes(&png);
    return TCL_OK;
}

} // namespace

/* Adds ::frameview::framePng to interp. */
void
createFramePngCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::framePng", framePngCommand,
	    NULL, NULL);
}
