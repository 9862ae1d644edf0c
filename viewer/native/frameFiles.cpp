/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameFiles.cpp --
 *
 *	The errors and arguments of the commands that read frame files by
 *	path (fileReading.cpp, overloadSearch.cpp).
 */

#include "frameFiles.h"

#include <cerrno>

/* A failed decoding of fileName, worded as frameRead words it. */
int
frameError(Tcl_Interp *interp, FrameStatus status, const char *fileName)
{
    FrameDetail detail = FrameDetail();
    detail.errorNumber = errno;
    setFrameError(interp, status, fileName, detail);
    return TCL_ERROR;
}

/* Integer arguments objv[first...], each at least its minimum. */
int
getIntArguments(Tcl_Interp *interp, Tcl_Obj *const objv[], int first,
    int count, const int *minimums, const char *const *names, int *values)
{
    for (int k = 0; k < count; k++) {
	if (Tcl_GetIntFromObj(interp, objv[first + k], &values[k]) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (values[k] < minimums[k]) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s must be %d or more, not %d",
		    names[k], minimums[k], values[k]));
	    Tcl_SetErrorCode(interp, "FRAMEVIEW", "READ", "ARGUMENT", (char *) NULL);
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}
