/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overlayPaint.cpp --
 *
 *	Painting into a buffer of RGBA pixels, clipped to it. A line is
 *	walked in half-pixel steps with a square pen of about its width, as
 *	the canvas's lines look at the sizes the viewer draws them; every
 *	pixel painted is opaque.
 */

#include "overlayPaint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

inline void
setPixel(RgbaImage &image, int x, int y, const unsigned char colour[3])
{
    unsigned char *pixel = image.pixels + 4 * ((int64_t) y * image.width + x);
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
    pixel[3] = 255;
}

/* A coordinate as a whole pixel, held far enough out not to overflow. */
inline int
pixelAt(double v)
{
    return (int) std::floor(std::max(-1e8, std::min(1e8, v)));
}

} // namespace

/* Fills the pixels from x0, y0 up to (not including) x1, y1. */
void
paintRectangle(RgbaImage &image, int x0, int y0, int x1, int y1,
    const unsigned char colour[3])
{
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(image.width, x1);
    y1 = std::min(image.height, y1);
    for (int y = y0; y < y1; y++) {
	for (int x = x0; x < x1; x++) {
	    setPixel(image, x, y, colour);
	}
    }
}

/*
 * A hollow square: the band thickness pixels wide just inside the
 * rectangle from x0, y0 up to x1, y1.
 */
void
paintFrameSquare(RgbaImage &image, int x0, int y0, int x1, int y1,
    int thickness, const unsigned char colour[3])
{
    paintRectangle(image, x0, y0, x1, y0 + thickness, colour);
    paintRectangle(image, x0, y1 - thickness, x1, y1, colour);
    paintRectangle(image, x0, y0 + thickness, x0 + thickness, y1 - thickness, colour);
    paintRectangle(image, x1 - thickness, y0 + thickness, x1, y1 - thickness, colour);
}

/*
 * The line through count points (x y pairs) about width pixels wide: a
 * pen of round(width) pixels square, centred on each half-pixel step.
 */
void
paintPolyline(RgbaImage &image, const double *points, int count, double width,
    const unsigned char colour[3])
{
    int size = std::max(1, (int) std::lround(std::min(width, 1000.0)));
    int low = -((size - 1) / 2);
    for (int k = 1; k < count; k++) {
	double x0 = points[2 * k - 2], y0 = points[2 * k - 1];
	double x1 = points[2 * k], y1 = points[2 * k + 1];
	/* Only the part that can reach the image is walked. */
	double margin = size + 1.0;
	if (std::max(x0, x1) < -margin || std::min(x0, x1) > image.width + margin
		|| std::max(y0, y1) < -margin || std::min(y0, y1) > image.height + margin) {
	    continue;
	}
	double length = std::hypot(x1 - x0, y1 - y0);
	int64_t steps = std::max<int64_t>(1, (int64_t) std::ceil(std::min(2 * length, 1e7)));
	for (int64_t step = 0; step <= steps; step++) {
	    double t = (double) step / (double) steps;
	    int x = pixelAt(x0 + (x1 - x0) * t) + low;
	    int y = pixelAt(y0 + (y1 - y0) * t) + low;
	    paintRectangle(image, x, y, x + size, y + size, colour);
	}
    }
}
