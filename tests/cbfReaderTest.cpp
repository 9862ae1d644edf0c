/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfReaderTest.cpp --
 *
 *	The CBF reader: the byte-offset decoding (differences of one, two,
 *	four and eight bytes, escapes on either side of the sixteen-byte
 *	steps of the vector path, the mask from -1 and other negative
 *	values, both decoders agreeing on random streams), the streams that
 *	fail and how; the layout from the '#' lines and the MIME lines, read
 *	from a stream and from memory alike, the headers that fail; the
 *	whole frame decoded from its file's bytes; the first bytes taken as
 *	a CBF; and the messages of the failures.
 */

#include <gtest/gtest.h>
#include <tcl.h>

#include "cbfReader.h"
#include "frameError.h"
#include "frameFormats.h"
#include "frameMask.h"
#include "layoutReading.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

/* Appends value's low bytes bytes, least significant first. */
void
appendLittle(std::string *out, int64_t value, int bytes)
{
    for (int k = 0; k < bytes; k++) {
	out->push_back((char) (((uint64_t) value >> (8 * k)) & 0xff));
    }
}

/* The byte-offset stream of values, each difference in the fewest bytes. */
std::string
byteOffset(const std::vector<int64_t> &values)
{
    std::string out;
    int64_t base = 0;
    for (int64_t value : values) {
	int64_t delta = value - base;
	base = value;
	if (delta > -128 && delta <= 127) {
	    appendLittle(&out, delta, 1);
	    continue;
	}
	out += '\x80';
	if (delta > -32768 && delta <= 32767) {
	    appendLittle(&out, delta, 2);
	    continue;
	}
	appendLittle(&out, -32768, 2);
	if (delta > INT32_MIN && delta <= INT32_MAX) {
	    appendLittle(&out, delta, 4);
	    continue;
	}
	appendLittle(&out, INT32_MIN, 4);
	appendLittle(&out, delta, 8);
    }
    return out;
}

/* The counts and mask a value gives. */
void
expectedPixel(int64_t value, uint32_t *count, uint8_t *mask)
{
    *count = value < 0 ? 0 : (uint32_t) value;
    *mask = value >= 0 ? MASK_NONE : value == -1 ? MASK_GAP : MASK_BAD;
}

/* Decodes stream into pixels with both decoders, which must agree. */
FrameStatus
decodeBoth(const std::string &stream, int64_t pixels, std::vector<uint32_t> *counts,
    std::vector<uint8_t> *mask, int64_t *decodedPtr)
{
    counts->assign((size_t) pixels, 0xdeadbeef);
    mask->assign((size_t) pixels, 0xee);
    std::vector<uint32_t> portableCounts(counts->size(), 0xdeadbeef);
    std::vector<uint8_t> portableMask(mask->size(), 0xee);
    int64_t decoded = -1, portableDecoded = -1;
    const unsigned char *bytes = (const unsigned char *) stream.data();
    FrameStatus status = decodeByteOffset(bytes, stream.size(), pixels,
	    counts->data(), mask->data(), &decoded);
    FrameStatus portable = decodeByteOffsetPortable(bytes, stream.size(), pixels,
	    portableCounts.data(), portableMask.data(), &portableDecoded);
    EXPECT_EQ(status, portable);
    EXPECT_EQ(decoded, portableDecoded);
    for (int64_t k = 0; k < decoded; k++) {
	EXPECT_EQ((*counts)[(size_t) k], portableCounts[(size_t) k]) << "pixel " << k;
	EXPECT_EQ((*mask)[(size_t) k], portableMask[(size_t) k]) << "pixel " << k;
    }
    *decodedPtr = decoded;
    return status;
}

void
expectDecodes(const std::vector<int64_t> &values, const std::string &what)
{
    std::vector<uint32_t> counts;
    std::vector<uint8_t> mask;
    int64_t decoded;
    FrameStatus status = decodeBoth(byteOffset(values), (int64_t) values.size(),
	    &counts, &mask, &decoded);
    ASSERT_EQ(status, FRAME_OK) << what;
    ASSERT_EQ(decoded, (int64_t) values.size()) << what;
    for (size_t k = 0; k < values.size(); k++) {
	uint32_t count;
	uint8_t reason;
	expectedPixel(values[k], &count, &reason);
	ASSERT_EQ(counts[k], count) << what << ": pixel " << k;
	ASSERT_EQ(mask[k], reason) << what << ": pixel " << k;
    }
}

