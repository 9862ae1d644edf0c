/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * colourMaps.h --
 *
 *	The viewer's colour maps (colourMaps.cpp): a grey photo shown through
 *	a table of 256 colours.
 */

#ifndef COLOUR_MAPS_H
#define COLOUR_MAPS_H

#include <tcl.h>

void	createColourMapCommands(Tcl_Interp *interp);
void	createColourPhotoCommands(Tcl_Interp *interp);

#endif /* COLOUR_MAPS_H */
