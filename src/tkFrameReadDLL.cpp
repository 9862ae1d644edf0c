/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * tkFrameReadDLL.cpp --
 *
 *	The entry point that Tcl's load calls: binds the Tcl and Tk stubs
 *	tables, provides the package frameRead 1.0 and registers its commands.
 */

#include "tkFrameRead.h"

/*
 * Tkframeread_Init --
 *
 *	Results:
 *	    TCL_OK, with "frameRead 1.0" appended to the result; TCL_ERROR with
 *	    the message Tcl left when stubs, Tk or the package are unavailable.
 *
 *	Side effects:
 *	    Sets the process-wide stubs table pointers; creates the commands
 *	    frameRead and imageTranspose in interp.
 */

extern "C" __attribute__((visibility("default"))) int
Tkframeread_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    if (Tcl_PkgRequire(interp, "Tk", "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    /* Tk's functions are reached only through its stubs table (see the build). */
    if (Tk_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    if (Tcl_PkgProvide(interp, "frameRead", "1.0") != TCL_OK) {
	return TCL_ERROR;
    }
    if (createTkCommands(interp) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_AppendResult(interp, "frameRead 1.0", (char *) NULL);
    return TCL_OK;
}
