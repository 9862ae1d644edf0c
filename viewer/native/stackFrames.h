/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * stackFrames.h --
 *
 *	The viewer's stacked frames: several frames of a series summed, or
 *	their maximum taken, pixel by pixel, into one frame file.
 */

#ifndef STACK_FRAMES_H
#define STACK_FRAMES_H

#include <tcl.h>

void		createStackCommands(Tcl_Interp *interp);

#endif /* STACK_FRAMES_H */
