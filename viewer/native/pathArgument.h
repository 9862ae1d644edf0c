/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * pathArgument.h --
 *
 *	A file name given to a native command, checked before any C call
 *	takes it (pathArgument.cpp).
 */

#ifndef FRAMEVIEW_PATH_ARGUMENT_H
#define FRAMEVIEW_PATH_ARGUMENT_H

#include <tcl.h>

const char *	pathArgument(Tcl_Interp *interp, Tcl_Obj *name);
bool		nativePathArgument(Tcl_Interp *interp, Tcl_Obj *name,
		    Tcl_DString *nativePtr);
bool		onePathArgument(Tcl_Interp *interp, int objc,
		    Tcl_Obj *const objv[], Tcl_DString *nativePtr);

#endif /* FRAMEVIEW_PATH_ARGUMENT_H */
