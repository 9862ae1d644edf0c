/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * fileReading.h --
 *
 *	The viewer's commands that read a frame file by path: its header,
 *	stored intensities and read-ahead (fileReading.cpp). No Tk.
 */

#ifndef FRAMEVIEW_FILE_READING_H
#define FRAMEVIEW_FILE_READING_H

#include <tcl.h>

void	createFileReadingCommands(Tcl_Interp *interp);

#endif /* FRAMEVIEW_FILE_READING_H */