/* n values from first, each step after the one before. */
std::vector<int64_t>
ramp(int64_t first, int64_t step, int n)
{
    std::vector<int64_t> values;
    for (int k = 0; k < n; k++) {
	values.push_back(first + step * k);
    }
    return values;
}

/* values with value put in at each of the places. */
std::vector<int64_t>
withAt(std::vector<int64_t> values, int64_t value, std::vector<int> places)
{
    for (int place : places) {
	values[(size_t) place] = value;
    }
    return values;
}

TEST(CbfByteOffset, DecodesEveryWidthOfDifferenceAndMasksNegativeValues)
{
    const struct {
	const char *what;
	std::vector<int64_t> values;
    } cases[] = {
	{"one pixel", {7}},
	{"one-byte steps up and down, through the vector path",
	    ramp(0, 1, 40)},
	{"the widest one-byte differences", {127, 0, -127, 0, 127, 254, 127, 0,
	    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -111}},
	{"a two-byte difference each", ramp(0, 128, 40)},
	{"the widest two-byte differences", {32767, 0, -32767, 0, 128, 0, -128}},
	{"four-byte differences", {1000000, -2000000000, 2000000000, 0,
	    32768, 0, -32768}},
	{"eight-byte differences", {INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX}},
	{"an escape last in a sixteen-pixel step",
	    withAt(ramp(10, 0, 48), 5000, {15})},
	{"an escape first in the next step", withAt(ramp(10, 0, 48), 5000, {16})},
	{"escapes on both sides of a step", withAt(ramp(10, 0, 48), 70000, {15, 16, 31, 32})},
	{"an escape at the very end", withAt(ramp(10, 0, 33), 1 << 20, {32})},
	{"gaps and bad pixels", {0, -1, -1, 5, -2, 6, -3, INT32_MIN, 1 << 20, -1}},
	{"a step of gaps in the vector path", withAt(ramp(3, 0, 48), -1,
	    {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})},
	{"one-byte steps across 0, mixed gaps and bad pixels",
	    withAt(withAt(ramp(-20, 1, 64), -1, {3, 30}), -2, {35, 36})},
	{"one-byte steps near the top of the 32-bit range",
	    ramp(INT32_MAX - 63, 1, 64)},
	{"and near its bottom", ramp(INT32_MIN, 1, 64)},
    };
    for (const auto &c : cases) {
	expectDecodes(c.values, c.what);
    }
}

TEST(CbfByteOffset, BothDecodersAgreeOnRandomStreams)
{
    /* Mostly small differences, with widths and gaps mixed in at random. */
    uint64_t state = 12345;
    auto next = [&state]() {
	state = state * 6364136223846793005ULL + 1442695040888963407ULL;
	return state >> 33;
    };
    for (int round = 0; round < 20; round++) {
	std::vector<int64_t> values;
	int64_t value = 0;
	for (int k = 0; k < 5000; k++) {
	    uint64_t pick = next() % 100;
	    if (pick < 80) {
		value += (int64_t) (next() % 255) - 127;
	    } else if (pick < 90) {
		value += (int64_t) (next() % 65535) - 32767;
	    } else if (pick < 95) {
		value = (int64_t) (next() % 2000000) - 1000000;
	    } else if (pick < 98) {
		value = -1;
	    } else {
		value = (int64_t) (int32_t) (next() << 1);
	    }
	    value = std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value));
	    values.push_back(value);
	}
	expectDecodes(values, "random round " + std::to_string(round));
    }
}

