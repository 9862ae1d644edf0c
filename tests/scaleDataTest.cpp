/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * scaleDataTest.cpp --
 *
 *	scaleData against the straightforward loop of scaleDataReference.h,
 *	byte for byte: display image, histogram, window and the clamped raw
 *	values, on random frames of awkward sizes and alignments and on every
 *	intensity through the windows whose tables are unusual. Each case runs
 *	with every implementation of the pixel passes that this processor
 *	can run (the portable one on every machine), not only the one
 *	scaleData picks, and through scaleData itself with each forced on it.
 */

/* Before Tk's headers: X11's None and Bool macros break GoogleTest's own. */
#include <gtest/gtest.h>

#include "scaleData.h"

#include <tcl.h>
#include "scaleDataReference.h"

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

/* Failures name the implementation (global, where GoogleTest looks). */
void
PrintTo(const ScalePasses *passes, std::ostream *os)
{
    *os << passes->name;
}

namespace {

/* The implementations of the passes that this processor can run. */
std::vector<const ScalePasses *>
runnablePasses()
{
    const ScalePasses *passes;
    int count = availableScalePasses(&passes);
    std::vector<const ScalePasses *> list;
    for (int v = 0; v < count; v++) {
	list.push_back(passes + v);
    }
    return list;
}

/*
 * Intensities as frames hold them: mostly low, a dark background with
 * now and then a brighter pixel, a flat field within one bin, or anything
 * at all. And those that load the counters of the low bins (below 1024)
 * most: all of them evenly, only the last, or that bin mixed with the
 * next.
 */
enum Spread {
    LOW_WITH_TOP_BITS, BACKGROUND, FLAT, FULL_RANGE, ALL_MAXIMAL,
    EVERY_LOW_BIN, LAST_LOW_BIN, ACROSS_LOW_LIMIT
};

uint64_t
nextRandom(uint64_t *state)
{
    uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::vector<uint16_t>
randomPixels(int64_t n, Spread spread, uint64_t seed)
{
    std::vector<uint16_t> pixels(n);
    for (int64_t k = 0; k < n; k++) {
	uint64_t r = nextRandom(&seed);
	switch (spread) {
	case LOW_WITH_TOP_BITS:
	    pixels[k] = (r & 0xff) == 0 ? (uint16_t) (r >> 48) | 0x8000
		    : (uint16_t) ((r >> 16) % 600);
	    break;
	case BACKGROUND:
	    pixels[k] = (r & 0xfff) == 0 ? (uint16_t) (r >> 48)
		    : (r & 0x1f0) == 0 ? (uint16_t) (256 + (r >> 16) % 800)
		    : (uint16_t) ((r >> 16) % 256);
	    break;
	case FLAT:
	    pixels[k] = (uint16_t) (40 + (r >> 16) % 16);
	    break;
	case FULL_RANGE:
	    pixels[k] = (uint16_t) (r >> 48);
	    break;
	case ALL_MAXIMAL:
	    pixels[k] = 65535;
	    break;
	case EVERY_LOW_BIN:
	    pixels[k] = (uint16_t) ((r >> 16) % 1024);
	    break;
	case LAST_LOW_BIN:
	    pixels[k] = (uint16_t) (960 + (r >> 16) % 64);
	    break;
	case ACROSS_LOW_LIMIT:
	    pixels[k] = (uint16_t) (960 + (r >> 16) % 128);
	    break;
	}
    }
    return pixels;
}

/* What one call gives: everything a caller can see afterwards. */
struct Outcome {
    std::vector<unsigned char> image;
    std::vector<uint16_t> pixels;
    std::vector<int> histogram;
    int min, max;
};

/* The histogram starts non-zero, to show that counts are added. */
std::vector<int>
startingHistogram()
{
    std::vector<int> histogram(FRAME_HISTOGRAM_BINS);
    for (int k = 0; k < FRAME_HISTOGRAM_BINS; k++) {
	histogram[k] = 3 * k;
    }
    return histogram;
}

Outcome
referenceOutcome(const uint16_t *pixels, int width, int height, int min,
    int max)
{
    int64_t n = (width > 0 && height > 0) ? (int64_t) width * height : 0;
    Outcome outcome{std::vector<unsigned char>(n),
	    std::vector<uint16_t>(pixels, pixels + n), startingHistogram(),
	    min, max};
    referenceScaleData(outcome.image.data(), outcome.pixels.data(), n,
	    &outcome.min, &outcome.max, outcome.histogram.data());
    return outcome;
}

/*
 * scaleData with the given passes (NULL: scaleData itself, with those it
 * uses) on a copy of the pixels placed offset elements into a buffer.
 */
Outcome
packageOutcome(const ScalePasses *passes, const uint16_t *pixels, int width,
    int height, int min, int max, int offset)
{
    int64_t n = (width > 0 && height > 0) ? (int64_t) width * height : 0;
    std::vector<uint16_t> buffer(offset + n + 1);
    std::copy(pixels, pixels + n, buffer.begin() + offset);
    buffer[offset + n] = 0xbeef;
    Outcome outcome{{}, {}, startingHistogram(), min, max};
    unsigned char *image = NULL;

    uint16_t *start = buffer.data() + offset;
    EXPECT_EQ(passes == NULL
	    ? scaleData(&image, start, width, height, &outcome.min, &outcome.max,
		outcome.histogram.data())
	    : scaleDataWith(passes, &image, start, width, height, &outcome.min,
		&outcome.max, outcome.histogram.data()),
	    FRAME_OK);
    if (image != NULL) {
	outcome.image.assign(image, image + n);
	Tcl_Free((char *) image);
    }
    EXPECT_EQ(buffer[offset + n], 0xbeef) << "wrote past the last pixel";
    outcome.pixels.assign(buffer.begin() + offset, buffer.begin() + offset + n);
    return outcome;
}

void
expectSameOutcome(const Outcome &expected, const Outcome &actual)
{
    EXPECT_EQ(expected.min, actual.min);
    EXPECT_EQ(expected.max, actual.max);
    EXPECT_EQ(expected.histogram, actual.histogram);
    ASSERT_EQ(expected.image.size(), actual.image.size());
    EXPECT_TRUE(expected.image == actual.image) << "display images differ";
    EXPECT_TRUE(expected.pixels == actual.pixels) << "raw pixels differ";
}

struct FrameCase {
    int width, height;
    Spread spread;
    int min, max;
    int offset;		/* pixels start this many elements into the buffer */
};

class RandomFrame : public ::testing::TestWithParam<
	std::tuple<const ScalePasses *, FrameCase>> {};

/* Numbers as test names show them: m10 for -10. */
std::string
nameText(int value)
{
    std::string text = std::to_string(value);
    if (text[0] == '-') {
	text[0] = 'm';
    }
    return text;
}

/* A window as test names show it: 0_m10. */
std::string
windowText(int min, int max)
{
    return nameText(min) + "_" + nameText(max);
}

/* A case as test names show it: 2048x2048_LOW_0_0_at0. */
std::string
frameCaseText(const FrameCase &c)
{
    static const char *const spreads[] = {
	"LOW", "BACKGROUND", "FLAT", "FULL", "MAXIMAL", "EVERYLOWBIN",
	"LASTLOWBIN", "ACROSSLOWLIMIT"
    };
    return nameText(c.width) + "x" + nameText(c.height) + "_"
	    + spreads[c.spread] + "_" + windowText(c.min, c.max) + "_at"
	    + std::to_string(c.offset);
}

std::string
frameCaseName(const ::testing::TestParamInfo<RandomFrame::ParamType> &info)
{
    return std::string(std::get<0>(info.param)->name) + "_"
	    + frameCaseText(std::get<1>(info.param));
}

void
PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << frameCaseText(c);
}

TEST_P(RandomFrame, MatchesStraightforwardLoop)
{
    auto [passes, c] = GetParam();
    int64_t n = (c.width > 0 && c.height > 0) ? (int64_t) c.width * c.height : 0;
    std::vector<uint16_t> pixels = randomPixels(n, c.spread,
	    (uint64_t) c.width * 7919 + c.height + c.offset);
    expectSameOutcome(referenceOutcome(pixels.data(), c.width, c.height, c.min, c.max),
	    packageOutcome(passes, pixels.data(), c.width, c.height, c.min, c.max,
		c.offset));
}

INSTANTIATE_TEST_SUITE_P(Frames, RandomFrame, ::testing::Combine(
    ::testing::ValuesIn(runnablePasses()), ::testing::Values(
    /* Sizes around every block and unrolling boundary, automatic window. */
    FrameCase{1, 1, LOW_WITH_TOP_BITS, 0, 0, 0},
    FrameCase{3, 5, FULL_RANGE, 0, 0, 1},
    FrameCase{7, 1, LOW_WITH_TOP_BITS, 0, 0, 3},
    FrameCase{31, 33, FULL_RANGE, 0, 0, 5},
    FrameCase{256, 256, LOW_WITH_TOP_BITS, 0, 0, 0},
    FrameCase{257, 255, FULL_RANGE, 0, 0, 7},
    FrameCase{1000, 67, LOW_WITH_TOP_BITS, 0, 0, 2},
    FrameCase{1023, 1025, LOW_WITH_TOP_BITS, 0, 0, 9},
    FrameCase{2048, 2048, LOW_WITH_TOP_BITS, 0, 0, 0},
    FrameCase{17, 3, BACKGROUND, 0, 0, 1},
    FrameCase{1999, 2001, BACKGROUND, 0, 0, 3},
    FrameCase{1024, 1024, FLAT, 0, 0, 0},
    /* Low-bin counters filled to their limits, in whole and partial runs. */
    FrameCase{112, 1, LAST_LOW_BIN, 0, 0, 1},
    FrameCase{2016, 3, LAST_LOW_BIN, 0, 0, 0},
    FrameCase{2017, 999, LAST_LOW_BIN, 0, 0, 3},
    FrameCase{1500, 1501, EVERY_LOW_BIN, 0, 0, 5},
    FrameCase{1001, 1003, ACROSS_LOW_LIMIT, 0, 0, 1},
    /* The automatic sum beyond 32 bits: 65535 x 70000 pixels. */
    FrameCase{700, 100, ALL_MAXIMAL, 0, 0, 1},
    FrameCase{2047, 2049, ALL_MAXIMAL, 0, 0, 0},
    /* Fixed windows. */
    FrameCase{1023, 1025, LOW_WITH_TOP_BITS, 20, 400, 0},
    FrameCase{513, 511, FULL_RANGE, 0, 100, 3},
    FrameCase{640, 480, BACKGROUND, 30, 200, 0},
    FrameCase{999, 3, FULL_RANGE, -1, 1000, 1},
    FrameCase{64, 65, FULL_RANGE, 0, -10, 0},
    /* No pixels: nothing counted, the automatic window stays 0..0. */
    FrameCase{0, 5, LOW_WITH_TOP_BITS, 0, 0, 0},
    FrameCase{5, 0, LOW_WITH_TOP_BITS, 10, 20, 0},
    FrameCase{-3, 4, LOW_WITH_TOP_BITS, 0, 0, 0})), frameCaseName);

/* Every 16-bit intensity once, through windows with unusual tables. */
class EveryIntensity : public ::testing::TestWithParam<
	std::tuple<const ScalePasses *, std::pair<int, int>>> {};

TEST_P(EveryIntensity, MatchesStraightforwardLoop)
{
    std::vector<uint16_t> pixels(65536);
    for (int v = 0; v < 65536; v++) {
	pixels[v] = (uint16_t) v;
    }
    const ScalePasses *passes = std::get<0>(GetParam());
    auto [min, max] = std::get<1>(GetParam());
    expectSameOutcome(referenceOutcome(pixels.data(), 256, 256, min, max),
	    packageOutcome(passes, pixels.data(), 256, 256, min, max, 1));
}

std::string
windowName(const ::testing::TestParamInfo<EveryIntensity::ParamType> &info)
{
    auto [min, max] = std::get<1>(info.param);
    return std::string(std::get<0>(info.param)->name) + "_"
	    + windowText(min, max);
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryIntensity, ::testing::Combine(
    ::testing::ValuesIn(runnablePasses()), ::testing::Values(
    std::make_pair(0, 0), std::make_pair(0, 255), std::make_pair(0, 100),
    std::make_pair(0, 33), std::make_pair(100, 50), std::make_pair(40, 40),
    std::make_pair(-1, 1000), std::make_pair(0, -10), std::make_pair(0, 1),
    std::make_pair(32766, 32767), std::make_pair(32767, 32768),
    std::make_pair(0, 100000), std::make_pair(INT_MIN, INT_MAX),
    std::make_pair(INT_MAX, INT_MIN), std::make_pair(-5, -5),
    std::make_pair(0, 40000))), windowName);

/*
 * scaleData itself takes the fastest passes, the first runnable; the
 * portable ones are built and run on every machine, last; a name that is
 * not runnable here is refused and changes nothing.
 */
TEST(ScaleDataPasses, FastestUnlessForced)
{
    const ScalePasses *passes;
    int count = availableScalePasses(&passes);
    ASSERT_GE(count, 1);
    EXPECT_EQ(scalePassesInUse(), passes);
    EXPECT_STREQ(passes[count - 1].name, "portable");
    EXPECT_FALSE(forceScalePasses("none such"));
    EXPECT_EQ(scalePassesInUse(), passes);
    ASSERT_TRUE(forceScalePasses("portable"));
    EXPECT_EQ(scalePassesInUse(), passes + count - 1);
    ASSERT_TRUE(forceScalePasses(NULL));
    EXPECT_EQ(scalePassesInUse(), passes);
}

/* Passes forced on scaleData itself are the ones that run. */
class ForcedPasses : public ::testing::TestWithParam<const ScalePasses *> {};

TEST_P(ForcedPasses, ScaleDataMatchesStraightforwardLoop)
{
    const ScalePasses *passes = GetParam();
    ASSERT_TRUE(forceScalePasses(passes->name));
    EXPECT_EQ(scalePassesInUse(), passes);
    std::vector<uint16_t> pixels = randomPixels(1001 * 999, BACKGROUND, 17);
    expectSameOutcome(referenceOutcome(pixels.data(), 1001, 999, 0, 0),
	    packageOutcome(NULL, pixels.data(), 1001, 999, 0, 0, 1));
    forceScalePasses(NULL);
}

std::string
passesName(const ::testing::TestParamInfo<ForcedPasses::ParamType> &info)
{
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Each, ForcedPasses,
    ::testing::ValuesIn(runnablePasses()), passesName);

} /* namespace */
