/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * headerLines.h --
 *
 *	The header panel's lines from the pieces the header walk examines
 *	(headerLines.cpp), for readFrameHeader and the frame store.
 */

#ifndef FRAMEVIEW_HEADER_LINES_H
#define FRAMEVIEW_HEADER_LINES_H

#include <tcl.h>

/*
 * Collects the header pieces that readHeaderPieces examines as the lines
 * of the header panel: without their line ends, and without the bare line
 * end that closes a line longer than one piece. The bytes become the
 * characters of the same codes, as a binary channel reads them. While the
 * lines are those of known (the list a former read gave), no list is
 * built: a header can be megabytes, and is mostly read again unchanged.
 */
struct HeaderLines {
    Tcl_Obj *list;		/* NULL while the lines are known's */
    Tcl_Obj **known;
    int knownCount, count;
    bool lineOpen;		/* the last piece did not end its line */
    Tcl_DString text;		/* scratch: one line as a Tcl string */
};

void	initHeaderLines(HeaderLines *lines);
void	collectHeaderPiece(void *clientData, const char *piece);
Tcl_Obj *	headerLinesList(HeaderLines *lines, Tcl_Obj *knownList);

#endif /* FRAMEVIEW_HEADER_LINES_H */