TEST(CbfByteOffset, StreamsThatAreCutOffTooLongOrBeyond32BitsFail)
{
    std::string ones(40, '\x01');
    const struct {
	const char *what;
	std::string stream;
	int64_t pixels;
	FrameStatus status;
	int64_t decoded;
    } cases[] = {
	{"no bytes", "", 1, FRAME_CBF_STREAM_SHORT, 0},
	{"fewer bytes than pixels", ones.substr(0, 20), 40, FRAME_CBF_STREAM_SHORT, 20},
	{"fewer, within the vector path", ones, 41, FRAME_CBF_STREAM_SHORT, 40},
	{"an escape byte last", "\x01\x80", 2, FRAME_CBF_STREAM_SHORT, 1},
	{"a two-byte difference cut", std::string("\x80\x01", 2), 1,
	    FRAME_CBF_STREAM_SHORT, 0},
	{"a four-byte difference cut", std::string("\x80\x00\x80\x01\x02\x03", 6), 1,
	    FRAME_CBF_STREAM_SHORT, 0},
	{"an eight-byte difference cut",
	    std::string("\x80\x00\x80\x00\x00\x00\x80\x01\x02\x03\x04\x05\x06", 13),
	    1, FRAME_CBF_STREAM_SHORT, 0},
	{"a byte after the last pixel", ones.substr(0, 17), 16,
	    FRAME_CBF_STREAM_LONG, 16},
	{"a whole pixel after the last", byteOffset({1, 2, 70000}), 2,
	    FRAME_CBF_STREAM_LONG, 2},
	{"a step beyond the largest 32-bit value", byteOffset({INT32_MAX}) + "\x01",
	    2, FRAME_CBF_STREAM_CORRUPT, 1},
	{"below the smallest", "\xff" + byteOffset({INT32_MIN}), 2,
	    FRAME_CBF_STREAM_CORRUPT, 1},
	{"an eight-byte difference of 2^40",
	    std::string("\x80\x00\x80\x00\x00\x00\x80\x00\x00\x00\x00\x00\x01\x00\x00",
		15), 1, FRAME_CBF_STREAM_CORRUPT, 0},
	{"the eight-byte escape itself",
	    std::string("\x80\x00\x80\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00\x80",
		15), 1, FRAME_CBF_STREAM_CORRUPT, 0},
    };
    for (const auto &c : cases) {
	std::vector<uint32_t> counts;
	std::vector<uint8_t> mask;
	int64_t decoded;
	EXPECT_EQ(decodeBoth(c.stream, c.pixels, &counts, &mask, &decoded), c.status)
		<< c.what;
	EXPECT_EQ(decoded, c.decoded) << c.what;
    }
}

/* The '#' lines of a Pilatus 6M frame, as its CBF gives them. */
const char *const pilatusLines =
	"# Detector: PILATUS3 6M, S/N 60-0100\r\n"
	"# 2026-12-26T05:00:00.000\r\n"
	"# Pixel_size 172e-6 m x 172e-6 m\r\n"
	"# Silicon sensor, thickness 0.001000 m\r\n"
	"# Exposure_time 0.0970000 s\r\n"
	"# Count_cutoff 1048575 counts\r\n"
	"# Wavelength 0.97950 A\r\n"
	"# Detector_distance 0.30000 m\r\n"
	"# Beam_xy (1231.50, 1263.50) pixels\r\n"
	"# Start_angle 10.0000 deg.\r\n";

/* The MIME lines of a 4 x 3 frame's stream of size bytes, in order. */
std::vector<std::string>
mimeLines(size_t size)
{
    return {
	"Content-Type: application/octet-stream;",
	"     conversions=\"x-CBF_BYTE_OFFSET\"",
	"Content-Transfer-Encoding: BINARY",
	"X-Binary-Size: " + std::to_string(size),
	"X-Binary-ID: 1",
	"X-Binary-Element-Type: \"signed 32-bit integer\"",
	"X-Binary-Element-Byte-Order: LITTLE_ENDIAN",
	"Content-MD5: 1B2M2Y8AsgTpgAmY7PhCfg==",
	"X-Binary-Number-of-Elements: 12",
	"X-Binary-Size-Fastest-Dimension: 4",
	"X-Binary-Size-Second-Dimension: 3",
	"X-Binary-Size-Padding: 4095",
    };
}

const std::vector<int64_t> frameValues = {0, 1, 2, 300, -1, -1, -1, -1, 5, -2,
    70000, 1048575};

/* Whether line is of the MIME line or parameter key, in any case. */
bool
lineOf(const std::string &line, const std::string &key)
{
    return line.size() > key.size() && strncasecmp(line.data(), key.data(), key.size()) == 0
	    && (line[key.size()] == ':' || line[key.size()] == '=');
}

/*
 * A CBF of a 4 x 3 frame: its '#' lines, the MIME lines, the start
 * bytes, the stream and the end of the section. Each of replacements
 * replaces the line of its key (its text up to ':' or '='), or leaves it
 * out when it is that key alone.
 */
