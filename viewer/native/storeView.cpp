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

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colourTables.h"
#include "frameView.h"
#include "photos.h"
#include "storeCommands.h"

namespace {

int
viewError(Tcl_Interp *interp, const char *code, Tcl_Obj *message)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "VIEW", code, (char *) NULL);
    return TCL_ERROR;
}

/* A colour #rrggbb into its three bytes. */
int
getColour(Tcl_Interp *interp, Tcl_Obj *obj, unsigned char rgb[3])
{
    const char *colour = Tcl_GetString(obj);
    unsigned int red, green, blue;
    char rest;
    if (strlen(colour) != 7 || sscanf(colour, "#%2x%2x%2x%c", &red, &green,
	    &blue, &rest) != 3) {
	return viewError(interp, "COLOUR", Tcl_ObjPrintf(
		"a colour must be #rrggbb, not \"%s\"", colour));
    }
    rgb[0] = (unsigned char) red;
    rgb[1] = (unsigned char) green;
    rgb[2] = (unsigned char) blue;
    return TCL_OK;
}

/* The options after the region, into request. */
int
getViewOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
    ViewRequest *request, StoredFrame *frame)
{
    static const char *const options[] = {"-shrink", "-magnify", "-transpose",
	    "-window", "-colours", "-overloads", NULL};
    enum { SHRINK, MAGNIFY, TRANSPOSE, WINDOW, COLOURS, OVERLOADS };
    request->min = 0;
    request->max = frame->autoMax;
    for (int k = 0; k < objc; k += 2) {
	int option;
	if (Tcl_GetIndexFromObj(interp, objv[k], options, "option", 0,
		&option) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (k + 1 >= objc) {
	    return viewError(interp, "ARGUMENT", Tcl_ObjPrintf(
		    "value for \"%s\" missing", options[option]));
	}
	Tcl_Obj *value = objv[k + 1];
	int flag, count;
	Tcl_Obj **window;
	switch (option) {
	case SHRINK:
	case MAGNIFY:
	    if (Tcl_GetIntFromObj(interp, value, option == SHRINK
		    ? &request->shrink : &request->magnify) != TCL_OK) {
		return TCL_ERROR;
	    }
	    break;
	case TRANSPOSE:
	    if (Tcl_GetBooleanFromObj(interp, value, &flag) != TCL_OK) {
		return TCL_ERROR;
	    }
	    request->transposed = flag != 0;
	    break;
	case WINDOW:
	    if (Tcl_ListObjGetElements(interp, value, &count, &window) != TCL_OK) {
		return TCL_ERROR;
	    }
	    if (count != 2) {
		return viewError(interp, "ARGUMENT", Tcl_ObjPrintf(
			"a window must be min and max, not \"%s\"",
			Tcl_GetString(value)));
	    }
	    if (Tcl_GetIntFromObj(interp, window[0], &request->min) != TCL_OK
		    || Tcl_GetIntFromObj(interp, window[1], &request->max) != TCL_OK) {
		return TCL_ERROR;
	    }
	    /* As frameRead takes it: 0 0 is the automatic window. */
	    if (request->min == 0 && request->max == 0) {
		request->max = frame->autoMax;
	    }
	    break;
	case COLOURS:
	    request->colours = colourTable(Tcl_GetString(value));
	    if (request->colours == NULL) {
		return viewError(interp, "MAP", Tcl_ObjPrintf(
			"unknown colour map \"%s\"", Tcl_GetString(value)));
	    }
	    break;
	case OVERLOADS:
	    request->overloads = Tcl_GetCharLength(value) > 0;
	    if (request->overloads
		    && getColour(interp, value, request->overloadColour) != TCL_OK) {
		return TCL_ERROR;
	    }
	    break;
	}
    }
    if (request->shrink < 1 || request->magnify < 1
	    || (request->shrink > 1 && request->magnify > 1)) {
	return viewError(interp, "ZOOM", Tcl_ObjPrintf(
		"the zoom must be 1 or more, one of them 1, not %d:%d",
		request->magnify, request->shrink));
    }
    return TCL_OK;
}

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
 *	that colour; "" or none: not shown). An empty region leaves the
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
    request.shrink = 1;
    request.magnify = 1;
    request.colours = colourTable("inverted");
    if (getViewOptions(interp, objc - 7, objv + 7, &request, frame) != TCL_OK) {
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
