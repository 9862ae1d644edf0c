/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * scaleData.cpp --
 *
 *	scaleData: the inverted grey-level window of a frame's raw
 *	intensities, its 32768-entry table and 512-bin histogram; the pixel
 *	passes every machine runs, and their SSE2 versions where SSE2 is the
 *	baseline; and the dispatch table from which scaleData takes, once,
 *	the first passes this processor can run.
 */

#include "scalePasses.h"

#include <tcl.h>

#include <climits>
#include <cstring>

/* The blocks of low pixels are found with SSE2 where the machine has it. */
#if defined(__SSE2__) && defined(__x86_64__)
#define FRAME_USE_SSE2 1
#include <emmintrin.h>
#endif

/*
 * wrappingDifference --
 *
 *	a - b in signed 32-bit arithmetic that wraps instead of overflowing.
 */

static inline int32_t
wrappingDifference(int32_t a, int32_t b)
{
    return (int32_t) ((uint32_t) a - (uint32_t) b);
}

/*
 * buildGreyTable --
 *
 *	Fills the grey-level table of the window min..max: 255 (white) at or
 *	below min, 0 (black) at or above max, falling linearly in between.
 *	Both bounds are compared as unsigned numbers, so a negative min whites
 *	out everything. The white and black ends are set with memset; only
 *	the entries between take the factor, so a narrow window costs little.
 *	Values outside 0..255, which only a negative max can produce, are
 *	clamped.
 */

void
buildGreyTable(int min, int max, unsigned char table[TABLE_SIZE])
{
    uint32_t low = (uint32_t) min, high = (uint32_t) max, size = TABLE_SIZE;
    uint32_t firstGrey = (low < size) ? low + 1 : size;
    uint32_t firstBlack = (high < size) ? high : size;
    float factor = 0.0f;

    if (firstBlack < firstGrey) {
	firstBlack = firstGrey;
    }
    if (max != min) {
	factor = (float) (255.0 / (double) wrappingDifference(max, min));
    }
    memset(table, 255, firstGrey);
    for (uint32_t i = firstGrey; i < firstBlack; i++) {
	double grey = (double) wrappingDifference(max, (int32_t) i)
		* (double) factor;
	if (grey <= 0.0) {
	    table[i] = 0;
	} else if (grey >= 255.0) {
	    table[i] = 255;
	} else {
	    table[i] = (unsigned char) grey;
	}
    }
    memset(table + firstBlack, 0, size - firstBlack);
}

/*
 * sumIntensities --
 *
 *	The exact sum of n raw intensities, each taken in the full unsigned
 *	16-bit range: blocks of SUM_BLOCK pixels are summed in 32 bits, which
 *	they cannot overflow.
 */

enum { SUM_BLOCK = 65536 };

uint64_t
sumIntensities(const uint16_t *__restrict pixels, int64_t n)
{
    uint64_t sum = 0;
    for (int64_t start = 0; start < n; start += SUM_BLOCK) {
	int64_t end = (n - start < SUM_BLOCK) ? n : start + SUM_BLOCK;
	uint32_t blockSum = 0;
	for (int64_t j = start; j < end; j++) {
	    blockSum += pixels[j];
	}
	sum += blockSum;
    }
    return sum;
}

#ifdef FRAME_USE_SSE2
/*
 * sumIntensitiesSse2 --
 *
 *	sumIntensities with the bytes of eight pixels at a time summed into
 *	64-bit totals (psadbw), the high bytes once more on their own: a
 *	pixel is its low byte plus 256 times its high one.
 */

static uint64_t
sumIntensitiesSse2(const uint16_t *__restrict pixels, int64_t n)
{
    __m128i bytes = _mm_setzero_si128(), highBytes = _mm_setzero_si128();
    __m128i highMask = _mm_set1_epi16((short) 0xff00);
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
	__m128i block = _mm_loadu_si128((const __m128i *) (pixels + k));
	bytes = _mm_add_epi64(bytes,
		_mm_sad_epu8(block, _mm_setzero_si128()));
	highBytes = _mm_add_epi64(highBytes,
		_mm_sad_epu8(_mm_and_si128(block, highMask), _mm_setzero_si128()));
    }
    __m128i total = _mm_add_epi64(bytes,
	    _mm_sub_epi64(_mm_slli_epi64(highBytes, 8), highBytes));
    return (uint64_t) _mm_cvtsi128_si64(total)
	    + (uint64_t) _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total))
	    + sumIntensities(pixels + k, n - k);
}
#endif

