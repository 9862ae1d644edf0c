/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overloadSearch.h --
 *
 *	The viewer's search of a frame file for overloaded pixels
 *	(overloadSearch.cpp). No Tk.
 */

#ifndef FRAMEVIEW_OVERLOAD_SEARCH_H
#define FRAMEVIEW_OVERLOAD_SEARCH_H

#include <tcl.h>

void	createOverloadCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_OVERLOAD_SEARCH_H */
