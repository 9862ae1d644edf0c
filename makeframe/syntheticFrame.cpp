/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * syntheticFrame.cpp --
 *
 *	Synthetic ADSC frames that look like a rotation photograph of a
 *	protein crystal on one of ADSC's CCD detectors: the detector's offset,
 *	air and solvent scatter falling off from the beam with the water ring
 *	near 3.7 angstrom, counting noise, a few hot pixels, the beam-stop
 *	shadow, and a few hundred to a few thousand Bragg spots, most weak, a
 *	few strong enough to overload. A frame depends only on the series'
 *	options and its number, so a seed always gives the same frames.
 */

#include "syntheticFrame.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

/* Frames of other sizes: a 210 mm square face. */
static const double DEFAULT_DETECTOR_MM = 209.7152;
static const double DEFAULT_DISTANCE_MM = 150.0;
static const double WAVELENGTH_A = 0.9795;
static const int PEDESTAL = 40;
static const int SATURATED = 65535;
static const double EXPOSURE_S = 1.0;
enum { HEADER_BYTES = 512 };

/*
 * The detectors imitated, by frame size: each of ADSC's Quantum 4, 210
 * and 315 read out 2 x 2 binned (with the fast converter) or unbinned.
 */
struct DetectorModel {
    int size;
    double pixelMm;
    bool binned;
    int serialNumber;
    double distanceMm;
};

static const DetectorModel DETECTOR_MODELS[] = {
    {1152, 0.1632, true, 445, 150.0},	/* Quantum 4 */
    {2304, 0.0816, false, 445, 150.0},
    {2048, 0.1024, true, 471, 150.0},	/* Quantum 210 */
    {4096, 0.0512, false, 471, 150.0},
    {3072, 0.1026, true, 913, 250.0},	/* Quantum 315 */
    {6144, 0.0513, false, 913, 250.0},
};

/*
 * How the scatter and the spots are scaled: counts per pixel as a 0.1 mm
 * pixel records them, a spot's width in mm, and the water ring.
 */
static const double REFERENCE_PIXEL_MM = 0.1;
static const double SPOT_SIGMA_MM = 0.1;	/* to twice that */
static const double WATER_RING_A = 3.7;
/* ADU per count of noise, and the read-out noise, in ADU. */
static const float NOISE_GAIN = 1.0f;
static const float READ_NOISE = 3.0f;
/* The background table's steps, per pixel of distance from the beam. */
enum { RADIAL_STEPS = 4 };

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

/* The longer side of the frame, in pixels: what the geometry scales with. */
static int
largerSide(const SyntheticOptions &options)
{
    return options.width > options.height ? options.width : options.height;
}

/*
 * geometryOf --
 *
 *	The detector of the frame's size, and a beam centre slightly off the
 *	middle, as on a real beamline.
 */

static SyntheticGeometry
geometryOf(const SyntheticOptions &options)
{
    SyntheticGeometry geometry;
    geometry.pixelMm = std::round(DEFAULT_DETECTOR_MM / largerSide(options) * 1e4) / 1e4;
    geometry.binned = false;
    geometry.serialNumber = 0;
    geometry.distanceMm = DEFAULT_DISTANCE_MM;
    for (const DetectorModel &model : DETECTOR_MODELS) {
	if (options.width == model.size && options.height == model.size) {
	    geometry.pixelMm = model.pixelMm;
	    geometry.binned = model.binned;
	    geometry.serialNumber = model.serialNumber;
	    geometry.distanceMm = model.distanceMm;
	}
    }
    geometry.wavelengthA = WAVELENGTH_A;
    geometry.beamColumn = std::round(options.width * 0.507 * 10.0) / 10.0;
    geometry.beamRow = std::round(options.height * 0.494 * 10.0) / 10.0;
    const SyntheticCounter &counter = options.counter;
    if (counter.pixelMm > 0.0) {
	geometry.pixelMm = counter.pixelMm;
	geometry.binned = false;
	geometry.serialNumber = 0;
	geometry.distanceMm = counter.distanceMm;
	geometry.beamColumn = counter.beamColumn;
	geometry.beamRow = counter.beamRow;
    }
    geometry.twoTheta = options.twoTheta * M_PI / 180.0;
    return geometry;
}