/*
 * The per-pixel pass: in a block of BLOCK_PIXELS pixels all below
 * LOW_INTENSITY, two pixels side by side make one count in a 256-entry
 * table of bin pairs, which halves the increments, and no pixel needs
 * clamping. Everything is added into the caller's histogram at the end.
 * Finding such blocks pays only with SSE2; the portable pass takes every
 * pixel by itself.
 */

enum {
    PAIR_BINS = LOW_BINS * LOW_BINS,
    PAIR_COPIES = 8
};

/* Bin counts of one pass, in copies that are summed when it ends. */
struct PixelCounts {
    uint32_t pairs[PAIR_COPIES][PAIR_BINS];
    uint32_t singles[SINGLE_COPIES][FRAME_HISTOGRAM_BINS];
};

/*
 * A test of whether all BLOCK_PIXELS pixels lie below LOW_INTENSITY; if
 * so, it leaves the bin pair of pixels 2j and 2j + 1 (first bin + 16 x
 * second) in byte j of *pairsPtr.
 */
typedef bool (LowBlockTest)(const uint16_t *pixels, uint64_t *pairsPtr);

static inline bool
noLowBlocks(const uint16_t *, uint64_t *)
{
    return false;
}

#ifdef FRAME_USE_SSE2
static inline bool
lowBlockPairsSse2(const uint16_t *pixels, uint64_t *pairsPtr)
{
    __m128i first = _mm_loadu_si128((const __m128i *) pixels);
    __m128i second = _mm_loadu_si128((const __m128i *) (pixels + 8));
    __m128i high = _mm_and_si128(_mm_or_si128(first, second),
	    _mm_set1_epi16((short) ~(LOW_INTENSITY - 1)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xffff) {
	return false;
    }
    /* In each 32-bit lane, bins b0 | b1 << 16 become b0 | b1 << 4. */
    __m128i lowByte = _mm_set1_epi32(0xff);
    __m128i firstBins = _mm_srli_epi16(first, 6);
    __m128i secondBins = _mm_srli_epi16(second, 6);
    firstBins = _mm_and_si128(_mm_or_si128(firstBins,
	    _mm_srli_epi32(firstBins, 12)), lowByte);
    secondBins = _mm_and_si128(_mm_or_si128(secondBins,
	    _mm_srli_epi32(secondBins, 12)), lowByte);
    __m128i pairs = _mm_packs_epi32(firstBins, secondBins);
    *pairsPtr = (uint64_t) _mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs));
    return true;
}
#endif

/*
 * mapPixelsFinding --
 *
 *	The per-pixel pass of scaleData with the given test of low blocks:
 *	clamps each raw value to 32767 in place, stores its grey level and
 *	counts it into histogram. Inlined into each pass, so that the test
 *	is a direct call there.
 */

static inline __attribute__((always_inline)) void
mapPixelsFinding(LowBlockTest *lowBlockPairs, unsigned char *__restrict image,
    uint16_t *__restrict pixels, int64_t n, const unsigned char *__restrict table,
    int *histogram)
{
    PixelCounts counts;
    int64_t k = 0;

    memset(&counts, 0, sizeof(counts));
    for (; k + BLOCK_PIXELS <= n; k += BLOCK_PIXELS) {
	uint64_t pairs;
	if (lowBlockPairs(pixels + k, &pairs)) {
	    /* Halves of 32 bits give the compiler cheaper byte extraction. */
	    uint32_t halves[2] = {(uint32_t) pairs, (uint32_t) (pairs >> 32)};
	    for (int j = 0; j < BLOCK_PIXELS / 2; j++) {
		counts.pairs[j % PAIR_COPIES][(halves[j / 4] >> (8 * (j % 4))) & 0xff]++;
	    }
	    for (int c = 0; c < BLOCK_PIXELS; c++) {
		image[k + c] = table[pixels[k + c]];
	    }
	} else {
	    for (int c = 0; c < BLOCK_PIXELS; c++) {
		mapPixel(image, pixels, k + c, table,
			counts.singles[c % SINGLE_COPIES]);
	    }
	}
    }
    for (; k < n; k++) {
	mapPixel(image, pixels, k, table, counts.singles[0]);
    }

    for (int c = 0; c < PAIR_COPIES; c++) {
	for (int p = 0; p < PAIR_BINS; p++) {
	    counts.singles[0][p % LOW_BINS] += counts.pairs[c][p];
	    counts.singles[1][p / LOW_BINS] += counts.pairs[c][p];
	}
    }
    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	uint32_t total = 0;
	for (int c = 0; c < SINGLE_COPIES; c++) {
	    total += counts.singles[c][b];
	}
	histogram[b] += (int) total;
    }
}

