/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * layoutInfo.cpp --
 *
 *	The layout of a frame as dict fields, one way for readFrameHeader
 *	and the frame store, so that the viewer's Tcl asks the layout and
 *	never a format's header keys.
 */

#include "layoutInfo.h"

#include <cmath>

namespace {

void
put(Tcl_Obj *dict, const char *key, Tcl_Obj *value)
{
    Tcl_DictObjPut(NULL, dict, Tcl_NewStringObj(key, -1), value);
}

/*
 * The geometry's values that the file gives, under their names; the
 * beam centre in pixels, beamColumn along a row and beamRow down the rows.
 */
Tcl_Obj *
geometryDict(const FrameGeometry &geometry)
{
    const char *const names[] = {"distance", "wavelength", "pixelSize",
	    "beamColumn", "beamRow", "twoTheta"};
    const double values[] = {geometry.distance, geometry.wavelength,
	    geometry.pixelSize, geometry.beamColumn, geometry.beamRow,
	    geometry.twoTheta};
    Tcl_Obj *dict = Tcl_NewDictObj();
    for (int k = 0; k < 6; k++) {
	if (!std::isnan(values[k])) {
	    put(dict, names[k], Tcl_NewDoubleObj(values[k]));
	}
    }
    return dict;
}

/* Why no resolution can be had from the geometry; "" when it can. */
Tcl_Obj *
geometryProblem(const FrameGeometry &geometry)
{
    switch (geometry.fault) {
    case GEOMETRY_MISSING:
	return Tcl_ObjPrintf("the header has no %s", geometry.faultKey);
    case GEOMETRY_NOT_A_NUMBER:
	return Tcl_ObjPrintf("the header's %s is not a number", geometry.faultKey);
    case GEOMETRY_NOT_POSITIVE:
	return Tcl_ObjPrintf("the header's %s is not above 0", geometry.faultKey);
    case GEOMETRY_NOT_SQUARE:
	return Tcl_ObjPrintf("the header's %s gives pixels that are not square",
		geometry.faultKey);
    case GEOMETRY_COMPLETE:
	break;
    }
    return Tcl_NewObj();
}

} // namespace

/*
 * putLayoutInfo --
 *
 *	Puts the layout into dict: width, height, headerBytes, bigEndian,
 *	pixelType (uint16, int32 or uint32), pixelOffset (-1: decoded),
 *	saturation, masked, frames, geometry (a dict of those of distance,
 *	wavelength, pixelSize, beamColumn, beamRow and twoTheta the file
 *	gives) and geometryProblem (why the rings and the resolution cannot
 *	be had, "" when they can).
 */

void
putLayoutInfo(Tcl_Obj *dict, const FrameLayout &layout)
{
    put(dict, "width", Tcl_NewIntObj(layout.width));
    put(dict, "height", Tcl_NewIntObj(layout.height));
    put(dict, "headerBytes", Tcl_NewIntObj(layout.headerBytes));
    put(dict, "bigEndian", Tcl_NewBooleanObj(layout.bigEndian));
    put(dict, "pixelType", Tcl_NewStringObj(pixelTypeName(layout.pixelType), -1));
    put(dict, "pixelOffset", Tcl_NewWideIntObj(layout.pixelOffset));
    put(dict, "saturation", Tcl_NewWideIntObj(layout.saturation));
    put(dict, "masked", Tcl_NewBooleanObj(layout.masked));
    put(dict, "frames", Tcl_NewIntObj(layout.frames));
    put(dict, "geometry", geometryDict(layout.geometry));
    put(dict, "geometryProblem", geometryProblem(layout.geometry));
}