std::string
cbfFile(const std::string &hashLines, const std::vector<std::string> &replacements = {},
    const std::string &stream = byteOffset(frameValues), const char *eol = "\r\n")
{
    std::string text = std::string("###CBF: VERSION 1.5, CBFlib v0.7.8") + eol
	    + eol + "data_frame" + eol + eol
	    + "_array_data.header_convention \"PILATUS_1.2\"" + eol
	    + "_array_data.header_contents" + eol + ";" + eol + hashLines + ";" + eol
	    + eol + "_array_data.data" + eol + ";" + eol
	    + "--CIF-BINARY-FORMAT-SECTION--" + eol;
    for (std::string line : mimeLines(stream.size())) {
	for (const std::string &replacement : replacements) {
	    size_t keyEnd = replacement.find_first_of(":=");
	    std::string key = replacement.substr(0, keyEnd);
	    if (lineOf(line, key)) {
		line = keyEnd == std::string::npos ? "" : replacement;
	    }
	}
	if (!line.empty()) {
	    text += line + eol;
	}
    }
    text += eol;
    text += "\x0c\x1a\x04\xd5";
    text += stream;
    text += std::string(16, '\0') + eol + "--CIF-BINARY-FORMAT-SECTION----" + eol
	    + ";" + eol;
    return text;
}

/* The layout of bytes through both of the CBF reader's ways. */
FrameLayout
readBoth(const std::string &bytes, FrameStatus *statusPtr,
    FrameDetail *detailPtr = NULL, std::string *piecesPtr = NULL)
{
    return readBothWays(readCbfLayout, readCbfLayoutMemory, bytes, statusPtr,
	    detailPtr, piecesPtr);
}

TEST(CbfLayout, TheFrameOfAPilatusHeader)
{
    FrameStatus status;
    std::string pieces;
    std::string file = cbfFile(pilatusLines);
    FrameLayout layout = readBoth(file, &status, NULL, &pieces);
    ASSERT_EQ(status, FRAME_OK);
    EXPECT_EQ(layout.width, 4);
    EXPECT_EQ(layout.height, 3);
    EXPECT_EQ(layout.pixelType, PIXEL_INT32);
    EXPECT_FALSE(layout.bigEndian);
    size_t start = file.find("\x0c\x1a\x04\xd5") + 4;
    EXPECT_EQ(layout.pixelOffset, (int64_t) start);
    EXPECT_EQ(layout.headerBytes, (int) start);
    EXPECT_EQ(layout.saturation, 1048575u);
    EXPECT_TRUE(layout.masked);
    EXPECT_EQ(layout.frames, 1);
    const FrameGeometry &g = layout.geometry;
    EXPECT_DOUBLE_EQ(g.distance, 300);
    EXPECT_DOUBLE_EQ(g.wavelength, 0.9795);
    EXPECT_DOUBLE_EQ(g.pixelSize, 0.172);
    EXPECT_DOUBLE_EQ(g.beamColumn, 1231.5);
    EXPECT_DOUBLE_EQ(g.beamRow, 1263.5);
    EXPECT_EQ(g.twoTheta, 0);
    EXPECT_EQ(g.fault, GEOMETRY_COMPLETE);
    /* The '#' lines, the magic one too, each ended by a newline alone. */
    std::string expected = "###CBF: VERSION 1.5, CBFlib v0.7.8\n";
    for (const char *c = pilatusLines; *c != '\0'; c++) {
	if (*c != '\r') {
	    expected += *c;
	}
    }
    EXPECT_EQ(pieces, expected);
}

struct GeometryCase {
    std::string lines;
    double distance, wavelength, pixelSize, beamColumn, beamRow, twoTheta;
    uint32_t saturation;
    GeometryFault fault;
    const char *faultKey;
};