/* A point in the laboratory, mm from the sample: x along a row, z the beam. */
struct LabPoint {
    double x, y, z;
};

/* The place of a detector point (pixels from the first pixel's corner). */
static LabPoint
labPoint(const SyntheticGeometry &geometry, double column, double row)
{
    double a = (column - geometry.beamColumn) * geometry.pixelMm;
    double b = (row - geometry.beamRow) * geometry.pixelMm;
    double c = std::cos(geometry.twoTheta), s = std::sin(geometry.twoTheta);
    return {a, b * c - geometry.distanceMm * s, geometry.distanceMm * c + b * s};
}

/*
 * The radius in pixels about the beam at which a detector at 2-theta 0
 * sees the scattering angle of a detector point: what the background
 * table is indexed by. Infinite from 90 degrees on.
 */
static double
flatRadius(const SyntheticGeometry &geometry, double column, double row)
{
    if (geometry.twoTheta == 0.0) {
	double dx = column - geometry.beamColumn, dy = row - geometry.beamRow;
	return std::sqrt(dx * dx + dy * dy);
    }
    LabPoint p = labPoint(geometry, column, row);
    if (p.z <= 0.0) {
	return HUGE_VAL;
    }
    return geometry.distanceMm * std::hypot(p.x, p.y) / p.z / geometry.pixelMm;
}

/*
 * Where the direction at scattering angle twoTheta (radians) and azimuth
 * angle (0 along a row) meets the detector, into *columnPtr and *rowPtr;
 * false when it runs away from it.
 */
static bool
detectorPointAt(const SyntheticGeometry &geometry, double twoTheta, double angle,
    double *columnPtr, double *rowPtr)
{
    if (geometry.twoTheta == 0.0) {
	double radius = geometry.distanceMm * std::tan(twoTheta) / geometry.pixelMm;
	*columnPtr = geometry.beamColumn + radius * std::cos(angle);
	*rowPtr = geometry.beamRow + radius * std::sin(angle);
	return true;
    }
    double kx = std::sin(twoTheta) * std::cos(angle);
    double ky = std::sin(twoTheta) * std::sin(angle);
    double kz = std::cos(twoTheta);
    double c = std::cos(geometry.twoTheta), s = std::sin(geometry.twoTheta);
    /* Along the normal (0, -s, c); down the rows is (0, c, s). */
    double towards = c * kz - s * ky;
    if (towards <= 1e-9) {
	return false;
    }
    double t = geometry.distanceMm / towards;
    *columnPtr = geometry.beamColumn + t * kx / geometry.pixelMm;
    *rowPtr = geometry.beamRow + t * (c * ky + s * kz) / geometry.pixelMm;
    return true;
}

/* Where the direct beam meets the detector, in pixels. */
static void
beamOnDetector(const SyntheticGeometry &geometry, double *columnPtr, double *rowPtr)
{
    detectorPointAt(geometry, 0.0, 0.0, columnPtr, rowPtr);
}

/* The counts a pixel records without X-rays: none on a photon counter. */
static float
pedestalOf(const SyntheticOptions &options)
{
    return options.counter.pixelMm > 0.0 ? 0.0f : (float) PEDESTAL;
}

/* The scattering angle 2-theta (radians) at a distance in pixels from the beam. */
static double
twoThetaAt(const SyntheticGeometry &geometry, double radius)
{
    return std::atan(radius * geometry.pixelMm / geometry.distanceMm);
}

/* Resolution 1/d (1/angstrom) at a scattering angle 2-theta. */
static double
resolutionAt(const SyntheticGeometry &geometry, double twoTheta)
{
    return 2.0 * std::sin(0.5 * twoTheta) / geometry.wavelengthA;
}

/*
 * The radius in pixels (flatRadius) of the frame's corner of the highest
 * scattering angle, below 90 degrees: the background table's reach.
 */
