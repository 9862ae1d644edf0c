/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfWriter.cpp --
 *
 *	A series of synthetic frames as a Pilatus 6M writes them: CBF files
 *	(NAME_00001.cbf, ...) of a CIF text whose header_contents are the
 *	detector's "# Key value unit" lines, then the binary section: its MIME
 *	lines, the start-of-data bytes and the pixels as an x-CBF_BYTE_OFFSET
 *	stream of signed 32-bit counts, with its MD5 and the padding the
 *	detector leaves after it. The pixels between modules read -1 and a
 *	few bad ones -2, as the detector marks them.
 */

#include "cbfWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "md5.h"

namespace {

/* A module of the detector, and the gaps between modules. */
enum {
    MODULE_COLUMNS = 487, MODULE_ROWS = 195,
    GAP_COLUMNS = 7, GAP_ROWS = 17
};

const double PIXEL_MM = 0.172;
const double DISTANCE_MM = 300.0;
const int32_t COUNT_CUTOFF = 1048575;	/* 20 bits */
const double EXPOSURE_S = 0.097, PERIOD_S = 0.1;
/* What the detector leaves between the stream and the section's end. */
enum { PADDING_BYTES = 4095 };

/* Whether a pixel lies between modules, where there is no sensor. */
bool
inGap(int column, int row)
{
    return column % (MODULE_COLUMNS + GAP_COLUMNS) >= MODULE_COLUMNS
	    || row % (MODULE_ROWS + GAP_ROWS) >= MODULE_ROWS;
}

/*
 * Marks the gaps between modules -1 and a few pixels of the seed's -2,
 * the same on every frame, as a detector's bad-pixel map does.
 */
void
markPixels(const SyntheticOptions &options, std::vector<int32_t> *countsPtr)
{
    int32_t *counts = countsPtr->data();
    for (int row = 0; row < options.height; row++) {
	for (int column = 0; column < options.width; column++) {
	    if (inGap(column, row)) {
		counts[(size_t) row * options.width + column] = -1;
	    }
	}
    }
    uint64_t state = options.seed * 0x9e3779b97f4a7c15ULL + 11;
    int64_t n = (int64_t) options.width * options.height;
    for (int k = 0; k < 12; k++) {
	state = state * 6364136223846793005ULL + 1442695040888963407ULL;
	int64_t index = (int64_t) ((state >> 16) % (uint64_t) n);
	if (counts[index] != -1) {
	    counts[index] = -2;
	}
    }
}

/* Appends value's low bytes bytes, least significant first. */
void
appendLittle(std::string *out, int64_t value, int bytes)
{
    for (int k = 0; k < bytes; k++) {
	out->push_back((char) (((uint64_t) value >> (8 * k)) & 0xff));
    }
}

/*
 * The x-CBF_BYTE_OFFSET stream of counts: each the difference from the
 * one before, in one byte, or after an escape in two, four or eight.
 */
std::string
byteOffsetStream(const std::vector<int32_t> &counts)
{
    std::string out;
    out.reserve(counts.size() + counts.size() / 8);
    int64_t base = 0;
    for (int32_t value : counts) {
	int64_t delta = value - base;
	base = value;
	if (delta > -128 && delta < 128) {
	    out.push_back((char) (int8_t) delta);
	    continue;
	}
	out.push_back((char) 0x80);
	if (delta > -32768 && delta < 32768) {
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

/* When a frame was taken, as the detector stamps it: from the seed. */
std::string
frameTime(const SyntheticOptions &options, int frameNumber)
{
    const time_t start2015 = 1420070400;	/* 2015-01-01 00:00 UTC */
    uint64_t days = options.seed % 3650;
    time_t when = start2015 + (time_t) (days * 86400 + 9 * 3600)
	    + (time_t) ((frameNumber - 1) * PERIOD_S);
    struct tm fields;
    char text[64];
    if (gmtime_r(&when, &fields) == NULL
	    || strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &fields) == 0) {
	return "unknown";
    }
    int millis = (int) std::lround(std::fmod((frameNumber - 1) * PERIOD_S, 1.0) * 1000) % 1000;
    char stamp[80];
    snprintf(stamp, sizeof(stamp), "%s.%03d", text, millis);
    return stamp;
}

/* printf into a string. */
__attribute__((format(printf, 2, 3))) void
appendf(std::string *out, const char *format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    int n = vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    out->append(text, n < 0 ? 0 : std::min<size_t>((size_t) n, sizeof(text) - 1));
}

/* The CIF text through the MIME lines' empty line, lines ended CR LF. */
std::string
cbfHeader(const SyntheticSeries &series, int frameNumber, const std::string &blockName,
    const std::string &stream)
{
    const SyntheticOptions &options = series.options;
    const SyntheticGeometry &geometry = series.geometry;
    double start = seriesFrameStart(options, frameNumber);
    unsigned char digest[16];
    md5Digest((const unsigned char *) stream.data(), stream.size(), digest);
    std::string text;
    appendf(&text, "###CBF: VERSION 1.5, CBFlib v0.7.8 - PILATUS detectors\r\n\r\n");
    appendf(&text, "data_%s\r\n\r\n", blockName.c_str());
    appendf(&text, "_array_data.header_convention \"PILATUS_1.2\"\r\n"
	    "_array_data.header_contents\r\n;\r\n");
    appendf(&text, "# Detector: PILATUS3 6M, S/N 60-0100\r\n");
    appendf(&text, "# %s\r\n", frameTime(options, frameNumber).c_str());
    appendf(&text, "# Pixel_size 172e-6 m x 172e-6 m\r\n");
    appendf(&text, "# Silicon sensor, thickness 0.001000 m\r\n");
    appendf(&text, "# Exposure_time %.7f s\r\n", EXPOSURE_S);
    appendf(&text, "# Exposure_period %.7f s\r\n", PERIOD_S);
    appendf(&text, "# Tau = 0 s\r\n");
    appendf(&text, "# Count_cutoff %d counts\r\n", (int) options.counter.countCutoff);
    appendf(&text, "# Threshold_setting: 6342 eV\r\n");
    appendf(&text, "# Gain_setting: autog (vrf = 1.000)\r\n");
    appendf(&text, "# N_excluded_pixels = 12\r\n");
    appendf(&text, "# Excluded_pixels: badpix_mask.tif\r\n");
    appendf(&text, "# Flat_field: (nil)\r\n");
    appendf(&text, "# Trim_file: (nil)\r\n");
    appendf(&text, "# Image_path: /ramdisk/\r\n");
    appendf(&text, "# Wavelength %.4f A\r\n", geometry.wavelengthA);
    appendf(&text, "# Detector_distance %.5f m\r\n", geometry.distanceMm / 1000.0);
    appendf(&text, "# Beam_xy (%.2f, %.2f) pixels\r\n", geometry.beamColumn,
	    geometry.beamRow);
    appendf(&text, "# Flux 0.000000\r\n");
    appendf(&text, "# Filter_transmission 1.0000\r\n");
    appendf(&text, "# Start_angle %.4f deg.\r\n", start);
    appendf(&text, "# Angle_increment %.4f deg.\r\n", options.oscRange);
    appendf(&text, "# Detector_2theta %.4f deg.\r\n", options.twoTheta);
    appendf(&text, "# Polarization 0.990\r\n");
    appendf(&text, "# Alpha 0.0000 deg.\r\n");
    appendf(&text, "# Kappa 0.0000 deg.\r\n");
    appendf(&text, "# Phi %.4f deg.\r\n", start);
    appendf(&text, "# Phi_increment %.4f deg.\r\n", options.oscRange);
    appendf(&text, "# Omega 0.0000 deg.\r\n");
    appendf(&text, "# Omega_increment 0.0000 deg.\r\n");
    appendf(&text, "# Chi 0.0000 deg.\r\n");
    appendf(&text, "# Chi_increment 0.0000 deg.\r\n");
    appendf(&text, "# Oscillation_axis X.CW\r\n");
    appendf(&text, "# N_oscillations 1\r\n");
    appendf(&text, ";\r\n\r\n_array_data.data\r\n;\r\n");
    appendf(&text, "--CIF-BINARY-FORMAT-SECTION--\r\n");
    appendf(&text, "Content-Type: application/octet-stream;\r\n"
	    "     conversions=\"x-CBF_BYTE_OFFSET\"\r\n");
    appendf(&text, "Content-Transfer-Encoding: BINARY\r\n");
    appendf(&text, "X-Binary-Size: %zu\r\n", stream.size());
    appendf(&text, "X-Binary-ID: 1\r\n");
    appendf(&text, "X-Binary-Element-Type: \"signed 32-bit integer\"\r\n");
    appendf(&text, "X-Binary-Element-Byte-Order: LITTLE_ENDIAN\r\n");
    appendf(&text, "Content-MD5: %s\r\n", base64Digest(digest).c_str());
    appendf(&text, "X-Binary-Number-of-Elements: %lld\r\n",
	    (long long) options.width * options.height);
    appendf(&text, "X-Binary-Size-Fastest-Dimension: %d\r\n", options.width);
    appendf(&text, "X-Binary-Size-Second-Dimension: %d\r\n", options.height);
    appendf(&text, "X-Binary-Size-Padding: %d\r\n\r\n", (int) PADDING_BYTES);
    return text;
}

/* Writes one frame's file; false with a message when it cannot. */
bool
writeCbfFile(const std::string &path, const std::string &header,
    const std::string &stream, std::string *errorPtr)
{
    static const char start[4] = {0x0c, 0x1a, 0x04, (char) 0xd5};
    static const char end[] = "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n\r\n";
    std::string padding(PADDING_BYTES, '\0');
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL) {
	*errorPtr = "couldn't create \"" + path + "\": " + strerror(errno);
	return false;
    }
    bool ok = fwrite(header.data(), 1, header.size(), file) == header.size()
	    && fwrite(start, 1, 4, file) == 4
	    && fwrite(stream.data(), 1, stream.size(), file) == stream.size()
	    && fwrite(padding.data(), 1, padding.size(), file) == padding.size()
	    && fwrite(end, 1, sizeof(end) - 1, file) == sizeof(end) - 1;
    if (fclose(file) != 0) {
	ok = false;
    }
    if (!ok) {
	*errorPtr = "couldn't write \"" + path + "\": " + strerror(errno);
    }
    return ok;
}

} // namespace

/*
 * usePilatus --
 *
 *	Makes options those of a Pilatus 6M: its pixel, distance, beam
 *	centre and count cutoff, and its frame unless a size was given
 *	(which keeps the modules' pattern from the frame's corner).
 */

void
usePilatus(SyntheticOptions *options, bool sizeGiven)
{
    if (!sizeGiven) {
	options->width = PILATUS_6M_WIDTH;
	options->height = PILATUS_6M_HEIGHT;
    }
    SyntheticCounter &counter = options->counter;
    counter.pixelMm = PIXEL_MM;
    counter.distanceMm = DISTANCE_MM;
    /* Near the middle, on a pixel's centre, as beamlines set it. */
    counter.beamColumn = std::floor(options->width / 2.0) + 0.5;
    counter.beamRow = std::floor(options->height / 2.0) + 0.5;
    if (!sizeGiven) {
	counter.beamColumn = 1231.5;
	counter.beamRow = 1263.5;
    }
    counter.countCutoff = COUNT_CUTOFF;
}

/* A frame's file name, numbered as the detector numbers them. */
std::string
cbfFrameName(const std::string &name, int frameNumber)
{
    char suffix[16];
    snprintf(suffix, sizeof(suffix), "_%05d.cbf", frameNumber);
    return name + suffix;
}

/*
 * writeCbfSeries --
 *
 *	Writes the frames of the series of options (usePilatus's) as name's
 *	CBF files. Returns false with a message when one cannot be written.
 */

bool
writeCbfSeries(const std::string &name, const SyntheticOptions &options,
    std::string *errorPtr)
{
    SyntheticSeries series;
    prepareSeries(options, &series);
    std::vector<int32_t> counts;
    for (int frame = 1; frame <= options.frames; frame++) {
	makeSeriesCounts(series, frame, &counts);
	markPixels(options, &counts);
	std::string path = cbfFrameName(name, frame);
	std::string stream = byteOffsetStream(counts);
	size_t slash = path.find_last_of('/');
	std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
	std::string block = base.substr(0, base.size() - 4);
	std::replace_if(block.begin(), block.end(), [](char c) {
		return c == ' ' || c == '\t' || c == '\r' || c == '\n';
	    }, '_');
	if (!writeCbfFile(path, cbfHeader(series, frame, block, stream), stream,
		errorPtr)) {
	    return false;
	}
    }
    return true;
}
