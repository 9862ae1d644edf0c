/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overlayCommands.cpp --
 *
 *	What is painted over a view without Tk's drawing, so that a saved
 *	view and the batch modes' PNGs hold what the screen shows: the
 *	overloads' marks (-marks {#rrggbb places}, the places as the store's
 *	overloads gives them) and shapes (-shapes), each shape a list:
 *
 *	    line #rrggbb WIDTH {x y x y ...}
 *	    box FILL OUTLINE WIDTH x0 y0 x1 y1	(FILL, OUTLINE #rrggbb or "")
 *	    label #rrggbb X Y TEXT		(centred on X Y, on its patch)
 *
 *	in the view's pixels, painted in their order. The commands:
 *
 *	::frameview::labelSize TEXT	{width height} of a label, patch and all
 *	::frameview::overloadColour MAP	#rrggbb, the overloads' colour over MAP
 *	::frameview::paintShapes PHOTO SHAPES	(with Tk) the shapes into a photo
 */

#include "overlayCommands.h"

#include "colourArgument.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colourTables.h"
#include "photos.h"
#include "textLabels.h"

namespace {

int
overlayError(Tcl_Interp *interp, const char *code, Tcl_Obj *message)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "OVERLAY", code, (char *) NULL);
    return TCL_ERROR;
}

/* A colour #rrggbb into rgb; with optional, "" leaves *given false. */
int
getRgb(Tcl_Interp *interp, Tcl_Obj *obj, unsigned char rgb[3], bool optional,
    bool *given)
{
    const char *text = Tcl_GetString(obj);
    if (optional && text[0] == '\0') {
	*given = false;
	return TCL_OK;
    }
    if (colourArgument(interp, obj, rgb) != TCL_OK) {
	return overlayError(interp, "COLOUR", Tcl_GetObjResult(interp));
    }
    *given = true;
    return TCL_OK;
}