TEST(CbfLayout, GeometryAndCountCutoffFromTheHashLines)
{
    const double none = NAN;
    const uint32_t noCutoff = CBF_DEFAULT_SATURATION;
    const std::string complete = "# Detector_distance 0.2 m\n# Wavelength 1.0 A\n"
	    "# Pixel_size 75e-6 m x 75e-6 m\n# Beam_xy (10, 20.5) pixels\n";
    const GeometryCase cases[] = {
	{complete + "# Detector_2theta -12.5 deg.\n# Count_cutoff 65535 counts\n",
	    200, 1, 0.075, 10, 20.5, -12.5, 65535, GEOMETRY_COMPLETE, NULL},
	{"", none, none, none, none, none, 0, noCutoff, GEOMETRY_MISSING,
	    "Detector_distance"},
	/* Units left out, white space of every kind, a key's last line. */
	{"#Detector_distance\t0.1\n# Wavelength 2\n# Pixel_size 1e-4 x 1e-4\n"
	    "#  Beam_xy 1, 2\n# Wavelength 1.5 A\n", 100, 1.5, 0.1, 1, 2, 0,
	    noCutoff, GEOMETRY_COMPLETE, NULL},
	{complete + "# Pixel_size 172e-6 m x 75e-6 m\n", 200, 1, none, 10, 20.5,
	    0, noCutoff, GEOMETRY_NOT_SQUARE, "Pixel_size"},
	{complete + "# Detector_distance 300 mm\n", none, 1, 0.075, 10, 20.5, 0,
	    noCutoff, GEOMETRY_NOT_A_NUMBER, "Detector_distance"},
	{complete + "# Wavelength 0 A\n", 200, none, 0.075, 10, 20.5, 0,
	    noCutoff, GEOMETRY_NOT_POSITIVE, "Wavelength"},
	{complete + "# Beam_xy (10, nan) pixels\n", 200, 1, 0.075, none, none, 0,
	    noCutoff, GEOMETRY_NOT_A_NUMBER, "Beam_xy"},
	{complete + "# Beam_xy (10) pixels\n", 200, 1, 0.075, none, none, 0,
	    noCutoff, GEOMETRY_NOT_A_NUMBER, "Beam_xy"},
	{complete + "# Pixel_size 75e-6 m\n", 200, 1, none, 10, 20.5, 0,
	    noCutoff, GEOMETRY_NOT_A_NUMBER, "Pixel_size"},
	/* A two-theta given but unusable is not 0. */
	{complete + "# Detector_2theta twelve deg.\n", 200, 1, 0.075, 10, 20.5,
	    none, noCutoff, GEOMETRY_COMPLETE, NULL},
	/* A count cutoff that is no whole number of 32 bits is the default. */
	{complete + "# Count_cutoff 1.5 counts\n", 200, 1, 0.075, 10, 20.5, 0,
	    noCutoff, GEOMETRY_COMPLETE, NULL},
	{complete + "# Count_cutoff 4294967295 counts\n", 200, 1, 0.075, 10, 20.5,
	    0, noCutoff, GEOMETRY_COMPLETE, NULL},
	/* Keys are words of their own: a longer one is another key. */
	{complete + "# Wavelength_spread 0 A\n# Detector_distances 0 m\n", 200,
	    1, 0.075, 10, 20.5, 0, noCutoff, GEOMETRY_COMPLETE, NULL},
    };
    for (const GeometryCase &c : cases) {
	FrameStatus status;
	FrameLayout layout = readBoth(cbfFile(c.lines), &status);
	ASSERT_EQ(status, FRAME_OK) << c.lines;
	expectGeometry(layout.geometry, FrameGeometry{c.distance, c.wavelength,
		c.pixelSize, c.beamColumn, c.beamRow, c.twoTheta, c.fault,
		c.faultKey}, c.lines);
	EXPECT_EQ(layout.saturation, c.saturation) << c.lines;
    }
}

TEST(CbfLayout, MimeLinesAsWritersFoldAndEndThem)
{
    const struct {
	const char *what;
	std::string file;
    } cases[] = {
	{"lines ended by LF alone", cbfFile(pilatusLines, {}, byteOffset(frameValues), "\n")},
	{"conversions on Content-Type's own line",
	    cbfFile("", {"Content-Type: application/octet-stream; conversions=x-CBF_BYTE_OFFSET",
		"     conversions"})},
	{"names and values in another case, no byte order, no element count",
	    cbfFile("", {"content-type: Application/Octet-Stream;",
		"Content-Transfer-Encoding: binary", "X-Binary-Element-Byte-Order",
		"X-Binary-Number-of-Elements"})},
    };
    for (const auto &c : cases) {
	FrameStatus status;
	FrameLayout layout = readBoth(c.file, &status);
	EXPECT_EQ(status, FRAME_OK) << c.what;
	EXPECT_EQ(layout.width * layout.height, 12) << c.what;
    }
}

