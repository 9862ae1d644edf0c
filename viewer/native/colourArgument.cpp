/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * colourArgument.cpp --
 *
 *	Colours given to the native commands as #rrggbb, the form Tk's own
 *	colour names come to by winfo rgb, written the same way by every
 *	command; each command gives the failure its own error code.
 */

#include "colourArgument.h"

#include <cstdio>
#include <cstring>

/*
 * colourArgument --
 *
 *	The colour #rrggbb that obj holds, into rgb; TCL_ERROR with the
 *	message naming what was given instead, rgb left as it was, for the
 *	caller to add its error code.
 */
int
colourArgument(Tcl_Interp *interp, Tcl_Obj *obj, unsigned char rgb[3])
{
    const char *colour = Tcl_GetString(obj);
    unsigned int red, green, blue;
    char rest;
    if (strlen(colour) != 7 || sscanf(colour, "#%2x%2x%2x%c", &red, &green,
	    &blue, &rest) != 3) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"a colour must be #rrggbb, not \"%s\"", colour));
	return TCL_ERROR;
    }
    rgb[0] = (unsigned char) red;
    rgb[1] = (unsigned char) green;
    rgb[2] = (unsigned char) blue;
    return TCL_OK;
}
