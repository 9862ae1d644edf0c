/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * layoutReading.h --
 *
 *	What the tests of the formats' readers share: a reader's two ways of
 *	reading a layout (from a stream and from bytes in memory), which
 *	must agree in every field, the status, the detail's key and the
 *	header's pieces; and values and geometries compared with NaN
 *	standing for none.
 */

#ifndef LAYOUT_READING_H
#define LAYOUT_READING_H

#include <gtest/gtest.h>

#include "frameFormats.h"

#include <cmath>
#include <cstdio>
#include <string>

/* Collects the pieces the caller is given. */
inline void
appendPiece(void *clientData, const char *piece)
{
    *(std::string *) clientData += piece;
}

/* Whether two doubles are the same value, NaN the same as NaN. */
inline bool
sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

inline void
expectSameLayout(const FrameLayout &a, const FrameLayout &b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.pixelType, b.pixelType);
    EXPECT_EQ(a.bigEndian, b.bigEndian);
    EXPECT_EQ(a.headerBytes, b.headerBytes);
    EXPECT_EQ(a.pixelOffset, b.pixelOffset);
    EXPECT_EQ(a.saturation, b.saturation);
    EXPECT_EQ(a.masked, b.masked);
    EXPECT_EQ(a.frames, b.frames);
    const FrameGeometry &g = a.geometry, &h = b.geometry;
    EXPECT_TRUE(sameValue(g.distance, h.distance) && sameValue(g.wavelength, h.wavelength)
	    && sameValue(g.pixelSize, h.pixelSize) && sameValue(g.beamColumn, h.beamColumn)
	    && sameValue(g.beamRow, h.beamRow) && sameValue(g.twoTheta, h.twoTheta));
    EXPECT_EQ(g.fault, h.fault);
    EXPECT_EQ(g.faultKey, h.faultKey);
}

/*
 * The layout of bytes through both of a reader's ways, readStream and
 * readMemory, which must agree; the status of both in *statusPtr, the
 * detail and the header's pieces in *detailPtr and *piecesPtr when they
 * are not NULL.
 */
inline FrameLayout
readBothWays(FrameReadProc *readStream, FrameReadMemoryProc *readMemory,
    const std::string &bytes, FrameStatus *statusPtr, FrameDetail *detailPtr,
    std::string *piecesPtr)
{
    FrameLayout fromStream = FrameLayout(), fromMemory = FrameLayout();
    FrameDetail streamDetail = FrameDetail(), memoryDetail = FrameDetail();
    std::string streamPieces, memoryPieces;
    FILE *stream = fmemopen((void *) bytes.data(), bytes.size(), "rb");
    EXPECT_NE(stream, nullptr);
    FrameStatus streamStatus = readStream(stream, &fromStream, appendPiece,
	    &streamPieces, &streamDetail);
    fclose(stream);
    FrameStatus memoryStatus = readMemory(bytes.data(), bytes.size(),
	    &fromMemory, appendPiece, &memoryPieces, &memoryDetail);
    EXPECT_EQ(streamStatus, memoryStatus);
    expectSameLayout(fromStream, fromMemory);
    EXPECT_EQ(streamPieces, memoryPieces);
    EXPECT_EQ(streamDetail.key, memoryDetail.key);
    *statusPtr = memoryStatus;
    if (detailPtr != NULL) {
	*detailPtr = memoryDetail;
    }
    if (piecesPtr != NULL) {
	*piecesPtr = memoryPieces;
    }
    return fromMemory;
}

/* got is expected, or NaN where expected is NaN; what names it. */
inline void
expectValue(double got, double expected, const std::string &what)
{
    if (std::isnan(expected)) {
	EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    } else {
	EXPECT_DOUBLE_EQ(got, expected) << what;
    }
}

/* The geometry got is the one expected, value for value; what names it. */
inline void
expectGeometry(const FrameGeometry &got, const FrameGeometry &expected,
    const std::string &what)
{
    expectValue(got.distance, expected.distance, what + ": distance");
    expectValue(got.wavelength, expected.wavelength, what + ": wavelength");
    expectValue(got.pixelSize, expected.pixelSize, what + ": pixel size");
    expectValue(got.beamColumn, expected.beamColumn, what + ": beam column");
    expectValue(got.beamRow, expected.beamRow, what + ": beam row");
    expectValue(got.twoTheta, expected.twoTheta, what + ": two-theta");
    EXPECT_EQ(got.fault, expected.fault) << what;
    EXPECT_STREQ(got.faultKey, expected.faultKey) << what;
}

#endif /* LAYOUT_READING_H */
