/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * scaleDataBench.cpp --
 *
 *	Times scaleData on synthetic detector frames of 2048, 4096 and 6144
 *	pixels square (benchFrame.h), with the automatic and a fixed window,
 *	with each implementation of its passes that the machine can run
 *	forced on it in turn (or only the one --pass=NAME names: avx2, sse2,
 *	portable), beside the straightforward loop and a memcpy of the
 *	frame's bytes, and prints ns per pixel and the ratios.
 *
 *	Usage: scaleDataBench ?--pass=NAME? ?Google Benchmark options?
 */

#include "benchFrame.h"
#include "scaleData.h"

#include <tcl.h>
#include "../tests/scaleDataReference.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

static const int frameSizes[] = {2048, 4096, 6144};

/* A fixed window such as a user drags to: a little above the background. */
enum { FIXED_MIN = 20, FIXED_MAX = 400 };

/*
 * A frame and its top-bit pixels, where they are and their values, so that
 * every iteration can put them back: scaleData clamps them in place.
 */
struct BenchFrame {
    std::vector<uint16_t> pixels;
    std::vector<int64_t> topBitPositions;
    std::vector<uint16_t> topBitValues;
};

static BenchFrame &
benchFrame(int size)
{
    static std::map<int, BenchFrame> frames;
    BenchFrame &frame = frames[size];
    if (frame.pixels.empty()) {
	SyntheticSeries series;
	makeBenchFrame(size, &series, &frame.pixels);
	for (size_t k = 0; k < frame.pixels.size(); k++) {
	    if (frame.pixels[k] >= 32768) {
		frame.topBitPositions.push_back((int64_t) k);
		frame.topBitValues.push_back(frame.pixels[k]);
	    }
	}
    }
    return frame;
}

static void
restoreTopBits(BenchFrame &frame)
{
    for (size_t t = 0; t < frame.topBitPositions.size(); t++) {
	frame.pixels[frame.topBitPositions[t]] = frame.topBitValues[t];
    }
}

/* The old command's way: a fresh display image from Tcl's allocator, one loop. */
static void
straightforwardScale(uint16_t *pixels, int size, int *minPtr, int *maxPtr,
    int *histogram)
{
    int64_t n = (int64_t) size * size;
    unsigned char *image = (unsigned char *) Tcl_AttemptAlloc((unsigned) n);
    referenceScaleData(image, pixels, n, minPtr, maxPtr, histogram);
    benchmark::DoNotOptimize(image[n / 2]);
    Tcl_Free((char *) image);
}

/*
 * scaleData as the command calls it, with the passes forced on it (see
 * benchScale).
 */
static void
packageScale(const ScalePasses *, uint16_t *pixels, int size, int *minPtr,
    int *maxPtr, int *histogram)
{
    unsigned char *image = NULL;
    if (scaleData(&image, pixels, size, size, minPtr, maxPtr,
	    histogram) != FRAME_OK) {
	fprintf(stderr, "scaleDataBench: scaleData failed\n");
	exit(1);
    }
    benchmark::DoNotOptimize(image[(int64_t) size * size / 2]);
    Tcl_Free((char *) image);
}

static void
straightforwardScaleWith(const ScalePasses *, uint16_t *pixels, int size,
    int *minPtr, int *maxPtr, int *histogram)
{
    straightforwardScale(pixels, size, minPtr, maxPtr, histogram);
}

typedef void (ScaleFunction)(const ScalePasses *, uint16_t *, int, int *,
    int *, int *);

static void
benchScale(benchmark::State &state, ScaleFunction *scale,
    const ScalePasses *passes, bool automatic)
{
    int size = (int) state.range(0);
    BenchFrame &frame = benchFrame(size);
    int histogram[FRAME_HISTOGRAM_BINS];

    forceScalePasses(passes->name);
    for (auto _ : state) {
	restoreTopBits(frame);
	int min = automatic ? 0 : FIXED_MIN, max = automatic ? 0 : FIXED_MAX;
	memset(histogram, 0, sizeof(histogram));
	scale(passes, frame.pixels.data(), size, &min, &max, histogram);
	benchmark::DoNotOptimize(histogram);
    }
    forceScalePasses(NULL);
}

static void
benchMemcpy(benchmark::State &state)
{
    int size = (int) state.range(0);
    BenchFrame &frame = benchFrame(size);
    size_t bytes = frame.pixels.size() * sizeof(uint16_t);
    std::vector<char> copy(bytes);

    for (auto _ : state) {
	memcpy(copy.data(), frame.pixels.data(), bytes);
	benchmark::ClobberMemory();
    }
}

