/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * tkFrameRead.h --
 *
 *	The package's command layer as its entry point sees it: the
 *	registration of frameRead and imageTranspose. The decoding it calls
 *	is declared in frameFile.h, scaleData.h and decodeFrame.h, the photo
 *	block in photoBlock.h.
 */

#ifndef TK_FRAME_READ_H
#define TK_FRAME_READ_H

#include <tcl.h>
#include <tk.h>

int		createTkCommands(Tcl_Interp *interp);

#endif /* TK_FRAME_READ_H */