static double
cornerRadius(const SyntheticOptions &options, const SyntheticGeometry &geometry)
{
    if (geometry.twoTheta == 0.0) {
	double dx = std::max(geometry.beamColumn, options.width - geometry.beamColumn);
	double dy = std::max(geometry.beamRow, options.height - geometry.beamRow);
	return std::sqrt(dx * dx + dy * dy);
    }
    double farthest = 0.0;
    for (double column : {0.0, (double) options.width}) {
	for (double row : {0.0, (double) options.height}) {
	    double radius = flatRadius(geometry, column, row);
	    if (std::isfinite(radius)) {
		farthest = std::max(farthest, radius);
	    }
	}
    }
    return farthest;
}

/* The crystal of a seed: how many spots, and how fast they fade with resolution. */
struct Crystal {
    int spotsPerFrame;
    double wilsonB;			/* angstrom squared */
};

static Crystal
crystalOf(uint64_t seed)
{
    uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL;
    Crystal crystal;
    crystal.spotsPerFrame = 500 + (int) (2500.0 * uniform(&state));
    crystal.wilsonB = 15.0 + 20.0 * uniform(&state);
    return crystal;
}

/*
 * The spots of the sweep: those of each frame, and of one frame before and
 * after. Frames smaller than any detector's, 1024 x 1024, get fewer, so
 * that their spots stay as sparse.
 */
int64_t
seriesSpotCount(const SyntheticOptions &options)
{
    int perFrame = options.spots;
    if (perFrame == 0) {
	double share = std::min(1.0,
		(double) options.width * options.height / (1024.0 * 1024.0));
	perFrame = std::max(1, (int) (crystalOf(options.seed).spotsPerFrame * share));
    }
    return (int64_t) perFrame * (options.frames + 2);
}

/*
 * makeSpots --
 *
 *	The crystal's reflections over the whole sweep, sorted by rocking
 *	centre: each has a place on the detector and a rocking angle, so that
 *	it shows on the one or two frames whose oscillation passes through
 *	it. They crowd towards low resolution, fade away from it (Wilson's
 *	B), and their strengths follow a steep power law over five decades:
 *	most are weak, a few overload.
 */

