/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * syntheticFrame.h --
 *
 *	Synthetic ADSC frames that look like a diffraction experiment, for
 *	makeframe and the benchmarks: a series is prepared once from its
 *	options, then each of its frames is made in memory, given its header
 *	and written as a frame file.
 */

#ifndef SYNTHETIC_FRAME_H
#define SYNTHETIC_FRAME_H

#include <cstdint>
#include <string>
#include <vector>

/*
 * A photon-counting detector (a Pilatus) in place of the ADSC one that
 * the frame's size picks: its pixel, distance and beam centre, no offset
 * or read-out noise, and counts up to its cutoff. pixelMm 0: none.
 */
struct SyntheticCounter {
    double pixelMm = 0.0;
    double distanceMm = 0.0;
    double beamColumn = 0.0, beamRow = 0.0;	/* in pixels */
    int32_t countCutoff = 0;
};

/* What a series looks like; the defaults make one 1024 x 1024 frame. */
struct SyntheticOptions {
    int width = 1024;
    int height = 1024;
    uint64_t seed = 1;
    int frames = 1;
    double oscStart = 0.0;		/* degrees, first frame */
    double oscRange = 1.0;		/* degrees per frame, above 0 */
    int oscBreak = 0;			/* from this frame on, the start is ten
					 * ranges further on; 0: none */
    int spots = 0;			/* per frame; 0: the crystal's own */
    bool bigEndian = false;		/* pixels most significant byte first */
    double twoTheta = 0.0;		/* degrees the detector is swung out */
    SyntheticCounter counter;
};

/*
 * The detector and the experiment: the detector is chosen by the frame's
 * size (the modes of ADSC's Quantum 4, 210 and 315), others are a 210 mm
 * face of that many pixels.
 */
struct SyntheticGeometry {
    double pixelMm;
    bool binned;			/* 2 x 2 binned readout */
    int serialNumber;			/* 0: no real detector of that size */
    double distanceMm;
    double wavelengthA;
    double beamColumn, beamRow;		/* the normal's foot, in pixels */
    /*
     * Radians the detector is swung out, as frameview(1) states it: about
     * the axis through the sample along the frame's rows, positive
     * towards row 0; the direct beam then meets it off the normal's foot.
     */
    double twoTheta;
};

struct SyntheticSpot {
    double column, row;
    double sigma;			/* profile width, pixels */
    double intensity;			/* total counts when fully recorded */
    double phi, mosaic;			/* rocking centre and width, degrees */
};

struct SyntheticHotPixel {
    int64_t index;			/* row * width + column */
    float counts;			/* added on every frame */
};

/* What every frame of a series shares: made once, then read by each frame. */
struct SyntheticSeries {
    SyntheticOptions options;
    SyntheticGeometry geometry;
    std::vector<SyntheticSpot> spots;	/* the sweep's, by rocking centre */
    double widestMosaic;		/* of any spot, degrees */
    std::vector<float> radialCounts;	/* background by distance from the beam */
    std::vector<SyntheticHotPixel> hotPixels;
};

/*
 * The spots of a whole sweep are held in memory, 48 bytes each: a series
 * may have at most this many.
 */
enum { SERIES_MAX_SPOTS = 20000000 };

int64_t		seriesSpotCount(const SyntheticOptions &options);
double		seriesFrameStart(const SyntheticOptions &options, int frameNumber);
void		prepareSeries(const SyntheticOptions &options,
		    SyntheticSeries *seriesPtr);
void		makeSeriesFrame(const SyntheticSeries &series, int frameNumber,
		    std::vector<uint16_t> *pixelsPtr);
void		makeSeriesCounts(const SyntheticSeries &series,
		    int frameNumber, std::vector<int32_t> *countsPtr);
std::string	seriesFrameHeader(const SyntheticSeries &series,
		    int frameNumber);
bool		writeFrameFile(const std::string &path,
		    const SyntheticSeries &series, int frameNumber,
		    const std::vector<uint16_t> &pixels, std::string *errorPtr);

#endif /* SYNTHETIC_FRAME_H */