TEST(CbfLayout, AHeaderLongerThanAReadAndStartBytesBeforeTheSection)
{
    /*
     * A stream is read in pieces until the start bytes are in: here they
     * come first in a '#' line, and the section after 40 kB of lines.
     */
    std::string lines = "# Wavelength 1.5 A\n# Comment \x0c\x1a\x04\xd5 there\n";
    while (lines.size() < 40000) {
	lines += "# N_excluded_pixels = 0 " + std::string(100, 'x') + "\n";
    }
    lines += std::string("# ") + std::string(1200, 'y') + "\n";
    std::string file = cbfFile(lines);
    FrameStatus status;
    std::string pieces;
    FrameLayout layout = readBoth(file, &status, NULL, &pieces);
    ASSERT_EQ(status, FRAME_OK);
    EXPECT_EQ(layout.width, 4);
    EXPECT_DOUBLE_EQ(layout.geometry.wavelength, 1.5);
    EXPECT_EQ(layout.pixelOffset, (int64_t) file.rfind("\x0c\x1a\x04\xd5") + 4);
    /* The long line in pieces of 511 characters, the last with its newline. */
    size_t at = pieces.find("# yyy");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(pieces.substr(at + 1202), "\n");
    readBoth(file.substr(0, (size_t) layout.pixelOffset + 2), &status);
    EXPECT_EQ(status, FRAME_TRUNCATED);
}

TEST(CbfLayout, HeadersThatFailNameWhatIsWrong)
{
    std::string good = cbfFile(pilatusLines);
    size_t start = good.find("\x0c\x1a\x04\xd5");
    std::string noBlank = good;
    noBlank.erase(start - 2, 2);
    const struct {
	const char *what;
	std::string file;
	FrameStatus status;
	const char *key;
    } cases[] = {
	{"no binary section", good.substr(0, good.find("--CIF")), FRAME_CBF_NO_BINARY, NULL},
	{"an empty file", "", FRAME_CBF_NO_BINARY, NULL},
	{"the section's header cut", good.substr(0, start - 30),
	    FRAME_CBF_NO_DATA_START, NULL},
	{"no empty line before the start bytes", noBlank, FRAME_CBF_NO_DATA_START, NULL},
	{"the start bytes cut", good.substr(0, start + 3), FRAME_CBF_NO_DATA_START, NULL},
	{"other start bytes", good.substr(0, start) + "\x0c\x1a\x04\xd6"
	    + good.substr(start + 4), FRAME_CBF_NO_DATA_START, NULL},
	{"no Content-Type", cbfFile("", {"Content-Type", "     conversions"}),
	    FRAME_CBF_NO_KEY, "Content-Type"},
	{"no encoding", cbfFile("", {"Content-Transfer-Encoding"}),
	    FRAME_CBF_NO_KEY, "Content-Transfer-Encoding"},
	{"no element type", cbfFile("", {"X-Binary-Element-Type"}),
	    FRAME_CBF_NO_KEY, "X-Binary-Element-Type"},
	{"no size", cbfFile("", {"X-Binary-Size"}), FRAME_CBF_NO_KEY, "X-Binary-Size"},
	{"no fastest dimension", cbfFile("", {"X-Binary-Size-Fastest-Dimension"}),
	    FRAME_CBF_NO_KEY, "X-Binary-Size-Fastest-Dimension"},
	{"no second dimension", cbfFile("", {"X-Binary-Size-Second-Dimension"}),
	    FRAME_CBF_NO_KEY, "X-Binary-Size-Second-Dimension"},
	{"another content type", cbfFile("", {"Content-Type: text/plain;"}),
	    FRAME_CBF_UNSUPPORTED, "Content-Type other than application/octet-stream"},
	{"another conversion", cbfFile("", {"     conversions=\"x-CBF_PACKED\""}),
	    FRAME_CBF_UNSUPPORTED, "conversions other than \"x-CBF_BYTE_OFFSET\""},
	{"no conversion", cbfFile("", {"     conversions"}),
	    FRAME_CBF_UNSUPPORTED, "conversions other than \"x-CBF_BYTE_OFFSET\""},
	{"base64", cbfFile("", {"Content-Transfer-Encoding: BASE64"}),
	    FRAME_CBF_UNSUPPORTED, "Content-Transfer-Encoding other than BINARY"},
	{"16-bit elements", cbfFile("", {"X-Binary-Element-Type: \"unsigned 16-bit integer\""}),
	    FRAME_CBF_UNSUPPORTED,
	    "X-Binary-Element-Type other than \"signed 32-bit integer\""},
	{"big-endian", cbfFile("", {"X-Binary-Element-Byte-Order: BIG_ENDIAN"}),
	    FRAME_CBF_UNSUPPORTED, "X-Binary-Element-Byte-Order other than LITTLE_ENDIAN"},
	{"a size not a number", cbfFile("", {"X-Binary-Size: 12a"}),
	    FRAME_CBF_BAD_VALUE, "X-Binary-Size"},
	{"a negative size", cbfFile("", {"X-Binary-Size: -12"}),
	    FRAME_CBF_BAD_VALUE, "X-Binary-Size"},
	{"a size beyond any file", cbfFile("", {"X-Binary-Size: 99999999999999999999"}),
	    FRAME_CBF_BAD_VALUE, "X-Binary-Size"},
	{"no width", cbfFile("", {"X-Binary-Size-Fastest-Dimension: 0"}),
	    FRAME_CBF_BAD_VALUE, "X-Binary-Size-Fastest-Dimension"},
	{"a height beyond an int", cbfFile("", {"X-Binary-Size-Second-Dimension: 2147483648"}),
	    FRAME_CBF_BAD_VALUE, "X-Binary-Size-Second-Dimension"},
	{"an empty element count", cbfFile("", {"X-Binary-Number-of-Elements: "}),
	    FRAME_CBF_BAD_VALUE, "X-Binary-Number-of-Elements"},
	{"elements other than the pixels", cbfFile("", {"X-Binary-Number-of-Elements: 13"}),
	    FRAME_CBF_ELEMENTS_MISMATCH, NULL},
	{"a frame too large for memory", cbfFile("", {"X-Binary-Size-Fastest-Dimension: 100000",
	    "X-Binary-Size-Second-Dimension: 100000", "X-Binary-Number-of-Elements"}),
	    FRAME_NO_MEMORY, NULL},
	{"the stream cut", good.substr(0, start + 5), FRAME_TRUNCATED, NULL},
	{"a size too small for the pixels", cbfFile("", {"X-Binary-Size: 11"}),
	    FRAME_CBF_SIZE_TOO_SMALL, NULL},
    };
    for (const auto &c : cases) {
	FrameStatus status;
	FrameDetail detail = FrameDetail();
	readBoth(c.file, &status, &detail);
	EXPECT_EQ(status, c.status) << c.what;
	if (c.key != NULL) {
	    EXPECT_STREQ(detail.key, c.key) << c.what;
	}
    }
    FrameStatus status;
    FrameDetail detail = FrameDetail();
    readBoth(cbfFile("", {"X-Binary-Number-of-Elements: 13"}), &status, &detail);
    EXPECT_EQ(detail.neededBytes, 12);
    EXPECT_EQ(detail.fileBytes, 13);
    readBoth(good.substr(0, start + 5), &status, &detail);
    EXPECT_EQ(detail.neededBytes, (int64_t) (start + 4 + byteOffset(frameValues).size()));
    EXPECT_EQ(detail.fileBytes, (int64_t) start + 5);
}

