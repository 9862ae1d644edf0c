/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * colourMaps.cpp --
 *
 *	Colour maps for the viewer: each grey level frameRead writes (255 the
 *	weakest pixel, 0 the strongest) stands for a colour of a 256-entry
 *	table, made once from a few anchor colours by linear interpolation.
 *	The maps never take pure red (#ff0000), the viewer's colour for
 *	overloaded pixels, nor come near it.
 */

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cstring>

#include "colourMaps.h"
#include "photos.h"

namespace {

/* An anchor: a strength from 0 (weakest) to 1 (strongest), and its colour. */
struct Anchor {
    double at;
    unsigned char red, green, blue;
};

const Anchor heatAnchors[] = {
    {0.0, 0x00, 0x00, 0x00}, {0.35, 0xa0, 0x00, 0x00},
    {0.6, 0xff, 0x80, 0x00}, {0.85, 0xff, 0xe0, 0x40},
    {1.0, 0xff, 0xff, 0xff},
};

/* Viridis sampled at nine even steps, as the published map gives them. */
const Anchor viridisAnchors[] = {
    {0.0, 0x44, 0x01, 0x54}, {0.125, 0x47, 0x2d, 0x7b},
    {0.25, 0x3b, 0x52, 0x8b}, {0.375, 0x2c, 0x72, 0x8e},
    {0.5, 0x21, 0x90, 0x8c}, {0.625, 0x27, 0xad, 0x81},
    {0.75, 0x5d, 0xc8, 0x63}, {0.875, 0xaa, 0xdc, 0x32},
    {1.0, 0xfd, 0xe7, 0x25},
};

const Anchor greyAnchors[] = {
    {0.0, 0x00, 0x00, 0x00}, {1.0, 0xff, 0xff, 0xff},
};

const Anchor invertedAnchors[] = {
    {0.0, 0xff, 0xff, 0xff}, {1.0, 0x00, 0x00, 0x00},
};

struct ColourMap {
    const char *name;
    const Anchor *anchors;
    int count;
    unsigned char table[256][3];	/* by grey level */
    bool made;
};

ColourMap maps[] = {
    {"inverted", invertedAnchors, 2, {}, false},
    {"grey", greyAnchors, 2, {}, false},
    {"heat", heatAnchors, 5, {}, false},
    {"viridis", viridisAnchors, 9, {}, false},
};
const int mapCount = sizeof(maps) / sizeof(maps[0]);

/* Fills the map's table from its anchors: grey level g is strength (255 - g) / 255. */
void
makeTable(ColourMap &map)
{
    for (int grey = 0; grey < 256; grey++) {
	double strength = (255 - grey) / 255.0;
	int k = 1;
	while (k < map.count - 1 && map.anchors[k].at < strength) {
	    k++;
	}
	const Anchor &a = map.anchors[k - 1];
	const Anchor &b = map.anchors[k];
	double s = (strength - a.at) / (b.at - a.at);
	s = std::max(0.0, std::min(1.0, s));
	map.table[grey][0] = (unsigned char) (a.red + s * (b.red - a.red) + 0.5);
	map.table[grey][1] = (unsigned char) (a.green + s * (b.green - a.green) + 0.5);
	map.table[grey][2] = (unsigned char) (a.blue + s * (b.blue - a.blue) + 0.5);
    }
    map.made = true;
}

/* The map called name, its table made; NULL with a message in interp. */
ColourMap *
findMap(Tcl_Interp *interp, const char *name)
{
    for (int k = 0; k < mapCount; k++) {
	if (strcmp(maps[k].name, name) == 0) {
	    if (!maps[k].made) {
		makeTable(maps[k]);
	    }
	    return &maps[k];
	}
    }
    Tcl_Obj *message = Tcl_ObjPrintf("unknown colour map \"%s\": must be", name);
    for (int k = 0; k < mapCount; k++) {
	Tcl_AppendPrintfToObj(message, "%s %s", k == 0 ? "" : (k == mapCount - 1
		? " or" : ","), maps[k].name);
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
    ColourMap *map = findMap(interp, Tcl_GetString(objv[1]));
    if (map == NULL) {
	return TCL_ERROR;
    }
    Tcl_Obj *list = Tcl_NewListObj(0, NULL);
    for (int grey = 0; grey < 256; grey++) {
	Tcl_ListObjAppendElement(NULL, list, Tcl_ObjPrintf("#%02x%02x%02x",
		map->table[grey][0], map->table[grey][1], map->table[grey][2]));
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
    ColourMap *map = findMap(interp, Tcl_GetString(objv[2]));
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
		const unsigned char *colour = map->table[*in];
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
    Tcl_CreateObjCommand(interp, "::frameview::colourPhoto", colourPhotoCommand,
	    NULL, NULL);
}
