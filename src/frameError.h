/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameError.h --
 *
 *	The messages and error codes that the command layers (frameRead's
 *	and the viewer's) leave for a failed decoding.
 */

#ifndef FRAME_ERROR_H
#define FRAME_ERROR_H

#include <tcl.h>

#include "decodeFrame.h"

void		setFrameError(Tcl_Interp *interp, FrameStatus status,
		    const char *fileName, const FrameDetail &detail);

#endif /* FRAME_ERROR_H */