/*
 * mapPixels, mapPixelsSse2 --
 *
 *	The per-pixel pass for any machine, and with SSE2.
 */

void
mapPixels(unsigned char *__restrict image, uint16_t *__restrict pixels,
    int64_t n, const unsigned char *__restrict table, int *histogram)
{
    mapPixelsFinding(noLowBlocks, image, pixels, n, table, histogram);
}

#ifdef FRAME_USE_SSE2
static void
mapPixelsSse2(unsigned char *__restrict image, uint16_t *__restrict pixels,
    int64_t n, const unsigned char *__restrict table, int *histogram)
{
    mapPixelsFinding(lowBlockPairsSse2, image, pixels, n, table, histogram);
}
#endif

/*
 * portableSupported --
 *
 *	The portable passes run on any machine this library was built for,
 *	and so do the SSE2 ones where SSE2 is the baseline.
 */

static bool
portableSupported(void)
{
    return true;
}

/*
 * The implementations of the two passes, fastest first; the chooser takes
 * the first whose check passes, and the table ends with the one every
 * machine can run, which is built everywhere so that the tests run it
 * everywhere.
 */

static const ScalePasses scalePassTable[] = {
#ifdef FRAME_HAVE_AVX2_PASSES
    {"avx2", avx2Supported, sumIntensitiesAvx2, mapPixelsAvx2},
#endif
#ifdef FRAME_USE_SSE2
    {"sse2", portableSupported, sumIntensitiesSse2, mapPixelsSse2},
#endif
    {"portable", portableSupported, sumIntensities, mapPixels},
};

enum { SCALE_PASS_ENTRIES = sizeof(scalePassTable) / sizeof(scalePassTable[0]) };

/*
 * availableScalePasses --
 *
 *	The implementations of scaleData's passes that this processor can
 *	run, in the order of the table; the last runs anywhere. They are
 *	found once, on the first call.
 *
 *	Results:
 *	    Their number; *passesPtr points to the first.
 */

int
availableScalePasses(const ScalePasses **passesPtr)
{
    static ScalePasses runnable[SCALE_PASS_ENTRIES];
    static int count = -1;

    if (count < 0) {
	int found = 0;
	for (int k = 0; k < SCALE_PASS_ENTRIES; k++) {
	    if (scalePassTable[k].supported()) {
		runnable[found++] = scalePassTable[k];
	    }
	}
	count = found;
    }
    *passesPtr = runnable;
    return count;
}

/*
 * fastestScalePasses, scaleDataPasses --
 *
 *	The passes scaleData uses: the first entry of the table whose check
 *	passes, chosen once when the library is loaded; the tests and the
 *	benchmark may force another (forceScalePasses).
 */

static const ScalePasses *
fastestScalePasses(void)
{
    const ScalePasses *passes;
    availableScalePasses(&passes);
    return passes;
}

static const ScalePasses *scaleDataPasses = fastestScalePasses();

/*
 * scalePassesInUse --
 *
 *	The passes scaleData uses now.
 */

const ScalePasses *
scalePassesInUse(void)
{
    return scaleDataPasses;
}

#ifdef FRAME_SCALE_PASS_CHOICE
/*
 * forceScalePasses --
 *
 *	Makes scaleData use the passes called name from now on, or the
 *	fastest again for NULL. Only in the library's flavour that the tests
 *	and the benchmark link: the package always takes the fastest.
 *
 *	Results:
 *	    false, and nothing changed, when this processor cannot run
 *	    passes of that name or none has it.
 */

bool
forceScalePasses(const char *name)
{
    if (name == NULL) {
	scaleDataPasses = fastestScalePasses();
	return true;
    }
    const ScalePasses *passes;
    int count = availableScalePasses(&passes);
    for (int v = 0; v < count; v++) {
	if (strcmp(passes[v].name, name) == 0) {
	    scaleDataPasses = passes + v;
	    return true;
	}
    }
    return false;
}
#endif

