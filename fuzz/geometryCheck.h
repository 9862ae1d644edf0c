/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * geometryCheck.h --
 *
 *	What every reader's geometry must hold to, for the fuzz targets:
 *	distance, wavelength and pixel size above 0 and finite when there,
 *	the fault saying whether one of the values a resolution needs is
 *	missing, and named when it is, and no infinite beam centre or 2-theta.
 */

#ifndef FUZZ_GEOMETRY_CHECK_H
#define FUZZ_GEOMETRY_CHECK_H

#include <cmath>

#include "frameLayout.h"

static inline bool
geometryHoldsTogether(const FrameGeometry &g)
{
    const double needed[] = {g.distance, g.wavelength, g.pixelSize,
	    g.beamColumn, g.beamRow};
    bool complete = true;
    for (int k = 0; k < 5; k++) {
	complete = complete && !std::isnan(needed[k]);
	if (k < 3 && !std::isnan(needed[k]) && !(needed[k] > 0 && std::isfinite(needed[k]))) {
	    return false;
	}
    }
    return complete == (g.fault == GEOMETRY_COMPLETE)
	    && (g.fault == GEOMETRY_COMPLETE || g.faultKey != NULL)
	    && !std::isinf(g.beamColumn) && !std::isinf(g.beamRow)
	    && !std::isinf(g.twoTheta);
}

#endif /* FUZZ_GEOMETRY_CHECK_H */
