/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overlayPaint.h --
 *
 *	Lines, boxes and hollow squares painted into a buffer of RGBA pixels
 *	(overlayPaint.cpp): what lies over the frame on screen (rings, the
 *	beam's cross, the profile line, spots, overload marks) drawn without
 *	a display. No Tcl or Tk.
 */

#ifndef FRAMEVIEW_OVERLAY_PAINT_H
#define FRAMEVIEW_OVERLAY_PAINT_H

/* Four bytes a pixel (red, green, blue, alpha), rows packed. */
struct RgbaImage {
    unsigned char *pixels;
    int width, height;
};

void	paintRectangle(RgbaImage &image, int x0, int y0, int x1, int y1,
	    const unsigned char colour[3]);
void	paintFrameSquare(RgbaImage &image, int x0, int y0, int x1, int y1,
	    int thickness, const unsigned char colour[3]);
void	paintPolyline(RgbaImage &image, const double *points, int count,
	    double width, const unsigned char colour[3]);

#endif /* FRAMEVIEW_OVERLAY_PAINT_H */
