/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * adscReaderTest.cpp --
 *
 *	The ADSC reader's layout, read from a stream and from bytes in
 *	memory alike: the geometry present, missing and unusable (the value
 *	NaN, the first fault named), a key's last line counting, the
 *	saturation level, the byte order, and the fixed facts of the format;
 *	the walk's and the check's failures; and the table of formats taking
 *	an ADSC header by its first bytes and nothing else.
 */

#include <gtest/gtest.h>

#include "adscReader.h"
#include "frameFormats.h"
#include "layoutReading.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* An ADSC header of 512 bytes: SIZE1=4, SIZE2=3 and the lines given. */
std::string
adscHeader(const std::string &lines, const char *start = "{\n")
{
    std::string text = std::string(start) + "HEADER_BYTES=  512;\nSIZE1=4;\nSIZE2=3;\n"
	    + lines + "}\n";
    text.resize(512, ' ');
    return text;
}

/* The layout of bytes through both of the ADSC reader's ways. */
FrameLayout
readBoth(const std::string &bytes, FrameStatus *statusPtr,
    FrameDetail *detailPtr = NULL, std::string *piecesPtr = NULL)
{
    return readBothWays(readAdscLayout, readAdscLayoutMemory, bytes, statusPtr,
	    detailPtr, piecesPtr);
}

const std::string complete = "DISTANCE=100;\nWAVELENGTH=1.0;\nPIXEL_SIZE=0.1;\n"
	"BEAM_CENTER_X=2.5;\nBEAM_CENTER_Y=3.5;\n";

struct GeometryCase {
    std::string lines;
    double distance, wavelength, pixelSize, beamColumn, beamRow, twoTheta;
    GeometryFault fault;
    const char *faultKey;
};

TEST(AdscLayout, GeometryFromTheHeaderKeys)
{
    const double none = NAN;
    const GeometryCase cases[] = {
	/* BEAM_CENTER_Y runs along a row: the column; X down the rows. */
	{"DISTANCE=100;\nWAVELENGTH=1.0;\nPIXEL_SIZE=0.1;\nBEAM_CENTER_X=2.5;\n"
	    "BEAM_CENTER_Y=3.5;\nTWOTHETA=-5;\n",
	    100, 1, 0.1, 35, 25, -5, GEOMETRY_COMPLETE, NULL},
	{"", none, none, none, none, none, none, GEOMETRY_MISSING, "DISTANCE"},
	/* White space, a whole number with a leading zero, the forms of a decimal. */
	{" DISTANCE = 099 ;\nWAVELENGTH=.5;\nPIXEL_SIZE=2.;\nBEAM_CENTER_X=+1e1;\n"
	    "BEAM_CENTER_Y=-3E-1;\n",
	    99, 0.5, 2, -0.15, 5, none, GEOMETRY_COMPLETE, NULL},
	/* Latin-1's spaces around a number are white space too. */
	{"DISTANCE=\xa0" "100\x85;\nWAVELENGTH=1;\nPIXEL_SIZE=1;\nBEAM_CENTER_X=1;\n"
	    "BEAM_CENTER_Y=2;\n",
	    100, 1, 1, 2, 1, none, GEOMETRY_COMPLETE, NULL},
	{"DISTANCE=0;\n" + complete.substr(14), none, 1, 0.1, 35, 25, none,
	    GEOMETRY_NOT_POSITIVE, "DISTANCE"},
	{complete + "WAVELENGTH=nan;\n", 100, none, 0.1, 35, 25, none,
	    GEOMETRY_NOT_A_NUMBER, "WAVELENGTH"},
	/* No beam centre in pixels without a pixel size. */
	{complete + "PIXEL_SIZE=0x2;\n", 100, 1, none, none, none, none,
	    GEOMETRY_NOT_A_NUMBER, "PIXEL_SIZE"},
	{complete + "PIXEL_SIZE=-0.1;\n", 100, 1, none, none, none, none,
	    GEOMETRY_NOT_POSITIVE, "PIXEL_SIZE"},
	{complete + "BEAM_CENTER_X=1e999;\n", 100, 1, 0.1, 35, none, none,
	    GEOMETRY_NOT_A_NUMBER, "BEAM_CENTER_X"},
	{complete + "BEAM_CENTER_Y=-inf;\n", 100, 1, 0.1, none, 25, none,
	    GEOMETRY_NOT_A_NUMBER, "BEAM_CENTER_Y"},
	{complete.substr(0, complete.find("BEAM_CENTER_Y")),
	    100, 1, 0.1, none, 25, none, GEOMETRY_MISSING, "BEAM_CENTER_Y"},
	/* A key's last line counts, a usable value or not. */
	{complete + "DISTANCE=abc;\n", none, 1, 0.1, 35, 25, none,
	    GEOMETRY_NOT_A_NUMBER, "DISTANCE"},
	{"DISTANCE=abc;\n" + complete + "TWOTHETA=1;\nTWOTHETA=;\n",
	    100, 1, 0.1, 35, 25, none, GEOMETRY_COMPLETE, NULL},
	/* Not the keys: another key that starts alike, a line without "=". */
	{"DISTANCE_2=100;\nDISTANCE 100;\n", none, none, none, none, none, none,
	    GEOMETRY_MISSING, "DISTANCE"},
    };
    for (const GeometryCase &c : cases) {
	FrameStatus status;
	FrameLayout layout = readBoth(adscHeader(c.lines), &status);
	ASSERT_EQ(status, FRAME_OK) << c.lines;
	expectGeometry(layout.geometry, FrameGeometry{c.distance, c.wavelength,
		c.pixelSize, c.beamColumn, c.beamRow, c.twoTheta, c.fault,
		c.faultKey}, c.lines);
    }
}