TEST(CbfPixels, TheWholeFrameFromItsFilesBytes)
{
    std::string file = cbfFile(pilatusLines);
    FrameStatus status;
    FrameLayout layout = readBoth(file, &status);
    ASSERT_EQ(status, FRAME_OK);
    std::vector<uint32_t> counts(12, 0xdeadbeef);
    std::vector<uint8_t> mask(12, 0xee);
    FrameDetail detail = FrameDetail();
    ASSERT_EQ(decodeCbfPixels(file.data(), file.size(), layout, counts.data(),
	    mask.data(), &detail), FRAME_OK);
    for (size_t k = 0; k < frameValues.size(); k++) {
	uint32_t count;
	uint8_t reason;
	expectedPixel(frameValues[k], &count, &reason);
	EXPECT_EQ(counts[k], count) << k;
	EXPECT_EQ(mask[k], reason) << k;
    }
    EXPECT_EQ(frameFormats[1].decodeMemory, decodeCbfPixels);
}

TEST(CbfPixels, StreamsOfTheWrongLengthFailWithTheirPixels)
{
    std::vector<int64_t> eleven(frameValues.begin(), frameValues.end() - 1);
    std::vector<int64_t> thirteen = frameValues;
    thirteen.push_back(3);
    const struct {
	const char *what;
	std::string file;
	FrameStatus status;
	int64_t decoded;
    } cases[] = {
	{"a pixel short", cbfFile("", {}, byteOffset(eleven) + "\x80"),
	    FRAME_CBF_STREAM_SHORT, 11},
	{"a pixel long", cbfFile("", {"X-Binary-Number-of-Elements"},
	    byteOffset(thirteen)), FRAME_CBF_STREAM_LONG, 12},
	{"a value beyond 32 bits", cbfFile("", {}, byteOffset({INT32_MAX}) + "\x01"
	    + std::string(10, '\0')), FRAME_CBF_STREAM_CORRUPT, 1},
    };
    FrameLayout layout = FrameLayout();
    layout.width = 4;
    layout.height = 3;
    for (const auto &c : cases) {
	std::vector<uint32_t> counts(12);
	std::vector<uint8_t> mask(12);
	FrameDetail detail = FrameDetail();
	EXPECT_EQ(decodeCbfPixels(c.file.data(), c.file.size(), layout, counts.data(),
		mask.data(), &detail), c.status) << c.what;
	EXPECT_EQ(detail.neededBytes, 12) << c.what;
	EXPECT_EQ(detail.fileBytes, c.decoded) << c.what;
    }
    /* A file whose frame is not of the layout's size, changed since. */
    layout.width = 3;
    std::string file = cbfFile("");
    std::vector<uint32_t> counts(12);
    std::vector<uint8_t> mask(12);
    FrameDetail detail = FrameDetail();
    EXPECT_EQ(decodeCbfPixels(file.data(), file.size(), layout, counts.data(),
	    mask.data(), &detail), FRAME_CBF_ELEMENTS_MISMATCH);
}

