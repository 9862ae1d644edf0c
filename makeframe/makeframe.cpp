/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * makeframe.cpp --
 *
 *	The command that writes a numbered series of synthetic ADSC frames
 *	(see syntheticFrame.h for what they show). The output depends only on
 *	the command line, so a seed always gives the same frames.
 */

#include "cbfWriter.h"
#include "syntheticFrame.h"
#include "eigerWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

/* The command line: the series, and the name its files start with. */
struct Options {
    SyntheticOptions series;
    std::string name;
    std::string format = "adsc";	/* or eiger (eigerWriter.h) */
    EigerWriterOptions eiger;
    bool sizeGiven = false;
    bool help = false;		/* --help or -h: the usage, and nothing made. */
    bool cbf = false;		/* --format cbf: a Pilatus 6M's CBF files */
};

/* The usage goes to out: stdout when asked for, stderr after an error. */
static void
usage(FILE *out)
{
    fprintf(out, "usage: makeframe [--size N|WxH] [--seed S] [--frames K]"
	    " [--osc-start DEG] [--osc-range DEG] [--osc-break K]"
	    " [--spots N] [--big-endian]"
	    " [--two-theta DEG] [--format adsc|cbf] NAME\n"
	    "writes NAME_001.img, NAME_002.img, ... (ADSC), or NAME_00001.cbf,"
	    " ... (a Pilatus 6M); angles in steps of 0.001;\n"
	    "--osc-break K: from frame K on, OSC_START (a CBF frame's Start_angle, an Eiger master's omega) is ten ranges ahead\n"
	    "       makeframe --format eiger [--frames-per-file N] [--bits 16|32]"
	    " [--nexus] [options] NAME\n"
	    "writes NAME_master.h5 and NAME_data_000001.h5, ... (--nexus: NAME.nxs),"
	    " an Eiger 16M unless --size\n");
}

/* A whole-number argument in [low, high]; false when it is not one. */
static bool
parseInteger(const char *text, long long low, long long high, long long *valuePtr)
{
    char *end;
    errno = 0;
    long long value = strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
	return false;
    }
    *valuePtr = value;
    return true;
}

/* A number above low and at most high; false when it is not one. */
static bool
parseNumber(const char *text, double low, double high, double *valuePtr)
{
    char *end;
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !(value > low && value <= high)) {
	return false;
    }
    *valuePtr = value;
    return true;
}

/*
 * An angle above low and at most high, in whole thousandths of a degree:
 * the header states angles with three decimals, so any finer step would
 * make the oscillation of the frames differ from what their headers say.
 */
static bool
parseDegrees(const char *text, double low, double high, double *valuePtr)
{
    double value;
    if (!parseNumber(text, low, high, &value)) {
	return false;
    }
    double thousandths = value * 1000.0;
    if (std::fabs(thousandths - std::round(thousandths)) > 1e-6) {
	return false;
    }
    *valuePtr = value;
    return true;
}

/* Frame sizes are read from four digits, so 9999 is the largest. */
static bool
parseSize(const char *text, int *widthPtr, int *heightPtr)
{
    long long width, height;
    const char *x = strchr(text, 'x');
    if (x == NULL) {
	if (!parseInteger(text, 1, 9999, &width)) {
	    return false;
	}
	*widthPtr = *heightPtr = (int) width;
	return true;
    }
    std::string first(text, (size_t) (x - text));
    if (!parseInteger(first.c_str(), 1, 9999, &width)
	    || !parseInteger(x + 1, 1, 9999, &height)) {
	return false;
    }
    *widthPtr = (int) width;
    *heightPtr = (int) height;
    return true;
}

