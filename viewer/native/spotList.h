/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * spotList.h --
 *
 *	The viewer's spot lists, XDS's SPOT.XDS, read and kept by image
 *	(spotList.cpp).
 */

#ifndef FRAMEVIEW_SPOT_LIST_H
#define FRAMEVIEW_SPOT_LIST_H

#include <tcl.h>

void		createSpotListCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_SPOT_LIST_H */
