/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * storeCommands.h --
 *
 *	The frame store's commands (storeCommands.cpp, no Tk) and its view
 *	drawn into a photo (storeView.cpp).
 */

#ifndef FRAMEVIEW_STORE_COMMANDS_H
#define FRAMEVIEW_STORE_COMMANDS_H

#include <tcl.h>

#include "frameStore.h"

void		createStoreCommands(Tcl_Interp *interp);
StoredFrame *	findStoredFrame(Tcl_Interp *interp, Tcl_Obj *key);
void		createStoreViewCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_STORE_COMMANDS_H */
