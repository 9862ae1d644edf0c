/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * colourMaps.cpp --
 *
 *	The colour map commands: a map's colours (colourMap, for the
 *	histogram's window band), and a grey photo shown through a map
 *	(colourPhoto; the tables are colourTables.cpp's). The window draws
 *	its colours from the frame store (storeView.cpp) and calls
 *	colourPhoto no more: it is kept as the reference the tests compare
 *	the store's views with.
 */

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cstring>

#include "colourMaps.h"
#include "colourTables.h"
#include "photos.h"

namespace {

/* The map called name, its table made; NULL with a message in interp. */
const ColourRow *
findMap(Tcl_Interp *interp, const char *name)
{
    const ColourRow *table = colourTable(name);
    if (table != NULL) {
	return table;
    }
    int mapCount = colourTableCount();
    Tcl_Obj *message = Tcl_ObjPrintf("unknown colour map \"%s\": must be", name);
    for (int k = 0; k < mapCount; k++) {
	Tcl_AppendPrintfToObj(message, "%s %s", k == 0 ? "" : (k == mapCount - 1
		? " or" : ","), colourTableName(k));
    }
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "COLOURS", "MAP", (char *) NULL);
    return NULL;
}

/*
 * ::frameview::colourMap name
 *
 *	The map's 256 colours as #rrggbb, by grey level.
 */
int
colourMapCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "name");
	return TCL_ERROR;
    }
    const ColourRow *map = findMap(interp, Tcl_GetString(objv[1]));
    if (map == NULL) {
	return TCL_ERROR;
    }
    Tcl_Obj *list = Tcl_NewListObj(0, NULL);
    for (int grey = 0; grey < 256; grey++) {
	Tcl_ListObjAppendElement(NULL, list, Tcl_ObjPrintf("#%02x%02x%02x",
		map[grey][0], map[grey][1], map[grey][2]));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

enum { STRIP_ROWS = 256 };

/*
 * ::frameview::colourPhoto ?-into dest? photo name ?x y width height?
 *
 *	Shows the region of photo (all of it by default, clipped to it)
 *	through the map: each pixel takes the colour of its red component,
 *	opaque. The photo keeps its size. With -into, photo is left as it
 *	was and dest takes photo's size and the colours: drawing into a
 *	photo on screen costs Tk a pass of its own, so the viewer draws into
 *	one off screen and puts the colours on screen once. Done a strip of
 *	rows at a time, so that a whole frame needs no second copy of
 *	itself; the strips are large because each put has a fixed cost.
 */
int
colourPhotoCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    Tcl_Obj *destName = NULL;
    if (objc >= 3 && strcmp(Tcl_GetString(objv[1]), "-into") == 0) {
	destName = objv[2];
	objc -= 2;
	objv += 2;
    }
    if (objc != 3 && objc != 7) {
	Tcl_WrongNumArgs(interp, 1, objv, "?-into dest? photo name ?x y width height?");
	return TCL_ERROR;
    }
    Tk_PhotoHandle photo = findPhoto(interp, Tcl_GetString(objv[1]), "COLOURS");
    if (photo == NULL) {
	return TCL_ERROR;
    }
    Tk_PhotoHandle dest = photo;
    if (destName != NULL) {
	dest = findPhoto(interp, Tcl_GetString(destName), "COLOURS");
	if (dest == NULL) {
	    return TCL_ERROR;
	}
    }
    const char *photoName = Tcl_GetString(objv[1]);
    const ColourRow *map = findMap(interp, Tcl_GetString(objv[2]));
    if (map == NULL) {
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock source;
    Tk_PhotoGetImage(photo, &source);
    int x0 = 0, y0 = 0, width = source.width, regionHeight = source.height;
    if (objc == 7 && getPhotoRegion(interp, objv + 3, source.width,
	    source.height, &x0, &y0, &width, &regionHeight) != TCL_OK) {
	return TCL_ERROR;
    }
    if (dest != photo && setPhotoSize(interp, dest, source.width,
	    source.height) != TCL_OK) {
	return TCL_ERROR;
    }
    if (width == 0 || regionHeight == 0 || source.pixelPtr == NULL) {
	return TCL_OK;
    }
    long y1 = (long) y0 + regionHeight;
    int rows = std::min((int) STRIP_ROWS, regionHeight);
    unsigned char *strip = (unsigned char *) Tcl_AttemptAlloc(
	    (unsigned) (3 * (long) width * rows));
    if (strip == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"not enough memory to colour image \"%s\"", photoName));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "COLOURS", "NO_MEMORY", (char *) NULL);
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock block;
    block.pixelPtr = strip;
    block.width = width;
    block.pitch = 3 * width;
    block.pixelSize = 3;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    /* No alpha: the photo need not work out which pixels it covers. */
    block.offset[3] = 3;
    int code = TCL_OK;
    for (long y = y0; y < y1 && code == TCL_OK; y += rows) {
	int height = (int) std::min<long>(rows, y1 - y);
	/* The photo's storage may move when a block goes in: asked again. */
	Tk_PhotoGetImage(photo, &source);
	for (int row = 0; row < height; row++) {
	    const unsigned char *in = source.pixelPtr + (y + row) * source.pitch
		    + (long) x0 * source.pixelSize + source.offset[0];
	    unsigned char *out = strip + (long) row * block.pitch;
	    for (int column = 0; column < width; column++) {
		const unsigned char *colour = map[*in];
		out[0] = colour[0];
		out[1] = colour[1];
		out[2] = colour[2];
		in += source.pixelSize;
		out += 3;
	    }
	}
	block.height = height;
	code = Tk_PhotoPutBlock(interp, dest, &block, x0, (int) y,
		width, height, TK_PHOTO_COMPOSITE_SET);
    }
    Tcl_Free((char *) strip);
    return code;
}

} // namespace

void
createColourMapCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::colourMap", colourMapCommand,
	    NULL, NULL);
}

/* The command on photos, for an interpreter with Tk. */
void
createColourPhotoCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::colourPhoto", colourPhotoCommand,
	    NULL, NULL);
}