/* Fills options from argv; false, with a message, on anything wrong. */
static bool
parseOptions(int argc, char **argv, Options *optionsPtr)
{
    for (int i = 1; i < argc; i++) {
	std::string arg = argv[i];
	if (arg == "--help" || arg == "-h") {
	    optionsPtr->help = true;
	    return true;
	}
	if (arg[0] != '-' || arg == "-") {
	    if (!optionsPtr->name.empty()) {
		fprintf(stderr, "makeframe: more than one NAME given\n");
		return false;
	    }
	    optionsPtr->name = arg;
	    continue;
	}
	if (arg == "--big-endian" || arg == "--nexus") {
	    optionsPtr->series.bigEndian |= arg == "--big-endian";
	    optionsPtr->eiger.nexus |= arg == "--nexus";
	    continue;
	}
	/* An option last on the line is named as unknown before as valueless. */
	const char *value = i + 1 < argc ? argv[++i] : NULL;
	const char *text = value != NULL ? value : "";
	long long number = 0;
	bool ok;
	SyntheticOptions *seriesPtr = &optionsPtr->series;
	if (arg == "--size") {
	    ok = parseSize(text, &seriesPtr->width, &seriesPtr->height);
	    optionsPtr->sizeGiven = true;
	} else if (arg == "--seed") {
	    ok = parseInteger(text, 0, INT64_MAX, &number);
	    seriesPtr->seed = (uint64_t) number;
	} else if (arg == "--frames") {
	    ok = parseInteger(text, 1, 100000, &number);
	    seriesPtr->frames = (int) number;
	} else if (arg == "--spots") {
	    ok = parseInteger(text, 1, 10000000, &number);
	    seriesPtr->spots = (int) number;
	} else if (arg == "--osc-start") {
	    /* Bounded so that the header keeps its 512 bytes. */
	    ok = parseDegrees(text, -1e6, 1e6, &seriesPtr->oscStart);
	} else if (arg == "--osc-break") {
	    ok = parseInteger(text, 1, 999, &number);
	    seriesPtr->oscBreak = (int) number;
	} else if (arg == "--osc-range") {
	    ok = parseDegrees(text, 0.0, 360.0, &seriesPtr->oscRange);
	} else if (arg == "--two-theta") {
	    /* Swung out as frameview(1) states: towards row 0 when positive. */
	    ok = parseDegrees(text, -60.001, 60.0, &seriesPtr->twoTheta)
		    && std::fabs(seriesPtr->twoTheta) <= 60.0;
	} else if (arg == "--format") {
	    ok = strcmp(text, "adsc") == 0 || strcmp(text, "eiger") == 0
		    || strcmp(text, "cbf") == 0;
	    optionsPtr->format = text;
	    optionsPtr->cbf = strcmp(text, "cbf") == 0;
	} else if (arg == "--frames-per-file") {
	    ok = parseInteger(text, 1, 100000, &number);
	    optionsPtr->eiger.framesPerFile = (int) number;
	} else if (arg == "--bits") {
	    ok = strcmp(text, "16") == 0 || strcmp(text, "32") == 0;
	    optionsPtr->eiger.bits = atoi(text);
	} else {
	    fprintf(stderr, "makeframe: unknown option \"%s\"\n", arg.c_str());
	    return false;
	}
	if (value == NULL) {
	    fprintf(stderr, "makeframe: %s needs a value\n", arg.c_str());
	    return false;
	}
	if (!ok) {
	    fprintf(stderr, "makeframe: bad value \"%s\" for %s\n", value,
		    arg.c_str());
	    return false;
	}
    }
    if (optionsPtr->name.empty()) {
	fprintf(stderr, "makeframe: no NAME given\n");
	return false;
    }
    /* ADSC series are numbered in three digits. */
    if (optionsPtr->format == "adsc" && optionsPtr->series.frames > 999) {
	fprintf(stderr, "makeframe: bad value \"%d\" for --frames (at most 999)\n",
		optionsPtr->series.frames);
	return false;
    }
    if (optionsPtr->format == "eiger" && !optionsPtr->sizeGiven) {
	optionsPtr->series.width = EIGER_WIDTH;
	optionsPtr->series.height = EIGER_HEIGHT;
    }
    if (optionsPtr->cbf) {
	usePilatus(&optionsPtr->series, optionsPtr->sizeGiven);
    }
    int64_t spots = seriesSpotCount(optionsPtr->series);
    if (spots > SERIES_MAX_SPOTS) {
	fprintf(stderr, "makeframe: a series of %lld spots is too many (at most %d:"
		" fewer frames, or a smaller size or --spots)\n", (long long) spots,
		(int) SERIES_MAX_SPOTS);
	return false;
    }
    return true;
}

int
main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
	usage(stderr);
	return 2;
    }
    if (options.help) {
	usage(stdout);
	return 0;
    }
    if (options.cbf) {
	std::string error;
	if (!writeCbfSeries(options.name, options.series, &error)) {
	    fprintf(stderr, "makeframe: %s\n", error.c_str());
	    return 1;
	}
	return 0;
    }
    SyntheticSeries series;
    prepareSeries(options.series, &series);
    if (options.format == "eiger") {
	std::string error;
	if (!writeEigerCollection(options.name, series, options.eiger, &error)) {
	    fprintf(stderr, "makeframe: %s\n", error.c_str());
	    return 1;
	}
	return 0;
    }

    std::vector<uint16_t> pixels;
    for (int frame = 1; frame <= options.series.frames; frame++) {
	makeSeriesFrame(series, frame, &pixels);
	char suffix[16];
	snprintf(suffix, sizeof(suffix), "_%03d.img", frame);
	std::string error;
	if (!writeFrameFile(options.name + suffix, series, frame, pixels,
		&error)) {
	    fprintf(stderr, "makeframe: %s\n", error.c_str());
	    return 1;
	}
    }
    return 0;
}
