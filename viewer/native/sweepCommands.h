/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * sweepCommands.h --
 *
 *	::frameview::sweep, the figures of a sweep's frames worked out in the
 *	background (sweepCommands.cpp).
 */

#ifndef FRAMEVIEW_SWEEP_COMMANDS_H
#define FRAMEVIEW_SWEEP_COMMANDS_H

#include <tcl.h>

void	createSweepCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_SWEEP_COMMANDS_H */
