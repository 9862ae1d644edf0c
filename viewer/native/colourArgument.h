/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * colourArgument.h --
 *
 *	A colour #rrggbb given to a native command (colourArgument.cpp).
 */

#ifndef FRAMEVIEW_COLOUR_ARGUMENT_H
#define FRAMEVIEW_COLOUR_ARGUMENT_H

#include <tcl.h>

int		colourArgument(Tcl_Interp *interp, Tcl_Obj *obj,
		    unsigned char rgb[3]);

#endif /* FRAMEVIEW_COLOUR_ARGUMENT_H */
