/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameLayout.h --
 *
 *	A frame's layout as its format's reader finds it in the file: the
 *	shape and type of its pixels, where they lie, the level at which a
 *	pixel is overloaded, and the detector geometry. A reader fills one
 *	(adscReader.cpp, the table in frameFormats.cpp); everything past the
 *	reader asks the layout, never the format's own header keys.
 */

#ifndef FRAME_LAYOUT_H
#define FRAME_LAYOUT_H

#include <cstdint>

enum PixelType {
    PIXEL_UINT16,		/* ADSC */
    PIXEL_INT32,
    PIXEL_UINT32
};

/* Why the values a resolution needs are not all in the geometry. */
enum GeometryFault {
    GEOMETRY_COMPLETE,
    GEOMETRY_MISSING,		/* the format's key is not there */
    GEOMETRY_NOT_A_NUMBER,	/* not a finite decimal number */
    GEOMETRY_NOT_POSITIVE,	/* 0 or below, where only more makes sense */
    GEOMETRY_NOT_SQUARE		/* pixels of two sizes (CBF's Pixel_size) */
};

/*
 * The detector geometry; a value the file does not give, or gives as
 * something unusable, is NaN. The beam centre is in pixels from the outer
 * corner of the first stored pixel (pixel k spans k to k + 1): beamColumn
 * along a row, beamRow down the rows, whatever axes the format names.
 */
struct FrameGeometry {
    double distance;		/* mm, sample to detector, above 0 */
    double wavelength;		/* angstrom, above 0 */
    double pixelSize;		/* mm, of a square pixel, above 0 */
    double beamColumn, beamRow;	/* pixels */
    double twoTheta;		/* degrees the detector is swung out */
    GeometryFault fault;	/* of the first of distance, wavelength,
				 * pixel size and beam centre that is NaN */
    const char *faultKey;	/* the format's name for that value */
};

struct FrameLayout {
    int width, height;		/* pixels along a row, rows */
    PixelType pixelType;
    bool bigEndian;		/* most significant byte first in the file */
    int headerBytes;		/* the header's length as the file states it */
    int64_t pixelOffset;	/* of the first pixel; -1: a decoder gives them */
    uint32_t saturation;	/* a pixel at or above it is overloaded */
    bool masked;		/* a mask of bad pixels comes with the frame */
    int frames;			/* in the file */
    FrameGeometry geometry;
};

/* Bytes of one pixel of type as stored. */
inline int
pixelTypeBytes(PixelType type)
{
    return type == PIXEL_UINT16 ? 2 : 4;
}

/* The name of a pixel type, as the viewer's commands give it. */
inline const char *
pixelTypeName(PixelType type)
{
    return type == PIXEL_UINT16 ? "uint16" : type == PIXEL_INT32 ? "int32"
	    : "uint32";
}

/* Bytes of the file through the last pixel of its first frame. */
inline int64_t
layoutFrameBytes(const FrameLayout &layout)
{
    return layout.pixelOffset + (int64_t) pixelTypeBytes(layout.pixelType)
	    * layout.width * layout.height;
}

#endif /* FRAME_LAYOUT_H */