TEST(AdscLayout, SaturationIsAWholeNumberFrom1To65535Else65535)
{
    const struct {
	const char *lines;
	uint32_t saturation;
    } cases[] = {
	{"", 65535},
	{"CCD_IMAGE_SATURATION=30000;\n", 30000},
	{"CCD_IMAGE_SATURATION = 00042 ;\n", 42},
	{"CCD_IMAGE_SATURATION=65535;\n", 65535},
	{"CCD_IMAGE_SATURATION=1;\n", 1},
	{"CCD_IMAGE_SATURATION=0;\n", 65535},
	{"CCD_IMAGE_SATURATION=65536;\n", 65535},
	{"CCD_IMAGE_SATURATION=1.5;\n", 65535},
	{"CCD_IMAGE_SATURATION=-5;\n", 65535},
	{"CCD_IMAGE_SATURATION=9000;\nCCD_IMAGE_SATURATION=00042;\n", 42},
	{"CCD_IMAGE_SATURATION=9000;\nCCD_IMAGE_SATURATION=x;\n", 65535},
    };
    for (const auto &c : cases) {
	FrameStatus status;
	FrameLayout layout = readBoth(adscHeader(c.lines), &status);
	ASSERT_EQ(status, FRAME_OK) << c.lines;
	EXPECT_EQ(layout.saturation, c.saturation) << c.lines;
    }
}

