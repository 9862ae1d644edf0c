/*
 * syntheticFrame.cpp --
 *
 *	Synthetic ADSC frames that look like a diffraction experiment: a
 *	detector pedestal, background falling off from the beam, ice rings,
 *	a beam-stop shadow, thousands of Bragg spots of widely varying
 *	strength and a few saturated pixels. A frame depends only on the
 *	series' options and its number, so a seed always gives the same
 *	frames.
 */

#include "syntheticFrame.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

/* The detector this imitates: a 210 mm square face, 150 mm from the crystal. */
static const double DETECTOR_MM = 209.7152;
static const double DISTANCE_MM = 150.0;
static const double WAVELENGTH_A = 0.9795;
static const int PEDESTAL = 40;
static const int SATURATED = 65535;
enum { HEADER_BYTES = 512 };

/* d-spacings (angstrom) of the strongest hexagonal ice rings. */
static const double ICE_RINGS_A[] = {3.897, 3.669, 3.441, 2.671, 2.249};

/*
 * nextRandom --
 *
 *	splitmix64: a small generator whose sequence is fixed by its seed on
 *	every platform and library version.
 */

static uint64_t
nextRandom(uint64_t *statePtr)
{
    uint64_t z = (*statePtr += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/* A uniform double in [0, 1). */
static double
uniform(uint64_t *statePtr)
{
    return (double) (nextRandom(statePtr) >> 11) * (1.0 / 9007199254740992.0);
}

/* A standard normal deviate (Box-Muller, one value per call). */
static double
normal(uint64_t *statePtr)
{
    double u = 1.0 - uniform(statePtr);
    double v = uniform(statePtr);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
}

/* The longer side of the frame, in pixels: what the geometry scales with. */
static int
largerSide(const SyntheticOptions &options)
{
    return options.width > options.height ? options.width : options.height;
}

/*
 * geometryOf --
 *
 *	Pixel size from the detector face, and a beam centre slightly off the
 *	middle, as on a real beamline.
 */

static SyntheticGeometry
geometryOf(const SyntheticOptions &options)
{
    SyntheticGeometry geometry;
    geometry.pixelMm = std::round(DETECTOR_MM / largerSide(options) * 1e4) / 1e4;
    geometry.beamColumn = std::round(options.width * 0.507 * 10.0) / 10.0;
    geometry.beamRow = std::round(options.height * 0.494 * 10.0) / 10.0;
    return geometry;
}

/* Radius in pixels at which a d-spacing diffracts. */
static double
ringRadius(const SyntheticGeometry &geometry, double dSpacing)
{
    double twoTheta = 2.0 * std::asin(WAVELENGTH_A / (2.0 * dSpacing));
    return DISTANCE_MM * std::tan(twoTheta) / geometry.pixelMm;
}

/*
 * makeSpots --
 *
 *	The crystal's reflections over the whole sweep: each has a place on
 *	the detector and a rocking angle, so that it shows on the one or two
 *	frames whose oscillation passes through it. Strengths spread over
 *	four and a half decades and weaken away from the beam.
 */

/* The spots of the sweep: those of each frame, and of one frame before and after. */
int64_t
seriesSpotCount(const SyntheticOptions &options)
{
    int perFrame = options.spots > 0 ? options.spots
	    : (int) ((double) options.width * options.height / 350.0);
    return (int64_t) perFrame * (options.frames + 2);
}

static std::vector<SyntheticSpot>
makeSpots(const SyntheticOptions &options, const SyntheticGeometry &geometry)
{
    uint64_t state = options.seed * 0x2545f4914f6cdd1dULL + 1;
    double sweepStart = options.oscStart - options.oscRange;
    double sweep = options.oscRange * (options.frames + 2);
    int64_t count = seriesSpotCount(options);
    double maxRadius = 0.5 * (options.width < options.height
	    ? options.width : options.height);
    std::vector<SyntheticSpot> spots;

    spots.reserve((size_t) count);
    for (int64_t k = 0; k < count; k++) {
	SyntheticSpot spot;
	/* Uniform over the disc, then strengths falling with resolution. */
	double radius = maxRadius * 1.05 * std::sqrt(uniform(&state));
	double angle = 2.0 * M_PI * uniform(&state);
	spot.column = geometry.beamColumn + radius * std::cos(angle);
	spot.row = geometry.beamRow + radius * std::sin(angle);
	spot.sigma = 0.7 + 0.6 * uniform(&state);
	double falloff = std::exp(-2.5 * radius / maxRadius);
	spot.intensity = 30.0 * std::pow(10.0, 4.6 * uniform(&state)) * falloff;
	spot.phi = sweepStart + sweep * uniform(&state);
	spot.mosaic = options.oscRange * (0.2 + 0.5 * uniform(&state));
	spots.push_back(spot);
    }
    return spots;
}

/* The part of a spot's rocking curve that falls within [start, start + range]. */
static double
recordedFraction(const SyntheticSpot &spot, double start, double range)
{
    double scale = 1.0 / (std::sqrt(2.0) * spot.mosaic);
    return 0.5 * (std::erf((start + range - spot.phi) * scale)
	    - std::erf((start - spot.phi) * scale));
}

/* The beam stop and its arm, which runs from the beam to the left edge. */
static bool
inBeamStopShadow(const SyntheticOptions &options,
    const SyntheticGeometry &geometry, int column, int row)
{
    double scale = largerSide(options);
    double dx = column - geometry.beamColumn, dy = row - geometry.beamRow;
    double stopRadius = 0.025 * scale, armHalfWidth = 0.008 * scale;
    return dx * dx + dy * dy < stopRadius * stopRadius
	    || (dx < 0.0 && dy > -armHalfWidth && dy < armHalfWidth);
}

/*
 * fillBackground --
 *
 *	Pedestal, air and solvent scatter falling off from the beam, the ice
 *	rings and the beam-stop shadow with its arm, all as expected counts.
 */

static void
fillBackground(std::vector<float> *countsPtr, const SyntheticOptions &options,
    const SyntheticGeometry &geometry)
{
    int width = options.width, height = options.height;
    double scale = largerSide(options);
    std::vector<double> rings;
    for (double d : ICE_RINGS_A) {
	rings.push_back(ringRadius(geometry, d));
    }
    double ringWidth = 1.2 + scale / 1024.0;

    for (int row = 0; row < height; row++) {
	double dy = row - geometry.beamRow;
	for (int column = 0; column < width; column++) {
	    double dx = column - geometry.beamColumn;
	    double r = std::sqrt(dx * dx + dy * dy);
	    double value = 180.0 * std::exp(-r / (0.12 * scale))
		    + 60.0 / (1.0 + (r / (0.35 * scale)) * (r / (0.35 * scale)));
	    double ringScale = 1.0;
	    for (double ringR : rings) {
		double t = (r - ringR) / ringWidth;
		if (t > -5.0 && t < 5.0) {
		    value += 90.0 * ringScale * std::exp(-0.5 * t * t);
		}
		ringScale *= 0.75;
	    }
	    if (inBeamStopShadow(options, geometry, column, row)) {
		value *= 0.04;
	    }
	    (*countsPtr)[(size_t) row * width + column] = (float) (PEDESTAL + value);
	}
    }
}

/*
 * addSpots --
 *
 *	Adds the part of each spot recorded on the frame whose oscillation
 *	starts at phi start; the beam stop hides what falls behind it.
 */

static void
addSpots(std::vector<float> *countsPtr, const SyntheticOptions &options,
    const SyntheticGeometry &geometry, const std::vector<SyntheticSpot> &spots,
    double start)
{
    for (const SyntheticSpot &spot : spots) {
	double fraction = recordedFraction(spot, start, options.oscRange);
	if (fraction < 1e-3) {
	    continue;
	}
	double total = spot.intensity * fraction;
	double norm = total / (2.0 * M_PI * spot.sigma * spot.sigma);
	int reach = (int) std::ceil(3.5 * spot.sigma);
	int c0 = (int) std::floor(spot.column), r0 = (int) std::floor(spot.row);
	for (int row = r0 - reach; row <= r0 + reach; row++) {
	    if (row < 0 || row >= options.height) {
		continue;
	    }
	    for (int column = c0 - reach; column <= c0 + reach; column++) {
		if (column < 0 || column >= options.width
			|| inBeamStopShadow(options, geometry, column, row)) {
		    continue;
		}
		double dx = column + 0.5 - spot.column;
		double dy = row + 0.5 - spot.row;
		double g = std::exp(-(dx * dx + dy * dy)
			/ (2.0 * spot.sigma * spot.sigma));
		(*countsPtr)[(size_t) row * options.width + column] +=
			(float) (norm * g);
	    }
	}
    }
}

/*
 * toIntensities --
 *
 *	Expected counts to recorded ones: counting noise, then the detector's
 *	16-bit ceiling, which the strongest spots reach.
 */

static void
toIntensities(const std::vector<float> &counts, uint64_t seed,
    std::vector<uint16_t> *pixelsPtr)
{
    uint64_t state = seed;
    for (size_t k = 0; k < counts.size(); k++) {
	double mean = counts[k];
	double value = mean + std::sqrt(mean) * normal(&state);
	long rounded = std::lround(value);
	if (rounded < 0) {
	    rounded = 0;
	} else if (rounded > SATURATED) {
	    rounded = SATURATED;
	}
	(*pixelsPtr)[k] = (uint16_t) rounded;
    }
}

/* The oscillation start of a frame of the series, numbered from 1. */
static double
frameStart(const SyntheticOptions &options, int frameNumber)
{
    return options.oscStart + (frameNumber - 1) * options.oscRange;
}

/*
 * prepareSeries --
 *
 *	What all frames of a series share, made once: the geometry, the
 *	reflections of the whole sweep and the background.
 */

void
prepareSeries(const SyntheticOptions &options, SyntheticSeries *seriesPtr)
{
    seriesPtr->options = options;
    seriesPtr->geometry = geometryOf(options);
    seriesPtr->spots = makeSpots(options, seriesPtr->geometry);
    seriesPtr->background.assign((size_t) options.width * options.height, 0.0f);
    fillBackground(&seriesPtr->background, options, seriesPtr->geometry);
}

/*
 * makeSeriesFrame --
 *
 *	The pixels of frame frameNumber (from 1) of a prepared series, in
 *	rows, into *pixelsPtr (resized to the frame).
 */

void
makeSeriesFrame(const SyntheticSeries &series, int frameNumber,
    std::vector<uint16_t> *pixelsPtr)
{
    const SyntheticOptions &options = series.options;
    std::vector<float> counts = series.background;
    addSpots(&counts, options, series.geometry, series.spots,
	    frameStart(options, frameNumber));
    pixelsPtr->resize(counts.size());
    toIntensities(counts, options.seed * 1000003ULL + (uint64_t) frameNumber,
	    pixelsPtr);
}

/* The 512-byte header of a frame, padded with spaces as detectors write it. */
std::string
seriesFrameHeader(const SyntheticSeries &series, int frameNumber)
{
    const SyntheticOptions &options = series.options;
    const SyntheticGeometry &geometry = series.geometry;
    char text[HEADER_BYTES + 1];
    /* The run's clock: one frame a second from a fixed start. */
    int seconds = frameNumber - 1;
    int n = snprintf(text, sizeof(text),
	    "{\n"
	    "HEADER_BYTES=%5d;\n"
	    "DIM=2;\n"
	    "BYTE_ORDER=little_endian;\n"
	    "TYPE=unsigned_short;\n"
	    "SIZE1=%d;\n"
	    "SIZE2=%d;\n"
	    "PIXEL_SIZE=%.4f;\n"
	    "DISTANCE=%.2f;\n"
	    "WAVELENGTH=%.5f;\n"
	    "BEAM_CENTER_X=%.2f;\n"
	    "BEAM_CENTER_Y=%.2f;\n"
	    "OSC_START=%.3f;\n"
	    "OSC_RANGE=%.3f;\n"
	    "DATE=Tue Mar 10 09:%02d:%02d 2026;\n"
	    "}\n",
	    HEADER_BYTES, options.width, options.height, geometry.pixelMm,
	    DISTANCE_MM, WAVELENGTH_A,
	    /* ADSC's X runs down the rows (slow axis), Y along a row. */
	    geometry.beamRow * geometry.pixelMm,
	    geometry.beamColumn * geometry.pixelMm,
	    frameStart(options, frameNumber), options.oscRange,
	    12 + seconds / 60 % 48, seconds % 60);
    /* The options are bounded so that it fits; never read past the text. */
    size_t length = n < 0 ? 0 : (size_t) n;
    std::string header(text, length < sizeof(text) ? length : sizeof(text) - 1);
    header.resize(HEADER_BYTES, ' ');
    return header;
}

/*
 * writeFrameFile --
 *
 *	Writes the header, then the pixels as little-endian 16-bit values.
 *	Returns false and leaves a message in *errorPtr when it cannot.
 */

bool
writeFrameFile(const std::string &path, const std::string &header,
    const std::vector<uint16_t> &pixels, std::string *errorPtr)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL) {
	*errorPtr = "couldn't create \"" + path + "\": " + strerror(errno);
	return false;
    }
    std::vector<unsigned char> bytes(pixels.size() * 2);
    for (size_t k = 0; k < pixels.size(); k++) {
	bytes[2 * k] = (unsigned char) (pixels[k] & 0xff);
	bytes[2 * k + 1] = (unsigned char) (pixels[k] >> 8);
    }
    bool ok = fwrite(header.data(), 1, header.size(), file) == header.size()
	    && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0) {
	ok = false;
    }
    if (!ok) {
	*errorPtr = "couldn't write \"" + path + "\": " + strerror(errno);
    }
    return ok;
}