static std::vector<SyntheticSpot>
makeSpots(const SyntheticOptions &options, const SyntheticGeometry &geometry,
    double *widestMosaicPtr)
{
    uint64_t state = options.seed * 0x2545f4914f6cdd1dULL + 1;
    Crystal crystal = crystalOf(options.seed);
    double sweepStart = options.oscStart - options.oscRange;
    double sweep = options.oscRange * (options.frames + 2);
    int64_t count = seriesSpotCount(options);
    double sMax = resolutionAt(geometry,
	    twoThetaAt(geometry, cornerRadius(options, geometry)));
    double sMin = std::min(1.0 / 40.0, 0.5 * sMax);
    /* Resolutions drawn with density growing as the square root of 1/d. */
    double lowCube = std::pow(sMin, 1.5), highCube = std::pow(sMax, 1.5);
    /* A power law of exponent -1.5 between 1 and 10^5. */
    const double alpha = 0.5, tail = std::pow(1e5, -alpha);
    std::vector<SyntheticSpot> spots;

    *widestMosaicPtr = 0.0;
    spots.reserve((size_t) count);
    for (int64_t k = 0; k < count; k++) {
	SyntheticSpot spot;
	double s = 0.0;
	/* Those beyond the frame's edges are drawn again, a few times. */
	for (int attempt = 0; attempt < 16; attempt++) {
	    s = std::pow(lowCube + (highCube - lowCube) * uniform(&state), 1.0 / 1.5);
	    double twoTheta = 2.0 * std::asin(0.5 * geometry.wavelengthA * s);
	    double angle = 2.0 * M_PI * uniform(&state);
	    bool meets = detectorPointAt(geometry, twoTheta, angle, &spot.column,
		    &spot.row);
	    if (meets && spot.column >= 0.0 && spot.column < options.width
		    && spot.row >= 0.0 && spot.row < options.height) {
		break;
	    }
	}
	spot.sigma = SPOT_SIGMA_MM * (1.0 + uniform(&state)) / geometry.pixelMm;
	double strength = std::pow(1.0 - (1.0 - tail) * uniform(&state), -1.0 / alpha);
	spot.intensity = 750.0 * strength
		* std::exp(-0.5 * crystal.wilsonB * s * s);
	spot.phi = sweepStart + sweep * uniform(&state);
	spot.mosaic = options.oscRange * (0.2 + 0.5 * uniform(&state));
	*widestMosaicPtr = std::max(*widestMosaicPtr, spot.mosaic);
	spots.push_back(spot);
    }
    std::stable_sort(spots.begin(), spots.end(),
	    [](const SyntheticSpot &a, const SyntheticSpot &b) {
		return a.phi < b.phi;
	    });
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

/* The beam stop's shadow: its disc, and its arm from the beam to the left edge. */
struct Shadow {
    double column, row;
    double radiusSquared, armHalfWidth;
};

static Shadow
shadowOf(const SyntheticOptions &options, const SyntheticGeometry &geometry)
{
    double scale = largerSide(options);
    Shadow shadow;
    beamOnDetector(geometry, &shadow.column, &shadow.row);
    shadow.radiusSquared = (0.025 * scale) * (0.025 * scale);
    shadow.armHalfWidth = 0.008 * scale;
    return shadow;
}

static inline bool
inShadow(const Shadow &shadow, double dx, double dy)
{
    return dx * dx + dy * dy < shadow.radiusSquared
	    || (dx < 0.0 && dy > -shadow.armHalfWidth && dy < shadow.armHalfWidth);
}

/*
 * radialBackground --
 *
 *	The expected counts without spots at each quarter pixel of distance
 *	from the beam: the offset, then air scatter falling steeply from the
 *	beam, the solvent's broad scatter and its ring near 3.7 angstrom,
 *	each scaled by the pixel's area and its obliquity to the crystal.
 */

static std::vector<float>
radialBackground(const SyntheticOptions &options, const SyntheticGeometry &geometry)
{
    double area = geometry.pixelMm * geometry.pixelMm
	    / (REFERENCE_PIXEL_MM * REFERENCE_PIXEL_MM);
    /* Very coarse pixels would saturate: keep them near binned ones. */
    area = std::min(area, 4.0);
    double ringS = 1.0 / WATER_RING_A;
    size_t steps = (size_t) (cornerRadius(options, geometry) * RADIAL_STEPS) + 2;
    std::vector<float> table(steps);

    for (size_t k = 0; k < steps; k++) {
	double twoTheta = twoThetaAt(geometry, (double) k / RADIAL_STEPS);
	double s = resolutionAt(geometry, twoTheta);
	double obliquity = std::pow(std::cos(twoTheta), 3.0);
	double air = 150.0 * std::exp(-s / 0.04);
	double solvent = 40.0 * std::exp(-0.5 * ((s - 0.25) / 0.14) * ((s - 0.25) / 0.14));
	double ring = 45.0 * std::exp(-0.5 * ((s - ringS) / 0.03) * ((s - ringS) / 0.03));
	double low = 30.0 / (1.0 + (s / 0.15) * (s / 0.15));
	table[k] = (float) (pedestalOf(options)
		+ area * obliquity * (air + solvent + ring + low));
    }
    return table;
}

/* A handful of hot pixels, the same on every frame of the detector. */
static std::vector<SyntheticHotPixel>
makeHotPixels(const SyntheticOptions &options)
{
    uint64_t state = options.seed * 0xd1b54a32d192ed03ULL + 7;
    int64_t n = (int64_t) options.width * options.height;
    int count = 4 + (int) (5.0 * uniform(&state));
    std::vector<SyntheticHotPixel> hot;
    for (int k = 0; k < count; k++) {
	SyntheticHotPixel pixel;
	pixel.index = (int64_t) (uniform(&state) * (double) n);
	pixel.counts = (float) (800.0 * std::pow(20.0, uniform(&state)));
	hot.push_back(pixel);
    }
    return hot;
}

/*
 * fillBackground --
 *
 *	The background's expected counts, from the radial table; in the beam
 *	stop's shadow only the offset and a trace of scatter remain.
 */

static void
fillBackground(std::vector<float> *countsPtr, const SyntheticSeries &series)
{
    const SyntheticOptions &options = series.options;
    Shadow shadow = shadowOf(options, series.geometry);
    const float *table = series.radialCounts.data();
    float *counts = countsPtr->data();
    float pedestal = pedestalOf(options);

    /* Just short of the table's end, where the frame reaches beyond it. */
    double last = std::nextafter((double) (series.radialCounts.size() - 1), 0.0);
    for (int row = 0; row < options.height; row++) {
	double dy = row - shadow.row;
	float *line = counts + (size_t) row * options.width;
	for (int column = 0; column < options.width; column++) {
	    double dx = column - shadow.column;
	    double r = std::min(last,
		    flatRadius(series.geometry, column, row) * RADIAL_STEPS);
	    size_t k = (size_t) r;
	    float t = (float) (r - (double) k);
	    float value = table[k] + t * (table[k + 1] - table[k]);
	    if (inShadow(shadow, dx, dy)) {
		value = pedestal + 0.01f * (value - pedestal);
	    }
	    line[column] = value;
	}
    }
    for (const SyntheticHotPixel &hot : series.hotPixels) {
	counts[hot.index] += hot.counts;
    }
}

/*
 * pixelShares --
 *
 *	The part of a Gaussian profile of centre and sigma that falls on each
 *	pixel from first on, into shares: integrated over the pixel, so that
 *	spots narrower than a pixel keep their counts.
 */

static void
pixelShares(double centre, double sigma, int first, int count,
    std::vector<double> *sharesPtr)
{
    double scale = 1.0 / (std::sqrt(2.0) * sigma);
    sharesPtr->resize((size_t) count);
    double lower = std::erf((first - centre) * scale);
    for (int k = 0; k < count; k++) {
	double upper = std::erf((first + k + 1 - centre) * scale);
	(*sharesPtr)[(size_t) k] = 0.5 * (upper - lower);
	lower = upper;
    }
}

/*
 * addSpots --
 *
 *	Adds the part of each spot recorded on the frame whose oscillation
 *	starts at phi start; the beam stop hides what falls behind it.
 */

static void
addSpots(std::vector<float> *countsPtr, const SyntheticSeries &series,
    double start)
{
    const SyntheticOptions &options = series.options;
    Shadow shadow = shadowOf(options, series.geometry);
    double margin = 6.0 * series.widestMosaic;
    std::vector<double> across, down;

    auto first = std::lower_bound(series.spots.begin(), series.spots.end(),
	    start - margin, [](const SyntheticSpot &spot, double phi) {
		return spot.phi < phi;
	    });
    for (auto it = first; it != series.spots.end()
	    && it->phi <= start + options.oscRange + margin; ++it) {
	const SyntheticSpot &spot = *it;
	double fraction = recordedFraction(spot, start, options.oscRange);
	if (fraction < 1e-3) {
	    continue;
	}
	double total = spot.intensity * fraction;
	double peak = total / (2.0 * M_PI * spot.sigma * spot.sigma);
	/* Out to where the profile falls below a count. */
	double reach = spot.sigma * std::min(8.0,
		std::sqrt(2.0 * std::log(std::max(peak, 2.0)))) + 1.0;
	int c0 = std::max(0, (int) std::floor(spot.column - reach));
	int c1 = std::min(options.width - 1, (int) std::floor(spot.column + reach));
	int r0 = std::max(0, (int) std::floor(spot.row - reach));
	int r1 = std::min(options.height - 1, (int) std::floor(spot.row + reach));
	if (c0 > c1 || r0 > r1) {
	    continue;
	}
	pixelShares(spot.column, spot.sigma, c0, c1 - c0 + 1, &across);
	pixelShares(spot.row, spot.sigma, r0, r1 - r0 + 1, &down);
	for (int row = r0; row <= r1; row++) {
	    double rowCounts = total * down[(size_t) (row - r0)];
	    double dy = row - shadow.row;
	    float *line = countsPtr->data() + (size_t) row * options.width;
	    for (int column = c0; column <= c1; column++) {
		if (!inShadow(shadow, column - shadow.column, dy)) {
		    line[column] += (float) (rowCounts * across[(size_t) (column - c0)]);
		}
	    }
	}
    }
}

/*
 * normalQuantiles --
 *
 *	4096 equally likely values of a standard normal deviate: twelve
 *	random bits pick one, so one draw of the generator noises five pixels.
 */

enum { QUANTILE_BITS = 12, QUANTILES = 1 << QUANTILE_BITS };

static const std::array<float, QUANTILES> &
normalQuantiles(void)
{
    static const std::array<float, QUANTILES> table = [] {
	std::array<float, QUANTILES> values;
	for (int k = 0; k < QUANTILES; k++) {
	    /* The x at which the normal distribution reaches (k + 1/2) / 4096. */
	    double p = (k + 0.5) / QUANTILES, low = -10.0, high = 10.0;
	    for (int step = 0; step < 60; step++) {
		double middle = 0.5 * (low + high);
		if (0.5 * std::erfc(-middle / std::sqrt(2.0)) < p) {
		    low = middle;
		} else {
		    high = middle;
		}
	    }
	    values[(size_t) k] = (float) (0.5 * (low + high));
	}
	return values;
    }();
    return table;
}

/* Normal deviates drawn from the quantiles, twelve random bits each. */
struct NormalDeviates {
    const float *quantiles;
    uint64_t state, bits;
    int bitsLeft;
};

static NormalDeviates
normalDeviates(uint64_t seed)
{
    return NormalDeviates{normalQuantiles().data(), seed, 0, 0};
}

static inline float
nextDeviate(NormalDeviates *deviates)
{
    if (deviates->bitsLeft < QUANTILE_BITS) {
	deviates->bits = nextRandom(&deviates->state);
	deviates->bitsLeft = 64;
    }
    float deviate = deviates->quantiles[deviates->bits & (QUANTILES - 1)];
    deviates->bits >>= QUANTILE_BITS;
    deviates->bitsLeft -= QUANTILE_BITS;
    return deviate;
}

/*
 * toIntensities --
 *
 *	Expected counts to recorded ones: counting noise above the offset and
 *	the read-out noise, then the detector's 16-bit ceiling. A pixel whose
 *	expected counts reach the ceiling is overloaded and stays at it.
 */

static void
toIntensities(const std::vector<float> &counts, uint64_t seed,
    std::vector<uint16_t> *pixelsPtr)
{
    NormalDeviates deviates = normalDeviates(seed);
    uint16_t *pixels = pixelsPtr->data();

    for (size_t k = 0; k < counts.size(); k++) {
	float mean = counts[k];
	if (mean >= (float) SATURATED) {
	    pixels[k] = SATURATED;
	    continue;
	}
	float deviate = nextDeviate(&deviates);
	float signal = std::max(0.0f, mean - (float) PEDESTAL);
	float value = mean + std::sqrt(NOISE_GAIN * signal + READ_NOISE * READ_NOISE) * deviate;
	if (value <= 0.0f) {
	    pixels[k] = 0;
	} else if (value >= (float) SATURATED) {
	    pixels[k] = SATURATED;
	} else {
	    pixels[k] = (uint16_t) (value + 0.5f);
	}
    }
}

/*
 * toCounts --
 *
 *	Expected counts to counted ones on a photon counter: counting noise
 *	alone, then its count cutoff.
 */

static void
toCounts(const std::vector<float> &counts, uint64_t seed, int32_t cutoff,
    std::vector<int32_t> *countsPtr)
{
    NormalDeviates deviates = normalDeviates(seed);
    int32_t *out = countsPtr->data();

    for (size_t k = 0; k < counts.size(); k++) {
	float mean = counts[k];
	float deviate = nextDeviate(&deviates);
	double value = mean + std::sqrt(std::max(0.0f, mean)) * deviate;
	out[k] = value <= 0.0 ? 0 : value >= cutoff ? cutoff : (int32_t) (value + 0.5);
    }
}

/*
 * The oscillation start of a frame of the series, numbered from 1; a
 * break skips ten frames' worth, as a scan restarted elsewhere would.
 */
double
seriesFrameStart(const SyntheticOptions &options, int frameNumber)
{
    int skipped = options.oscBreak > 0 && frameNumber >= options.oscBreak ? 10 : 0;
    return options.oscStart + (frameNumber - 1 + skipped) * options.oscRange;
}

/*
 * prepareSeries --
 *
 *	What all frames of a series share, made once: the geometry, the
 *	reflections of the whole sweep, the background by distance from the
 *	beam and the hot pixels.
 */

void
prepareSeries(const SyntheticOptions &options, SyntheticSeries *seriesPtr)
{
    seriesPtr->options = options;
    seriesPtr->geometry = geometryOf(options);
    seriesPtr->spots = makeSpots(options, seriesPtr->geometry,
	    &seriesPtr->widestMosaic);
    seriesPtr->radialCounts = radialBackground(options, seriesPtr->geometry);
    seriesPtr->hotPixels = makeHotPixels(options);
}

/*
 * The expected counts of frame frameNumber (from 1) of a prepared series,
 * before noise: the background and the spots of its oscillation.
 */
static std::vector<float>
expectedCounts(const SyntheticSeries &series, int frameNumber)
{
    const SyntheticOptions &options = series.options;
    std::vector<float> counts((size_t) options.width * options.height);
    fillBackground(&counts, series);
    addSpots(&counts, series, seriesFrameStart(options, frameNumber));
    return counts;
}

/* The seed of a frame's noise: each frame of each series its own. */
static uint64_t
noiseSeed(const SyntheticOptions &options, int frameNumber)
{
    return options.seed * 1000003ULL + (uint64_t) frameNumber;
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
    std::vector<float> counts = expectedCounts(series, frameNumber);
    pixelsPtr->resize(counts.size());
    toIntensities(counts, noiseSeed(series.options, frameNumber), pixelsPtr);
}

/*
 * makeSeriesCounts --
 *
 *	makeSeriesFrame for a series of a photon counter (options.counter):
 *	32-bit counts, up to its cutoff.
 */

void
makeSeriesCounts(const SyntheticSeries &series, int frameNumber,
    std::vector<int32_t> *countsPtr)
{
    std::vector<float> counts = expectedCounts(series, frameNumber);
    countsPtr->resize(counts.size());
    toCounts(counts, noiseSeed(series.options, frameNumber),
	    series.options.counter.countCutoff, countsPtr);
}

/*
 * frameDate --
 *
 *	When the frame was taken, as detectors write DATE: the run starts at
 *	a time of day between 2004 and 2018 fixed by the seed, and each frame
 *	takes its exposure and a second to read out.
 */

static std::string
frameDate(const SyntheticOptions &options, int frameNumber)
{
    uint64_t state = options.seed * 0x94d049bb133111ebULL + 3;
    const time_t start2004 = 1072915200;	/* 2004-01-01 00:00 UTC */
    int64_t day = (int64_t) (uniform(&state) * 15 * 365);
    int64_t second = 8 * 3600 + (int64_t) (uniform(&state) * 12 * 3600);
    time_t when = start2004 + (time_t) (day * 86400 + second)
	    + (time_t) (frameNumber - 1) * (time_t) (EXPOSURE_S + 1.0);
    struct tm fields;
    char text[64];
    if (gmtime_r(&when, &fields) == NULL
	    || strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y", &fields) == 0) {
	return "unknown";
    }
    return text;
}

/* The 512-byte header of a frame, padded with spaces as detectors write it. */
std::string
seriesFrameHeader(const SyntheticSeries &series, int frameNumber)
{
    const SyntheticOptions &options = series.options;
    const SyntheticGeometry &geometry = series.geometry;
    double start = seriesFrameStart(options, frameNumber);
    char text[HEADER_BYTES + 1];
    int n = snprintf(text, sizeof(text),
	    "{\n"
	    "HEADER_BYTES=%5d;\n"
	    "DIM=2;\n"
	    "BYTE_ORDER=%s;\n"
	    "TYPE=unsigned_short;\n"
	    "SIZE1=%d;\n"
	    "SIZE2=%d;\n"
	    "PIXEL_SIZE=%.4f;\n"
	    "BIN=%s;\n"
	    "ADC=%s;\n"
	    "DETECTOR_SN=%d;\n"
	    "BEAMLINE=makeframe;\n"
	    "DATE=%s;\n"
	    "TIME=%.2f;\n"
	    "DISTANCE=%.2f;\n"
	    "OSC_RANGE=%.3f;\n"
	    "PHI=%.3f;\n"
	    "OSC_START=%.3f;\n"
	    "TWOTHETA=%.3f;\n"
	    "AXIS=phi;\n"
	    "WAVELENGTH=%.5f;\n"
	    "BEAM_CENTER_X=%.2f;\n"
	    "BEAM_CENTER_Y=%.2f;\n"
	    "IMAGE_PEDESTAL=%d;\n"
	    "CCD_IMAGE_SATURATION=%d;\n"
	    "}\n",
	    HEADER_BYTES, options.bigEndian ? "big_endian" : "little_endian",
	    options.width, options.height, geometry.pixelMm,
	    geometry.binned ? "2x2" : "none", geometry.binned ? "fast" : "slow",
	    geometry.serialNumber, frameDate(options, frameNumber).c_str(),
	    EXPOSURE_S, geometry.distanceMm, options.oscRange, start, start,
	    options.twoTheta, geometry.wavelengthA,
	    /* ADSC's X runs down the rows (slow axis), Y along a row. */
	    geometry.beamRow * geometry.pixelMm,
	    geometry.beamColumn * geometry.pixelMm, PEDESTAL, SATURATED);
    /* The options are bounded so that it fits; never read past the text. */
    size_t length = n < 0 ? 0 : (size_t) n;
    std::string header(text, length < sizeof(text) ? length : sizeof(text) - 1);
    header.resize(HEADER_BYTES, ' ');
    return header;
}

/*
 * writeFrameFile --
 *
 *	Writes frame frameNumber of the series: its header, then its pixels
 *	as 16-bit values in the byte order that header names. Returns false
 *	and leaves a message in *errorPtr when it cannot.
 */

bool
writeFrameFile(const std::string &path, const SyntheticSeries &series,
    int frameNumber, const std::vector<uint16_t> &pixels,
    std::string *errorPtr)
{
    std::string header = seriesFrameHeader(series, frameNumber);
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL) {
	*errorPtr = "couldn't create \"" + path + "\": " + strerror(errno);
	return false;
    }
    bool ok = fwrite(header.data(), 1, header.size(), file) == header.size();
    /* In pieces, so that a large frame needs no second copy in memory. */
    const size_t piece = 65536;
    std::vector<unsigned char> bytes(2 * piece);
    int high = series.options.bigEndian ? 0 : 1;
    for (size_t from = 0; ok && from < pixels.size(); from += piece) {
	size_t count = std::min(piece, pixels.size() - from);
	for (size_t k = 0; k < count; k++) {
	    uint16_t value = pixels[from + k];
	    bytes[2 * k + high] = (unsigned char) (value >> 8);
	    bytes[2 * k + 1 - high] = (unsigned char) (value & 0xff);
	}
	ok = fwrite(bytes.data(), 1, 2 * count, file) == 2 * count;
    }
    if (fclose(file) != 0) {
	ok = false;
    }
    if (!ok) {
	*errorPtr = "couldn't write \"" + path + "\": " + strerror(errno);
    }
    return ok;
}
