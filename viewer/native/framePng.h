/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * framePng.h --
 *
 *	The PNG of a frame in the store (framePng.cpp), no Tk.
 */

#ifndef FRAMEVIEW_FRAME_PNG_H
#define FRAMEVIEW_FRAME_PNG_H

#include <tcl.h>

void	createFramePngCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_FRAME_PNG_H */