TEST(CbfFormat, ACbfIsMatchedByItsFirstBytes)
{
    const struct {
	std::string bytes;
	const char *format;
    } cases[] = {
	{"###CBF: VERSION 1.5, CBFlib v0.7.8 - PILATUS detectors\r\n", "CBF"},
	{"###CBF: VERSION", "CBF"},
	{"data_frame_00001\n", "CBF"},
	{"###CBF: VERSIO", NULL},
	{"###CIF\n", NULL},
	{" ###CBF: VERSION", NULL},
	{"{\nHEADER_BYTES=  512;\n", "ADSC"},
    };
    for (const auto &c : cases) {
	const FrameFormat *format = findFrameFormat(
		(const unsigned char *) c.bytes.data(), c.bytes.size());
	if (c.format == NULL) {
	    EXPECT_EQ(format, nullptr) << c.bytes;
	} else {
	    ASSERT_NE(format, nullptr) << c.bytes;
	    EXPECT_STREQ(format->name, c.format);
	}
    }
}

TEST(CbfFormat, EachFailureHasAMessageNamingTheFile)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    FrameDetail detail = FrameDetail();
    detail.neededBytes = 12;
    detail.fileBytes = 5;
    detail.key = "X-Binary-Size";
    const struct {
	FrameStatus status;
	const char *message;
    } cases[] = {
	{FRAME_CBF_NO_BINARY, "frame file \"f.cbf\" has no CBF binary section"
	    " (a line \"--CIF-BINARY-FORMAT-SECTION--\")"},
	{FRAME_CBF_NO_DATA_START, "frame file \"f.cbf\" has no start of data (the"
	    " bytes 0C 1A 04 D5 after an empty line) after its binary section's header"},
	{FRAME_CBF_NO_KEY, "frame file \"f.cbf\" has no X-Binary-Size in its binary"
	    " section's header"},
	{FRAME_CBF_BAD_VALUE, "frame file \"f.cbf\" has a value of X-Binary-Size that"
	    " is not a usable whole number"},
	{FRAME_CBF_UNSUPPORTED, "frame file \"f.cbf\" has a binary section that cannot"
	    " be read: X-Binary-Size"},
	{FRAME_CBF_ELEMENTS_MISMATCH, "frame file \"f.cbf\" has 5 elements in its"
	    " binary section, not the 12 pixels of its dimensions"},
	{FRAME_CBF_SIZE_TOO_SMALL, "frame file \"f.cbf\" has a byte-offset stream of"
	    " 5 bytes, too few for its 12 pixels"},
	{FRAME_CBF_STREAM_SHORT, "frame file \"f.cbf\" has a byte-offset stream that"
	    " ends after 5 of its 12 pixels"},
	{FRAME_CBF_STREAM_LONG, "frame file \"f.cbf\" has bytes left in its"
	    " byte-offset stream after its 12 pixels"},
	{FRAME_CBF_STREAM_CORRUPT, "frame file \"f.cbf\" has a corrupt byte-offset"
	    " stream: pixel 6 of 12 leaves the 32-bit range"},
    };
    for (const auto &c : cases) {
	setFrameError(interp, c.status, "f.cbf", detail);
	EXPECT_STREQ(Tcl_GetStringResult(interp), c.message);
	Tcl_ResetResult(interp);
    }
    Tcl_DeleteInterp(interp);
}

} // namespace