/*
 * automaticMax --
 *
 *	The upper end of the automatic window of n pixels whose raw
 *	intensities add up to sum: four times their mean, truncated (0 for
 *	no pixels).
 */

int
automaticMax(uint64_t sum, int64_t n)
{
    return (n > 0) ? (int) (4 * sum / (uint64_t) n) : 0;
}

/*
 * sumFrameIntensities --
 *
 *	The exact sum of n raw intensities, through the pass scaleData
 *	uses: sums of parts of a frame add up to the frame's.
 */

uint64_t
sumFrameIntensities(const uint16_t *pixels, int64_t n)
{
    return scaleDataPasses->sumIntensities(pixels, n);
}

/*
 * countIntensities --
 *
 *	Adds n raw intensities to histogram as scaleData's pass counts them
 *	(clamped to TOP_INTENSITY, bins of 64), without changing them or
 *	mapping them: for a frame kept in memory, whose raw values are read
 *	again. Counts of parts of a frame add up to the frame's.
 */

void
countIntensities(const uint16_t *__restrict pixels, int64_t n, int *histogram)
{
    uint32_t counts[SINGLE_COPIES][FRAME_HISTOGRAM_BINS];
    int64_t k = 0;

    memset(counts, 0, sizeof(counts));
    for (; k + SINGLE_COPIES <= n; k += SINGLE_COPIES) {
	for (int c = 0; c < SINGLE_COPIES; c++) {
	    uint32_t v = pixels[k + c];
	    v = v > TOP_INTENSITY ? (uint32_t) TOP_INTENSITY : v;
	    counts[c][v >> 6]++;
	}
    }
    for (; k < n; k++) {
	uint32_t v = pixels[k];
	v = v > TOP_INTENSITY ? (uint32_t) TOP_INTENSITY : v;
	counts[0][v >> 6]++;
    }
    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	uint32_t total = 0;
	for (int c = 0; c < SINGLE_COPIES; c++) {
	    total += counts[c][b];
	}
	histogram[b] += (int) total;
    }
}

/*
 * scaleDataWith --
 *
 *	scaleData with the given implementation of its passes.
 */

FrameStatus
scaleDataWith(const ScalePasses *passes, unsigned char **imagePtr,
    uint16_t *pixels, int width, int height, int *minPtr, int *maxPtr,
    int *histogram)
{
    int64_t n = (width > 0 && height > 0) ? (int64_t) width * height : 0;
    unsigned char table[TABLE_SIZE];

    if (n > (int64_t) UINT_MAX) {
	return FRAME_NO_MEMORY;
    }
    unsigned char *image = (unsigned char *) Tcl_AttemptAlloc(
	    (unsigned) (n > 0 ? n : 1));
    if (image == NULL) {
	return FRAME_NO_MEMORY;
    }
    adviseHugePages(image, (size_t) n);

    if (*minPtr == 0 && *maxPtr == 0) {
	*minPtr = 0;
	*maxPtr = automaticMax((n > 0) ? passes->sumIntensities(pixels, n) : 0, n);
    }
    buildGreyTable(*minPtr, *maxPtr, table);
    passes->mapPixels(image, pixels, n, table, histogram);
    *imagePtr = image;
    return FRAME_OK;
}

/*
 * scaleData --
 *
 *	Maps n = width x height raw intensities through the inverted window
 *	*minPtr..*maxPtr to one display byte each, and counts them into the
 *	histogram. A window of 0..0 is replaced by the automatic window 0 to
 *	four times the mean intensity (0..0 for a frame of no pixels). Uses
 *	the fastest passes the processor can run.
 *
 *	Results:
 *	    FRAME_OK, or FRAME_NO_MEMORY when the display image could not be
 *	    had (nothing else is then changed).
 *
 *	Side effects:
 *	    *imagePtr receives the display image, which the caller releases
 *	    with Tcl_Free; *minPtr and *maxPtr may be set to the automatic
 *	    window; n counts are added to the histogram; raw values of 32768
 *	    and above are overwritten with 32767.
 */

FrameStatus
scaleData(unsigned char **imagePtr, uint16_t *pixels, int width, int height,
    int *minPtr, int *maxPtr, int *histogram)
{
    return scaleDataWith(scaleDataPasses, imagePtr, pixels, width, height,
	    minPtr, maxPtr, histogram);
}

