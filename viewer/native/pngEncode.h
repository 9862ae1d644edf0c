/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * pngEncode.h --
 *
 *	A picture in memory encoded as PNG bytes in memory (pngEncode.cpp,
 *	through libpng). No Tcl or Tk: the batch modes write the frame's
 *	PNG without a display.
 */

#ifndef FRAMEVIEW_PNG_ENCODE_H
#define FRAMEVIEW_PNG_ENCODE_H

#include <cstddef>

/* PNG bytes, malloc'd; free them with freePngBytes. */
struct PngBytes {
    unsigned char *data;
    size_t length, room;
};

bool	encodePng(const unsigned char *rgba, int width, int height,
	    PngBytes *png);
void	freePngBytes(PngBytes *png);

#endif /* FRAMEVIEW_PNG_ENCODE_H */
