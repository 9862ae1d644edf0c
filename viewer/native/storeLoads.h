/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * storeLoads.h --
 *
 *	Loads of the frame store with Tcl's words for their failures
 *	(storeLoads.cpp): the store's commands, and the commands of other
 *	packages that read frames through the store (readDetectorFrame),
 *	open and load a frame file this way.
 */

#ifndef FRAMEVIEW_STORE_LOADS_H
#define FRAMEVIEW_STORE_LOADS_H

#include <sys/stat.h>

#include <tcl.h>

#include "frameStore.h"

int		frameErrorOf(Tcl_Interp *interp, FrameStatus status, Tcl_Obj *path);
void		setLoadError(Tcl_Interp *interp, const char *name,
		    const LoadFailure &failure);
bool		startsAsHdf5(FILE *file);
int		openFrameArgument(Tcl_Interp *interp, Tcl_Obj *path,
		    const char **namePtr, FILE **filePtr, struct stat *info);
int		openSource(Tcl_Interp *interp, Tcl_Obj *path, int frame,
		    FrameSource *source, Tcl_Obj **signaturePtr);
void		closeSource(FrameSource *source);
LoadJob *	openLoad(Tcl_Interp *interp, Tcl_Obj *path, int frame,
		    Tcl_Obj **signaturePtr);
StoredFrame *	loadStoredFrame(Tcl_Interp *interp, Tcl_Obj *path, int frame,
		    Tcl_Obj **signaturePtr);

#endif /* FRAMEVIEW_STORE_LOADS_H */