/* The numbers of objv into numbers, count of them. */
int
getNumbers(Tcl_Interp *interp, int count, Tcl_Obj *const objv[], double *numbers)
{
    for (int k = 0; k < count; k++) {
	if (Tcl_GetDoubleFromObj(interp, objv[k], &numbers[k]) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

/* A coordinate as a whole pixel, held far enough out not to overflow. */
int
wholePixel(double v)
{
    return (int) std::lround(std::max(-1e8, std::min(1e8, v)));
}

/*
 * One shape of -shapes or paintShapes, checked, and painted into image
 * unless it is NULL.
 */
int
paintShape(Tcl_Interp *interp, Tcl_Obj *obj, RgbaImage *image)
{
    static const char *const types[] = {"line", "box", "label", NULL};
    enum { LINE, BOX, LABEL };
    static const int counts[] = {4, 8, 5};
    int objc;
    Tcl_Obj **objv;
    int type;
    if (Tcl_ListObjGetElements(interp, obj, &objc, &objv) != TCL_OK) {
	return TCL_ERROR;
    }
    if (objc == 0) {
	return overlayError(interp, "SHAPE", Tcl_NewStringObj(
		"a shape must be line, box or label, not an empty list", -1));
    }
    if (Tcl_GetIndexFromObj(interp, objv[0], types, "shape", 0, &type) != TCL_OK) {
	return TCL_ERROR;
    }
    if (objc != counts[type]) {
	return overlayError(interp, "SHAPE", Tcl_ObjPrintf(
		"a %s needs %d values, not %d: \"%s\"", types[type],
		counts[type] - 1, objc - 1, Tcl_GetString(obj)));
    }
    unsigned char colour[3], fill[3];
    bool given, filled, outlined;
    double width, numbers[4];
    switch (type) {
    case LINE: {
	int count;
	Tcl_Obj **coords;
	if (getRgb(interp, objv[1], colour, false, &given) != TCL_OK
		|| Tcl_GetDoubleFromObj(interp, objv[2], &width) != TCL_OK
		|| Tcl_ListObjGetElements(interp, objv[3], &count, &coords) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (count % 2 != 0) {
	    return overlayError(interp, "SHAPE", Tcl_ObjPrintf(
		    "a line's points must be x y pairs, not %d numbers", count));
	}
	double *points = (double *) malloc(sizeof(double) * (size_t) std::max(count, 1));
	if (points == NULL) {
	    return overlayError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		    "not enough memory for a line of %d points", count / 2));
	}
	int code = getNumbers(interp, count, coords, points);
	if (code == TCL_OK && image != NULL) {
	    paintPolyline(*image, points, count / 2, width, colour);
	}
	free(points);
	return code;
    }
    case BOX:
	if (getRgb(interp, objv[1], fill, true, &filled) != TCL_OK
		|| getRgb(interp, objv[2], colour, true, &outlined) != TCL_OK
		|| Tcl_GetDoubleFromObj(interp, objv[3], &width) != TCL_OK
		|| getNumbers(interp, 4, objv + 4, numbers) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (image != NULL && filled) {
	    paintRectangle(*image, wholePixel(numbers[0]), wholePixel(numbers[1]),
		    wholePixel(numbers[2]), wholePixel(numbers[3]), fill);
	}
	if (image != NULL && outlined) {
	    double *p = numbers;
	    double outline[10] = {p[0], p[1], p[2], p[1], p[2], p[3], p[0], p[3],
		    p[0], p[1]};
	    paintPolyline(*image, outline, 5, width, colour);
	}
	return TCL_OK;
    case LABEL:
	if (getRgb(interp, objv[1], colour, false, &given) != TCL_OK
		|| getNumbers(interp, 2, objv + 2, numbers) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (image != NULL) {
	    paintLabel(*image, numbers[0], numbers[1], Tcl_GetString(objv[4]), colour);
	}
	return TCL_OK;
    }
    return TCL_OK;
}

/* Each shape of the list obj checked, and painted into image unless NULL. */
int
paintShapeList(Tcl_Interp *interp, Tcl_Obj *obj, RgbaImage *image)
{
    int objc;
    Tcl_Obj **objv;
    if (Tcl_ListObjGetElements(interp, obj, &objc, &objv) != TCL_OK) {
	return TCL_ERROR;
    }
    for (int k = 0; k < objc; k++) {
	if (paintShape(interp, objv[k], image) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

/* -marks {#rrggbb places}: "" for none. */
int
getMarks(Tcl_Interp *interp, Tcl_Obj *obj, OverloadMarks *marks)
{
    int objc;
    Tcl_Obj **objv;
    if (Tcl_ListObjGetElements(interp, obj, &objc, &objv) != TCL_OK) {
	return TCL_ERROR;
    }
    if (objc == 0) {
	return TCL_OK;
    }
    bool given;
    if (objc != 2) {
	return overlayError(interp, "ARGUMENT", Tcl_ObjPrintf(
		"marks must be a colour and places, not \"%s\"", Tcl_GetString(obj)));
    }
    if (getRgb(interp, objv[0], marks->colour, false, &given) != TCL_OK) {
	return TCL_ERROR;
    }
    int bytes;
    unsigned char *places = Tcl_GetByteArrayFromObj(objv[1], &bytes);
    if (bytes % 8 != 0) {
	return overlayError(interp, "ARGUMENT", Tcl_ObjPrintf(
		"places must be pairs of 32-bit columns and rows, not %d bytes",
		bytes));
    }
    marks->places = (const uint32_t *) places;
    marks->count = bytes / 8;
    return TCL_OK;
}

/* ::frameview::labelSize text */
int
labelSizeCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "text");
	return TCL_ERROR;
    }
    int width, height;
    labelSize(Tcl_GetString(objv[1]), &width, &height);
    Tcl_Obj *size[2] = {Tcl_NewIntObj(width), Tcl_NewIntObj(height)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, size));
    return TCL_OK;
}

/* ::frameview::overloadColour map */
int
overloadColourCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "map");
	return TCL_ERROR;
    }
    const unsigned char *rgb = overloadColourOf(Tcl_GetString(objv[1]));
    if (rgb == NULL) {
	return overlayError(interp, "MAP", Tcl_ObjPrintf(
		"unknown colour map \"%s\"", Tcl_GetString(objv[1])));
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("#%02x%02x%02x", rgb[0], rgb[1], rgb[2]));
    return TCL_OK;
}

/*
 * ::frameview::paintShapes photo shapes
 *
 *	Paints the shapes into photo, which keeps its size.
 */
