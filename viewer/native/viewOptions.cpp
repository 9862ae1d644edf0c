/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * viewOptions.cpp --
 *
 *	The options of a view drawn from a frame in the store, read from a
 *	command's arguments into a ViewRequest: one reading for the view put
 *	into a photo and for the PNG of the frame. Tcl only, no Tk.
 */

#include "viewOptions.h"

#include "colourArgument.h"

#include <cstdio>
#include <cstring>

#include "colourTables.h"

/* An error of a view's command, with its code under FRAMEVIEW VIEW. */
int
viewError(Tcl_Interp *interp, const char *code, Tcl_Obj *message)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "VIEW", code, (char *) NULL);
    return TCL_ERROR;
}

namespace {

/* A colour #rrggbb into its three bytes. */
int
getColour(Tcl_Interp *interp, Tcl_Obj *obj, unsigned char rgb[3])
{
    if (colourArgument(interp, obj, rgb) != TCL_OK) {
	return viewError(interp, "COLOUR", Tcl_GetObjResult(interp));
    }
    return TCL_OK;
}

} // namespace

/*
 * The colour of masked pixels when -masked is not given: a mid blue-grey
 * that no colour map has (the greys have no hue, heat no blue, and
 * viridis's blues are darker and greener).
 */
const unsigned char DEFAULT_MASKED_COLOUR[3] = {0x80, 0x90, 0xa0};

/*
 * The options of a view after its region, into request: -shrink,
 * -magnify, -transpose, -window, -colours, -overloads and -masked, each
 * with its value; 1:1, the automatic window, frameRead's grey and the
 * default mask colour when not given.
 */
int
getViewOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
    ViewRequest *request, StoredFrame *frame)
{
    static const char *const options[] = {"-shrink", "-magnify", "-transpose",
	    "-window", "-colours", "-overloads", "-masked", NULL};
    enum { SHRINK, MAGNIFY, TRANSPOSE, WINDOW, COLOURS, OVERLOADS, MASKED };
    request->shrink = 1;
    request->magnify = 1;
    request->colours = colourTable("inverted");
    request->min = 0;
    request->max = frame->autoMax;
    memcpy(request->maskedColour, DEFAULT_MASKED_COLOUR, 3);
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
	case MASKED:
	    if (getColour(interp, value, request->maskedColour) != TCL_OK) {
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