/*
 * SummaryReporter --
 *
 *	Google Benchmark's console output, and the medians kept by name for
 *	the table of ns per pixel printed at the end.
 */

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medianNs;

    void ReportRuns(const std::vector<Run> &runs) override {
	ConsoleReporter::ReportRuns(runs);
	for (const Run &run : runs) {
	    if (run.aggregate_name == "median" || run.aggregate_name.empty()) {
		medianNs[run.run_name.function_name + "/" + run.run_name.args] =
			run.GetAdjustedRealTime() * 1e9
			/ benchmark::GetTimeUnitMultiplier(run.time_unit);
	    }
	}
    }
};

/*
 * printSummary --
 *
 *	The table of ns per pixel: for each window, scaleData with each
 *	implementation of its passes timed (the first is the one scaleData
 *	takes on this machine, unless --pass chose another), the
 *	straightforward loop and its time over the first.
 */

static void
printSummary(const std::map<std::string, double> &medianNs,
    const ScalePasses *passes, int variants)
{
    printf("\nscaleData, ns per pixel (medians)\n");
    printf("%-6s %8s", "size", "memcpy");
    for (const char *window : {"auto", "fixed"}) {
	for (int v = 0; v < variants; v++) {
	    printf(" %8s", (std::string(window) + " " + passes[v].name).c_str());
	}
	printf(" %8s %7s", "simple", "ratio");
	if (strcmp(window, "auto") == 0) {
	    printf(" %7s", "vs cpy");
	}
    }
    printf("\n");
    for (int size : frameSizes) {
	double pixels = (double) size * size;
	auto perPixel = [&](const std::string &name) {
	    auto found = medianNs.find(name + "/" + std::to_string(size));
	    return found == medianNs.end() ? 0.0 : found->second / pixels;
	};
	double copy = perPixel("memcpy");
	printf("%-6d %8.3f", size, copy);
	for (const char *window : {"auto", "fixed"}) {
	    double fastest = perPixel(std::string("scaleData_") + window + "_"
		    + passes[0].name);
	    for (int v = 0; v < variants; v++) {
		printf(" %8.3f", perPixel(std::string("scaleData_") + window
			+ "_" + passes[v].name));
	    }
	    double simple = perPixel(std::string("straightforward_") + window);
	    printf(" %8.3f %6.2fx", simple, simple / fastest);
	    if (strcmp(window, "auto") == 0) {
		printf(" %6.2fx", fastest / copy);
	    }
	}
	printf("\n");
    }
    printf("scaleData takes %s here; ratio: the straightforward loop's time"
	    " over %s's; vs cpy: %s (auto) over memcpy of the frame\n",
	    scalePassesInUse()->name, passes[0].name, passes[0].name);
}

/*
 * forcedPasses --
 *
 *	The passes named by an argument --pass=NAME, taken out of argv, with
 *	the variants timed reduced to them; exits naming the passes this
 *	machine runs when it cannot run NAME.
 */

static void
forcedPasses(int *argcPtr, char **argv, const ScalePasses **passesPtr,
    int *variantsPtr)
{
    const char *option = "--pass=";
    for (int k = 1; k < *argcPtr; k++) {
	if (strncmp(argv[k], option, strlen(option)) != 0) {
	    continue;
	}
	const char *name = argv[k] + strlen(option);
	if (!forceScalePasses(name)) {
	    fprintf(stderr, "scaleDataBench: this machine runs no passes \"%s\"; it"
		    " runs", name);
	    for (int v = 0; v < *variantsPtr; v++) {
		fprintf(stderr, " %s", (*passesPtr)[v].name);
	    }
	    fprintf(stderr, "\n");
	    exit(1);
	}
	*passesPtr = scalePassesInUse();
	*variantsPtr = 1;
	forceScalePasses(NULL);
	memmove(argv + k, argv + k + 1, (*argcPtr - k) * sizeof(char *));
	(*argcPtr)--;
	return;
    }
}

int
main(int argc, char **argv)
{
    Tcl_FindExecutable(argv[0]);
    const ScalePasses *passes;
    int variants = availableScalePasses(&passes);
    forcedPasses(&argc, argv, &passes, &variants);
    for (int size : frameSizes) {
	std::vector<benchmark::internal::Benchmark *> runs;
	runs.push_back(benchmark::RegisterBenchmark("memcpy", benchMemcpy));
	for (bool automatic : {true, false}) {
	    const char *window = automatic ? "auto" : "fixed";
	    for (int v = 0; v < variants; v++) {
		runs.push_back(benchmark::RegisterBenchmark(
			(std::string("scaleData_") + window + "_" + passes[v].name).c_str(),
			benchScale, packageScale, passes + v, automatic));
	    }
	    runs.push_back(benchmark::RegisterBenchmark(
		    (std::string("straightforward_") + window).c_str(),
		    benchScale, straightforwardScaleWith, passes, automatic));
	}
	for (benchmark::internal::Benchmark *run : runs) {
	    run->Arg(size)->Unit(benchmark::kMillisecond)->UseRealTime()
		    ->Repetitions(5)->ReportAggregatesOnly(true);
	}
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
	return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary(reporter.medianNs, passes, variants);
    return 0;
}