int
paintShapesCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 3) {
	Tcl_WrongNumArgs(interp, 1, objv, "photo shapes");
	return TCL_ERROR;
    }
    Tk_PhotoHandle photo = findPhoto(interp, Tcl_GetString(objv[1]), "OVERLAY");
    if (photo == NULL) {
	return TCL_ERROR;
    }
    if (paintShapeList(interp, objv[2], NULL) != TCL_OK) {
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(photo, &block);
    if (block.width == 0 || block.height == 0 || block.pixelPtr == NULL) {
	return TCL_OK;
    }
    int64_t bytes = 4 * (int64_t) block.width * block.height;
    unsigned char *rgba = (unsigned char *) malloc((size_t) bytes);
    if (rgba == NULL) {
	return overlayError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		"not enough memory to paint over an image of %d x %d",
		block.width, block.height));
    }
    for (int y = 0; y < block.height; y++) {
	const unsigned char *in = block.pixelPtr + (int64_t) y * block.pitch;
	unsigned char *out = rgba + 4 * (int64_t) y * block.width;
	for (int x = 0; x < block.width; x++) {
	    for (int c = 0; c < 4; c++) {
		out[4 * x + c] = in[(int64_t) x * block.pixelSize + block.offset[c]];
	    }
	}
    }
    RgbaImage image = {rgba, block.width, block.height};
    if (paintShapeList(interp, objv[2], &image) != TCL_OK) {
	free(rgba);
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock painted;
    painted.pixelPtr = rgba;
    painted.width = image.width;
    painted.height = image.height;
    painted.pitch = 4 * image.width;
    painted.pixelSize = 4;
    for (int c = 0; c < 4; c++) {
	painted.offset[c] = c;
    }
    int code = Tk_PhotoPutBlock(interp, photo, &painted, 0, 0, image.width,
	    image.height, TK_PHOTO_COMPOSITE_SET);
    free(rgba);
    return code;
}

} // namespace

/*
 * takeViewOverlays --
 *
 *	Reads -marks and -shapes from a view command's options into
 *	overlays, and its other options into overlays->rest as they came.
 */

int
takeViewOverlays(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
    ViewOverlays *overlays)
{
    overlays->marks.places = NULL;
    overlays->marks.count = 0;
    overlays->shapes = NULL;
    overlays->restCount = 0;
    for (int k = 0; k < objc; k += 2) {
	const char *option = Tcl_GetString(objv[k]);
	bool marks = strcmp(option, "-marks") == 0;
	if (marks || strcmp(option, "-shapes") == 0) {
	    if (k + 1 >= objc) {
		return overlayError(interp, "ARGUMENT", Tcl_ObjPrintf(
			"value for \"%s\" missing", option));
	    }
	    if (marks && getMarks(interp, objv[k + 1], &overlays->marks) != TCL_OK) {
		return TCL_ERROR;
	    }
	    if (!marks) {
		if (paintShapeList(interp, objv[k + 1], NULL) != TCL_OK) {
		    return TCL_ERROR;
		}
		overlays->shapes = objv[k + 1];
	    }
	    continue;
	}
	if (overlays->restCount + 2 > MAX_VIEW_OPTION_WORDS) {
	    return overlayError(interp, "ARGUMENT", Tcl_ObjPrintf(
		    "more than %d options", MAX_VIEW_OPTION_WORDS / 2));
	}
	overlays->rest[overlays->restCount++] = objv[k];
	if (k + 1 < objc) {
	    overlays->rest[overlays->restCount++] = objv[k + 1];
	}
    }
    return TCL_OK;
}

/*
 * paintViewOverlays --
 *
 *	Paints the overloads' marks, then the shapes, over a view of width
 *	x height drawn for request.
 */

int
paintViewOverlays(Tcl_Interp *interp, unsigned char *rgba, int width,
    int height, const ViewRequest &request, const ViewOverlays &overlays)
{
    RgbaImage image = {rgba, width, height};
    if (!paintOverloadMarks(image, request, overlays.marks)) {
	return overlayError(interp, "NO_MEMORY", Tcl_NewStringObj(
		"not enough memory to mark the overloads", -1));
    }
    if (overlays.shapes != NULL) {
	return paintShapeList(interp, overlays.shapes, &image);
    }
    return TCL_OK;
}

/* Adds labelSize and overloadColour to interp. */
void
createOverlayCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::labelSize", labelSizeCommand,
	    NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::overloadColour",
	    overloadColourCommand, NULL, NULL);
}

/* Adds paintShapes, on photos, to an interpreter with Tk. */
void
createOverlayPhotoCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::paintShapes", paintShapesCommand,
	    NULL, NULL);
}