TEST(AdscLayout, ShapeByteOrderAndTheFormatsFixedFacts)
{
    const struct {
	const char *lines;
	bool bigEndian;
    } cases[] = {
	{"", false},
	{"BYTE_ORDER=big_endian;\n", true},
	{"BYTE_ORDER=little_endian;\n", false},
	{"BYTE_ORDER=big_endian;\nBYTE_ORDER=little_endian;\n", false},
	{"BYTE_ORDER=big_endian_not;\n", false},
    };
    for (const auto &c : cases) {
	FrameStatus status;
	std::string pieces;
	std::string bytes = adscHeader(c.lines);
	FrameLayout layout = readBoth(bytes, &status, NULL, &pieces);
	ASSERT_EQ(status, FRAME_OK) << c.lines;
	EXPECT_EQ(layout.bigEndian, c.bigEndian) << c.lines;
	EXPECT_EQ(layout.width, 4);
	EXPECT_EQ(layout.height, 3);
	EXPECT_EQ(layout.headerBytes, 512);
	EXPECT_EQ(layout.pixelOffset, 512);
	EXPECT_EQ(layout.pixelType, PIXEL_UINT16);
	EXPECT_EQ(layout.frames, 1);
	EXPECT_FALSE(layout.masked);
	EXPECT_EQ(layoutFrameBytes(layout), 512 + 2 * 4 * 3);
	/* The caller sees the header's text up to its end line. */
	EXPECT_EQ(pieces, bytes.substr(0, bytes.find("}\n")));
    }
    /* An odd header length: the pixels start at the even byte below it. */
    FrameStatus status;
    std::string odd = "{\nHEADER_BYTES=  511;\nSIZE1=1;\nSIZE2=1;\n}\n";
    EXPECT_EQ(readBoth(odd, &status).pixelOffset, 510);
}

TEST(AdscLayout, FailsAsFrameReadsHeaderWalkAndCheck)
{
    FrameStatus status;
    FrameDetail detail;
    readBoth("{\nHEADER_BYTES=  512;\nSIZE1=4;\n", &status, &detail);
    EXPECT_EQ(status, FRAME_NO_END_OF_HEADER);
    readBoth("{\nSIZE1=4;\nSIZE2=3;\n}\n", &status);
    EXPECT_EQ(status, FRAME_NO_HEADER_BYTES);
    readBoth("", &status);
    EXPECT_EQ(status, FRAME_NO_END_OF_HEADER);
    /* A negative value is named; the layout is filled all the same. */
    FrameLayout layout = readBoth("{\nHEADER_BYTES=  512;\nSIZE1=-4;\nSIZE2=3;\n}\n",
	    &status, &detail);
    EXPECT_EQ(status, FRAME_NEGATIVE_VALUE);
    EXPECT_STREQ(detail.key, "SIZE1");
    EXPECT_EQ(detail.value, -4);
    EXPECT_EQ(layout.width, -4);
    EXPECT_EQ(layout.frames, 1);
}

TEST(FrameFormats, AnAdscHeaderIsMatchedByItsFirstBytesAndNothingElse)
{
    const struct {
	std::string bytes;
	const char *format;
    } cases[] = {
	{adscHeader(""), "ADSC"},
	{adscHeader("", "{\r\n"), "ADSC"},
	{"{\nHEADER_BYTES", "ADSC"},
	{"{\nHEADER_BYTE", NULL},
	{"{\nSIZE1=4;\nHEADER_BYTES=  512;\n", NULL},
	{" {\nHEADER_BYTES=  512;\n", NULL},
	{"{\n\nHEADER_BYTES=  512;\n", NULL},
	{"{\rHEADER_BYTES=  512;\n", NULL},
	{"###CBF: VERSION 1.5\r\n", "CBF"},
	{std::string("\x89HDF\r\n\x1a\n", 8), NULL},
	{"{", NULL},
	{"", NULL},
    };
    for (const auto &c : cases) {
	const FrameFormat *format = findFrameFormat(
		(const unsigned char *) c.bytes.data(), c.bytes.size());
	if (c.format == NULL) {
	    EXPECT_EQ(format, nullptr) << c.bytes;
	} else {
	    ASSERT_NE(format, nullptr) << c.bytes;
	    EXPECT_STREQ(format->name, c.format);
	    if (strcmp(c.format, "ADSC") == 0) {
		EXPECT_EQ(format->read, readAdscLayout);
		EXPECT_EQ(format->readMemory, readAdscLayoutMemory);
		EXPECT_EQ(format->decodeMemory, nullptr);
	    }
	}
    }
}

} // namespace
