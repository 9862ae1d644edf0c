/*
 * tkFrameRead.cpp --
 *
 *	The frameRead and imageTranspose commands, the photo block they write,
 *	and the decoding of ADSC frame files: header, raw pixels, and the
 *	inverted grey-level window with its 512-bin histogram.
 */

#include "tkFrameRead.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/*
 * The blocks of low pixels are found with SSE2 where the machine has it.
 * On x86-64 the pixel pass has an AVX2 version too: its functions alone
 * are compiled for AVX2, and scaleData takes them only on a processor
 * that has it.
 */
#if defined(__SSE2__) && defined(__x86_64__)
#define FRAME_USE_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define FRAME_USE_AVX2 1
#define FRAME_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#endif

/* Lines are read in pieces of at most this many characters minus one. */
enum { HEADER_LINE_BUFFER = 512 };

/*
 * A header is at most 99999 bytes (HEADER_BYTES has five digits), so it has
 * at most that many lines, or pieces of a long line: reading stops after
 * them, so that an endless device or a huge file of another kind fails at
 * once.
 */
enum { HEADER_MAX_PIECES = 99999 };

/* Intensities of 32768 and above are clamped to the top of the table. */
enum { TABLE_SIZE = 32768, TOP_INTENSITY = TABLE_SIZE - 1 };

static int	frameRead(ClientData clientData, Tcl_Interp *interp,
		    int objc, Tcl_Obj *const objv[]);
static int	imageTranspose(ClientData clientData, Tcl_Interp *interp,
		    int objc, Tcl_Obj *const objv[]);

/*
 *----------------------------------------------------------------------
 * Frame decoding.
 *----------------------------------------------------------------------
 */

/*
 * headerField --
 *
 *	The integer in the fixed columns [start, start + width) of a header
 *	line, converted as atoi does. A line that ends inside the field gives
 *	only the characters it has; one that ends before it gives 0.
 */

static int
headerField(const char *line, size_t start, size_t width)
{
    char field[8];
    size_t length = strlen(line);

    if (start > length) {
	start = length;
    }
    memset(field, 0, sizeof(field));
    strncpy(field, line + start, width);
    return atoi(field);
}

/*
 * openFrameFile --
 *
 *	Opens a frame file for reading. Only regular files are frames: a FIFO
 *	or a terminal would make the reads wait for a writer, and a device or
 *	a directory is no frame either. The open does not wait, so a FIFO
 *	without a writer is refused at once.
 *
 *	Results:
 *	    FRAME_OK with *filePtr open and *infoPtr describing it;
 *	    FRAME_NOT_REGULAR, or FRAME_OPEN_FAILED with errno telling why.
 */

static FrameStatus
openFrameFile(const char *fileName, FILE **filePtr, struct stat *infoPtr)
{
    int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0) {
	return FRAME_OPEN_FAILED;
    }
    if (fstat(fd, infoPtr) != 0) {
	int savedErrno = errno;
	close(fd);
	errno = savedErrno;
	return FRAME_OPEN_FAILED;
    }
    if (!S_ISREG(infoPtr->st_mode)) {
	close(fd);
	return FRAME_NOT_REGULAR;
    }
    (void) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "rb");
    if (file == NULL) {
	int savedErrno = errno;
	close(fd);
	errno = savedErrno;
	return FRAME_OPEN_FAILED;
    }
    *filePtr = file;
    return FRAME_OK;
}

/*
 * readHeaderAdsc --
 *
 *	Reads the header lines of an ADSC frame file up to the first line
 *	that starts with "}", taking HEADER_BYTES, SIZE1 and SIZE2 from their
 *	fixed columns. A key given twice keeps its last value. Without an end
 *	within HEADER_MAX_PIECES pieces, there is none.
 *
 *	Results:
 *	    FRAME_OK when the end of header was found and all three keys were
 *	    seen before it; otherwise the first thing that went wrong (errno
 *	    is left as the failing call set it).
 *
 *	Side effects:
 *	    Each key seen before the end of header is stored in its
 *	    out-parameter; the others are not written.
 */

FrameStatus
readHeaderAdsc(const char *fileName, int *headerBytesPtr, int *size1Ptr,
    int *size2Ptr)
{
    char line[HEADER_LINE_BUFFER];
    bool haveHeaderBytes = false, haveSize1 = false, haveSize2 = false;
    bool ended = false;
    FILE *file = NULL;
    struct stat info;

    FrameStatus opened = openFrameFile(fileName, &file, &info);
    if (opened != FRAME_OK) {
	return opened;
    }
    for (int pieces = 0; pieces < HEADER_MAX_PIECES
	    && fgets(line, sizeof(line), file) != NULL; pieces++) {
	if (strncmp(line, "HEADER_BYTES", 12) == 0) {
	    *headerBytesPtr = headerField(line, 13, 5);
	    haveHeaderBytes = true;
	} else if (strncmp(line, "SIZE", 4) == 0) {
	    if (line[4] == '1') {
		*size1Ptr = headerField(line, 6, 4);
		haveSize1 = true;
	    } else if (line[4] == '2') {
		*size2Ptr = headerField(line, 6, 4);
		haveSize2 = true;
	    }
	} else if (line[0] == '}') {
	    ended = true;
	    break;
	}
    }

    FrameStatus status = FRAME_OK;
    if (!ended) {
	status = ferror(file) ? FRAME_READ_FAILED : FRAME_NO_END_OF_HEADER;
    } else if (!haveHeaderBytes) {
	status = FRAME_NO_HEADER_BYTES;
    } else if (!haveSize1) {
	status = FRAME_NO_SIZE1;
    } else if (!haveSize2) {
	status = FRAME_NO_SIZE2;
    }
    int savedErrno = errno;
    fclose(file);
    errno = savedErrno;
    return status;
}

/*
 * adviseHugePages --
 *
 *	Asks the kernel to back the 2 MiB pages that lie wholly inside a
 *	freshly allocated buffer with huge pages, so that filling a frame
 *	takes one fault per 2 MiB instead of one per 4 KiB. Only a hint: the
 *	buffer works the same whether or not the kernel takes it. Only
 *	buffers of MAPPED_BUFFER_BYTES and more are advised: the C library
 *	maps blocks that large by themselves and unmaps them on release, so
 *	the advice ends with the buffer instead of staying on the heap.
 */

enum { HUGE_PAGE_BYTES = 2 << 20, MAPPED_BUFFER_BYTES = 32 << 20 };

static void
adviseHugePages(void *buffer, size_t bytes)
{
    if (bytes < (size_t) MAPPED_BUFFER_BYTES) {
	return;
    }
    uintptr_t mask = (uintptr_t) HUGE_PAGE_BYTES - 1;
    uintptr_t first = ((uintptr_t) buffer + mask) & ~mask;
    uintptr_t end = ((uintptr_t) buffer + bytes) & ~mask;

    if (end > first) {
	(void) madvise((void *) first, end - first, MADV_HUGEPAGE);
    }
}

/*
 * checkFrameHeader --
 *
 *	Whether the header values describe a frame that readData can be
 *	asked for: none of them negative, and header and pixels together
 *	within an int. Four-digit sizes keep that so; the check is cheap
 *	insurance.
 *
 *	Results:
 *	    FRAME_OK with *pixelBytesPtr set to 2 x width x height;
 *	    FRAME_NEGATIVE_VALUE with *keyPtr and *valuePtr naming the first
 *	    negative value; FRAME_NO_MEMORY when the frame is too large.
 */

FrameStatus
checkFrameHeader(int headerBytes, int width, int height, int *pixelBytesPtr,
    const char **keyPtr, int *valuePtr)
{
    const char *keys[3] = {"HEADER_BYTES", "SIZE1", "SIZE2"};
    int values[3] = {headerBytes, width, height};

    for (int k = 0; k < 3; k++) {
	if (values[k] < 0) {
	    *keyPtr = keys[k];
	    *valuePtr = values[k];
	    return FRAME_NEGATIVE_VALUE;
	}
    }
    int64_t pixelBytes = 2 * (int64_t) width * height;
    if (pixelBytes > INT_MAX - (int64_t) headerBytes) {
	return FRAME_NO_MEMORY;
    }
    *pixelBytesPtr = (int) pixelBytes;
    return FRAME_OK;
}

/*
 * readData --
 *
 *	Reads a frame file from its start through its last pixel into one
 *	buffer of headerBytes + pixelBytes bytes. The pixels, pixelBytes of
 *	them, begin at the header length rounded down to even, so a file is
 *	complete once it reaches that offset plus pixelBytes.
 *
 *	Results:
 *	    FRAME_OK, or why the frame could not be had; *fileBytesPtr is set
 *	    to the bytes the file was found to hold when it is truncated.
 *
 *	Side effects:
 *	    On FRAME_OK, *bufferPtr receives a buffer from Tcl_AttemptAlloc
 *	    that the caller releases with Tcl_Free. On failure nothing is
 *	    left allocated and *bufferPtr is not written.
 */

FrameStatus
readData(char **bufferPtr, const char *fileName, int headerBytes,
    int pixelBytes, int64_t *fileBytesPtr)
{
    int64_t needed = framePixelOffset(headerBytes) + (int64_t) pixelBytes;
    int64_t capacity = (int64_t) headerBytes + pixelBytes;
    FILE *file = NULL;
    struct stat info;

    FrameStatus opened = openFrameFile(fileName, &file, &info);
    if (opened != FRAME_OK) {
	return opened;
    }

    /* Refuse a short file before asking for a buffer its header claims. */
    if ((int64_t) info.st_size < needed) {
	*fileBytesPtr = (int64_t) info.st_size;
	fclose(file);
	return FRAME_TRUNCATED;
    }
    if (capacity > (int64_t) UINT_MAX) {
	fclose(file);
	return FRAME_NO_MEMORY;
    }

    /* Asking for at least one byte keeps an empty frame from looking like a failure. */
    char *buffer = Tcl_AttemptAlloc((unsigned) (capacity > 0 ? capacity : 1));
    if (buffer == NULL) {
	fclose(file);
	return FRAME_NO_MEMORY;
    }
    adviseHugePages(buffer, (size_t) capacity);
    size_t got = fread(buffer, 1, (size_t) capacity, file);
    FrameStatus status = FRAME_OK;
    if ((int64_t) got < needed) {
	/* The file may have shrunk since it was measured. */
	status = ferror(file) ? FRAME_READ_FAILED : FRAME_TRUNCATED;
	*fileBytesPtr = (int64_t) got;
    }
    int savedErrno = errno;
    fclose(file);
    errno = savedErrno;
    if (status != FRAME_OK) {
	Tcl_Free(buffer);
	return status;
    }
    *bufferPtr = buffer;
    return FRAME_OK;
}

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

static void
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
 *	16-bit range. With SSE2 the bytes of eight pixels at a time are summed
 *	into 64-bit totals (psadbw), the high bytes once more on their own: a
 *	pixel is its low byte plus 256 times its high one. Without it, blocks
 *	of SUM_BLOCK pixels are summed in 32 bits, which they cannot overflow.
 */

enum { SUM_BLOCK = 65536 };

static uint64_t
sumIntensities(const uint16_t *__restrict pixels, int64_t n)
{
    uint64_t sum = 0;
    int64_t k = 0;

#ifdef FRAME_USE_SSE2
    __m128i bytes = _mm_setzero_si128(), highBytes = _mm_setzero_si128();
    __m128i highMask = _mm_set1_epi16((short) 0xff00);
    for (; k + 8 <= n; k += 8) {
	__m128i block = _mm_loadu_si128((const __m128i *) (pixels + k));
	bytes = _mm_add_epi64(bytes,
		_mm_sad_epu8(block, _mm_setzero_si128()));
	highBytes = _mm_add_epi64(highBytes,
		_mm_sad_epu8(_mm_and_si128(block, highMask), _mm_setzero_si128()));
    }
    __m128i total = _mm_add_epi64(bytes,
	    _mm_sub_epi64(_mm_slli_epi64(highBytes, 8), highBytes));
    sum = (uint64_t) _mm_cvtsi128_si64(total)
	    + (uint64_t) _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total));
#endif
    for (int64_t start = k; start < n; start += SUM_BLOCK) {
	int64_t end = (n - start < SUM_BLOCK) ? n : start + SUM_BLOCK;
	uint32_t blockSum = 0;
	for (int64_t j = start; j < end; j++) {
	    blockSum += pixels[j];
	}
	sum += blockSum;
    }
    return sum;
}

/*
 * The per-pixel pass of scaleData goes in blocks of BLOCK_PIXELS. Most
 * pixels of a frame lie below LOW_INTENSITY, in the first 16 bins, and so
 * do most whole blocks: there two pixels side by side make one count in a
 * 256-entry table of bin pairs, which halves the increments, and no pixel
 * needs clamping. Other blocks take each pixel by itself. Neighbouring
 * pixels mostly fall in the same bin, so counts go round several copies of
 * each table, which keeps one increment from waiting for the one before;
 * everything is added into the caller's histogram at the end.
 */

enum {
    BLOCK_PIXELS = 16,
    LOW_INTENSITY = 1024,
    LOW_BINS = LOW_INTENSITY >> 6,
    PAIR_BINS = LOW_BINS * LOW_BINS,
    PAIR_COPIES = 8,
    SINGLE_COPIES = 4
};

/* Bin counts of one pass, in copies that are summed when it ends. */
struct PixelCounts {
    uint32_t pairs[PAIR_COPIES][PAIR_BINS];
    uint32_t singles[SINGLE_COPIES][FRAME_HISTOGRAM_BINS];
};

/*
 * lowBlockPairs --
 *
 *	Whether all BLOCK_PIXELS pixels lie below LOW_INTENSITY; if so, the
 *	bin pair of pixels 2j and 2j + 1 (first bin + 16 x second) is left in
 *	byte j of *pairsPtr.
 */

static inline bool
lowBlockPairs(const uint16_t *pixels, uint64_t *pairsPtr)
{
#ifdef FRAME_USE_SSE2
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
#else
    (void) pixels;
    (void) pairsPtr;
    return false;
#endif
}

/*
 * mapPixel --
 *
 *	One pixel taken by itself: clamped in place, looked up and counted.
 */

static inline void
mapPixel(unsigned char *__restrict image, uint16_t *__restrict pixels,
    int64_t k, const unsigned char *__restrict table, uint32_t *counts)
{
    uint32_t v = pixels[k];
    if (v > TOP_INTENSITY) {
	v = TOP_INTENSITY;
	pixels[k] = TOP_INTENSITY;
    }
    image[k] = table[v];
    counts[v >> 6]++;
}

/*
 * mapPixels --
 *
 *	The per-pixel pass of scaleData for any machine: clamps each raw
 *	value to 32767 in place, stores its grey level and counts it into
 *	histogram.
 */

static void
mapPixels(unsigned char *__restrict image, uint16_t *__restrict pixels,
    int64_t n, const unsigned char *__restrict table, int *histogram)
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

#ifdef FRAME_USE_AVX2

/*
 * sumIntensitiesAvx2 --
 *
 *	sumIntensities with the bytes of sixteen pixels summed at a time, in
 *	two independent chains so that the adds need not wait for each other.
 */

FRAME_AVX2 static uint64_t
sumIntensitiesAvx2(const uint16_t *__restrict pixels, int64_t n)
{
    __m256i zero = _mm256_setzero_si256();
    __m256i highMask = _mm256_set1_epi16((short) 0xff00);
    __m256i bytes[2] = {zero, zero}, highBytes[2] = {zero, zero};
    int64_t k = 0;

    for (; k + 2 * BLOCK_PIXELS <= n; k += 2 * BLOCK_PIXELS) {
	for (int h = 0; h < 2; h++) {
	    __m256i block = _mm256_loadu_si256(
		    (const __m256i *) (pixels + k + h * BLOCK_PIXELS));
	    bytes[h] = _mm256_add_epi64(bytes[h], _mm256_sad_epu8(block, zero));
	    highBytes[h] = _mm256_add_epi64(highBytes[h],
		    _mm256_sad_epu8(_mm256_and_si256(block, highMask), zero));
	}
    }
    __m256i high = _mm256_add_epi64(highBytes[0], highBytes[1]);
    __m256i total = _mm256_add_epi64(_mm256_add_epi64(bytes[0], bytes[1]),
	    _mm256_sub_epi64(_mm256_slli_epi64(high, 8), high));
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total),
	    _mm256_extracti128_si256(total, 1));
    uint64_t sum = (uint64_t) _mm_cvtsi128_si64(half)
	    + (uint64_t) _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
    return sum + sumIntensities(pixels + k, n - k);
}

/*
 * The AVX2 pass counts bins 0 to 15 in registers rather than in memory.
 * A 256-bit register holds 8 lanes of 32 bits, each lane 8 counters of 4
 * bits: a pixel of bin b adds 1 << 4b to the register of bins 0..7 and
 * 1 << (4b - 32) to that of bins 8..15, by a per-lane shift that gives 0
 * once it reaches 32, so that higher bins add nothing there. Each lane
 * takes two pixels a block, so the 4-bit counters are emptied into byte
 * counters every NIBBLE_BLOCKS blocks, and those into 32-bit ones every
 * BYTE_FLUSHES times, before any can overflow.
 *
 * A block with a pixel of LOW_INTENSITY or more also counts every pixel
 * in memory, without a branch per pixel: a pixel of a higher bin into its
 * bin, one the registers took already into a spare slot of its own that
 * is never read. Only such blocks need clamping.
 */

enum {
    NIBBLE_BLOCKS = 7,			/* 2 counts a block, at most 15 */
    BYTE_FLUSHES = 18,			/* 14 counts a flush, at most 255 */
    VECTOR_LANES = 8,
    SPARE_SLOTS = BLOCK_PIXELS,
    SLOT_COPY = FRAME_HISTOGRAM_BINS + SPARE_SLOTS
};

/* The counts of one AVX2 pass kept in memory, summed at its end. */
struct VectorCounts {
    alignas(32) uint32_t low[LOW_BINS][VECTOR_LANES];
    uint32_t slots[SINGLE_COPIES * SLOT_COPY];
};

/*
 * countLowBins --
 *
 *	Adds the block's pixels of bins 0..7 to the 4-bit counters of
 *	nibbles[0], those of bins 8..15 to those of nibbles[1].
 */

FRAME_AVX2 static inline void
countLowBins(__m256i block, __m256i nibbles[2])
{
    __m256i one = _mm256_set1_epi32(1);
    __m256i shiftMask = _mm256_set1_epi32(0xffc);
    __m256i upperHalf = _mm256_set1_epi32(32);

    /* 4 x bin of each lane's first and second pixel: bits 6..15 at 2..11. */
    __m256i first = _mm256_and_si256(_mm256_srli_epi32(block, 4), shiftMask);
    __m256i second = _mm256_and_si256(_mm256_srli_epi32(block, 20), shiftMask);
    nibbles[0] = _mm256_add_epi32(nibbles[0],
	    _mm256_add_epi32(_mm256_sllv_epi32(one, first),
		_mm256_sllv_epi32(one, second)));
    /* Below 32 the difference wraps to a huge shift, which gives 0. */
    nibbles[1] = _mm256_add_epi32(nibbles[1], _mm256_add_epi32(
	    _mm256_sllv_epi32(one, _mm256_sub_epi32(first, upperHalf)),
	    _mm256_sllv_epi32(one, _mm256_sub_epi32(second, upperHalf))));
}

/*
 * addNibblesToBytes, addBytesToTotals --
 *
 *	Empty the 4-bit counters into byte counters, and those into the
 *	32-bit totals of bins 0..15. Byte j of bytes[r] counts bin
 *	8 (r / 2) + 2j + r % 2.
 */

FRAME_AVX2 static inline void
addNibblesToBytes(const __m256i nibbles[2], __m256i bytes[4])
{
    __m256i nibbleMask = _mm256_set1_epi8(0x0f);

    for (int h = 0; h < 2; h++) {
	bytes[2 * h] = _mm256_add_epi8(bytes[2 * h],
		_mm256_and_si256(nibbles[h], nibbleMask));
	bytes[2 * h + 1] = _mm256_add_epi8(bytes[2 * h + 1],
		_mm256_and_si256(_mm256_srli_epi32(nibbles[h], 4), nibbleMask));
    }
}

FRAME_AVX2 static inline void
addBytesToTotals(const __m256i bytes[4], VectorCounts *countsPtr)
{
    __m256i byteMask = _mm256_set1_epi32(0xff);

    for (int r = 0; r < 4; r++) {
	for (int j = 0; j < 4; j++) {
	    __m256i *totalPtr = (__m256i *) countsPtr->low[8 * (r / 2) + 2 * j + r % 2];
	    __m256i counts = _mm256_and_si256(
		    _mm256_srli_epi32(bytes[r], 8 * j), byteMask);
	    _mm256_store_si256(totalPtr,
		    _mm256_add_epi32(_mm256_load_si256(totalPtr), counts));
	}
    }
}

/*
 * clampAndCountHighBlock --
 *
 *	For a block with a pixel of LOW_INTENSITY or more: clamps the block to
 *	32767 in place, and counts each pixel c of bin 16 or more in copy
 *	c % SINGLE_COPIES of the slots, each of the others in a spare slot.
 *
 *	Results:
 *	    The clamped block.
 */

FRAME_AVX2 static inline __m256i
clampAndCountHighBlock(__m256i block, uint16_t *pixels, uint32_t *slots)
{
    alignas(32) uint16_t slotOf[BLOCK_PIXELS];
    __m256i copyStart = _mm256_setr_epi16(
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY,
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY,
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY,
	    0, SLOT_COPY, 2 * SLOT_COPY, 3 * SLOT_COPY);
    __m256i spare = _mm256_add_epi16(_mm256_set1_epi16(FRAME_HISTOGRAM_BINS),
	    _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));

    block = _mm256_min_epu16(block, _mm256_set1_epi16(TOP_INTENSITY));
    _mm256_storeu_si256((__m256i *) pixels, block);
    __m256i bins = _mm256_srli_epi16(block, 6);
    __m256i counted = _mm256_cmpgt_epi16(_mm256_set1_epi16(LOW_BINS), bins);
    _mm256_store_si256((__m256i *) slotOf, _mm256_add_epi16(copyStart,
	    _mm256_blendv_epi8(bins, spare, counted)));
    for (int c = 0; c < BLOCK_PIXELS; c++) {
	slots[slotOf[c]]++;
    }
    return block;
}

/*
 * lookUpBlock --
 *
 *	Stores the grey levels of a block's (clamped) pixels in words of
 *	four. The empty asm keeps GCC from gathering the bytes in a vector
 *	register by inserts instead, which makes the pass slower.
 */

FRAME_AVX2 static inline void
lookUpBlock(unsigned char *__restrict image, const uint16_t *__restrict pixels,
    const unsigned char *__restrict table)
{
    for (int q = 0; q < BLOCK_PIXELS; q += 4) {
	uint32_t greys = (uint32_t) table[pixels[q]]
		| (uint32_t) table[pixels[q + 1]] << 8
		| (uint32_t) table[pixels[q + 2]] << 16
		| (uint32_t) table[pixels[q + 3]] << 24;
	__asm__("" : "+r"(greys));
	memcpy(image + q, &greys, sizeof(greys));
    }
}

/*
 * mapPixelsAvx2 --
 *
 *	mapPixels for processors with AVX2. The grey levels are still looked
 *	up one by one: an 8-lane gather does not beat scalar loads.
 */

FRAME_AVX2 static void
mapPixelsAvx2(unsigned char *__restrict image, uint16_t *__restrict pixels,
    int64_t n, const unsigned char *__restrict table, int *histogram)
{
    VectorCounts counts;
    __m256i highIntensities = _mm256_set1_epi16((short) ~(LOW_INTENSITY - 1));
    int64_t blocksEnd = n - n % BLOCK_PIXELS, k = 0;

    memset(&counts, 0, sizeof(counts));
    while (k < blocksEnd) {
	__m256i bytes[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(),
		_mm256_setzero_si256(), _mm256_setzero_si256()};
	for (int flush = 0; flush < BYTE_FLUSHES && k < blocksEnd; flush++) {
	    __m256i nibbles[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
	    int64_t end = blocksEnd - k < NIBBLE_BLOCKS * BLOCK_PIXELS
		    ? blocksEnd : k + NIBBLE_BLOCKS * BLOCK_PIXELS;
	    for (; k < end; k += BLOCK_PIXELS) {
		__m256i block = _mm256_loadu_si256((const __m256i *) (pixels + k));
		if (!_mm256_testz_si256(block, highIntensities)) {
		    block = clampAndCountHighBlock(block, pixels + k, counts.slots);
		}
		countLowBins(block, nibbles);
		lookUpBlock(image + k, pixels + k, table);
	    }
	    addNibblesToBytes(nibbles, bytes);
	}
	addBytesToTotals(bytes, &counts);
    }
    for (; k < n; k++) {
	mapPixel(image, pixels, k, table, counts.slots);
    }

    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	uint32_t total = 0;
	for (int c = 0; c < SINGLE_COPIES; c++) {
	    total += counts.slots[c * SLOT_COPY + b];
	}
	if (b < LOW_BINS) {
	    for (int lane = 0; lane < VECTOR_LANES; lane++) {
		total += counts.low[b][lane];
	    }
	}
	histogram[b] += (int) total;
    }
}

#endif /* FRAME_USE_AVX2 */

/*
 * The implementations of the two passes, fastest first; scalePassTable
 * ends with the one every machine can run.
 */

static const ScalePasses scalePassTable[] = {
#ifdef FRAME_USE_AVX2
    {"avx2", sumIntensitiesAvx2, mapPixelsAvx2},
#endif
#ifdef FRAME_USE_SSE2
    {"sse2", sumIntensities, mapPixels},
#else
    {"portable", sumIntensities, mapPixels},
#endif
};

/*
 * availableScalePasses --
 *
 *	The implementations of scaleData's passes that this processor can
 *	run, fastest first; the last runs anywhere.
 *
 *	Results:
 *	    Their number; *passesPtr points to the first.
 */

int
availableScalePasses(const ScalePasses **passesPtr)
{
    int skipped = 0;

#ifdef FRAME_USE_AVX2
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) {
	skipped = 1;
    }
#endif
    *passesPtr = scalePassTable + skipped;
    return (int) (sizeof(scalePassTable) / sizeof(scalePassTable[0])) - skipped;
}

/*
 * chooseScalePasses, fastestScalePasses --
 *
 *	The passes scaleData uses, chosen once when the library is loaded.
 */

static const ScalePasses *
chooseScalePasses(void)
{
    const ScalePasses *passes;
    availableScalePasses(&passes);
    return passes;
}

static const ScalePasses *const fastestScalePasses = chooseScalePasses();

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
	*maxPtr = (n > 0) ? (int) (4 * passes->sumIntensities(pixels, n) / (uint64_t) n) : 0;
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
    return scaleDataWith(fastestScalePasses, imagePtr, pixels, width, height,
	    minPtr, maxPtr, histogram);
}

/*
 *----------------------------------------------------------------------
 * Command layer.
 *----------------------------------------------------------------------
 */

/*
 * createTkImage --
 *
 *	Describes a one-byte-per-pixel grey image as a photo block. All four
 *	offsets are 0, so red, green and blue read the same byte and, the
 *	alpha offset equalling the red one, Tk takes the pixels as opaque.
 */

void
createTkImage(unsigned char *image, int width, int height,
    Tk_PhotoImageBlock *blockPtr)
{
    blockPtr->pixelPtr = image;
    blockPtr->width = width;
    blockPtr->height = height;
    blockPtr->pitch = width;
    blockPtr->pixelSize = 1;
    blockPtr->offset[0] = 0;
    blockPtr->offset[1] = 0;
    blockPtr->offset[2] = 0;
    blockPtr->offset[3] = 0;
}

/* What some messages tell besides the file: the sizes, the bad value. */
struct FrameErrorDetail {
    int64_t neededBytes, fileBytes;	/* FRAME_TRUNCATED */
    const char *key;			/* FRAME_NEGATIVE_VALUE */
    int value;
};

/*
 * setFrameError --
 *
 *	Leaves the message and error code for a decoding failure on fileName.
 */

static void
setFrameError(Tcl_Interp *interp, FrameStatus status, const char *fileName,
    const FrameErrorDetail &detail = FrameErrorDetail())
{
    Tcl_Obj *message = NULL;
    const char *code = "FORMAT";

    switch (status) {
    case FRAME_OPEN_FAILED:
	message = Tcl_ObjPrintf("couldn't open frame file \"%s\": %s",
		fileName, Tcl_ErrnoMsg(errno));
	code = "OPEN";
	break;
    case FRAME_READ_FAILED:
	message = Tcl_ObjPrintf("couldn't read frame file \"%s\": %s",
		fileName, Tcl_ErrnoMsg(errno));
	code = "READ";
	break;
    case FRAME_NOT_REGULAR:
	message = Tcl_ObjPrintf("couldn't open frame file \"%s\": not a regular file",
		fileName);
	code = "OPEN";
	break;
    case FRAME_NO_END_OF_HEADER:
	message = Tcl_ObjPrintf("frame file \"%s\" has no end of header"
		" (a line starting with \"}\")", fileName);
	break;
    case FRAME_NO_HEADER_BYTES:
	message = Tcl_ObjPrintf("frame file \"%s\" has no HEADER_BYTES"
		" in its header", fileName);
	break;
    case FRAME_NO_SIZE1:
	message = Tcl_ObjPrintf("frame file \"%s\" has no SIZE1 in its header",
		fileName);
	break;
    case FRAME_NO_SIZE2:
	message = Tcl_ObjPrintf("frame file \"%s\" has no SIZE2 in its header",
		fileName);
	break;
    case FRAME_TRUNCATED:
	message = Tcl_ObjPrintf("frame file \"%s\" is truncated: needs %"
		PRId64 " bytes, has %" PRId64, fileName, detail.neededBytes,
		detail.fileBytes);
	code = "TRUNCATED";
	break;
    case FRAME_NO_MEMORY:
	message = Tcl_ObjPrintf("not enough memory for frame file \"%s\"",
		fileName);
	code = "MEMORY";
	break;
    case FRAME_NEGATIVE_VALUE:
	message = Tcl_ObjPrintf("frame file \"%s\" has a negative %s: %d",
		fileName, detail.key, detail.value);
	break;
    case FRAME_OK:
	return;
    }
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEREAD", code, (char *) NULL);
}

/*
 * prefixResult --
 *
 *	Puts prefix (a fresh object) in front of the message Tk left in the
 *	result, so that it says which file or image failed.
 */

static void
prefixResult(Tcl_Interp *interp, Tcl_Obj *prefix)
{
    Tcl_AppendObjToObj(prefix, Tcl_GetObjResult(interp));
    Tcl_SetObjResult(interp, prefix);
}

/*
 * histogramResult --
 *
 *	The command result: the 512 histogram counts, then min, then max.
 */

static Tcl_Obj *
histogramResult(const int *histogram, int min, int max)
{
    Tcl_Obj *elements[FRAME_HISTOGRAM_BINS + 2];

    for (int k = 0; k < FRAME_HISTOGRAM_BINS; k++) {
	elements[k] = Tcl_NewIntObj(histogram[k]);
    }
    elements[FRAME_HISTOGRAM_BINS] = Tcl_NewIntObj(min);
    elements[FRAME_HISTOGRAM_BINS + 1] = Tcl_NewIntObj(max);
    return Tcl_NewListObj(FRAME_HISTOGRAM_BINS + 2, elements);
}

/*
 * frameRead --
 *
 *	frameRead filetype filename destImg min max
 *
 *	Results:
 *	    TCL_OK with the histogram and the window used as the result, or
 *	    TCL_ERROR with a message.
 *
 *	Side effects:
 *	    On success the frame replaces the top-left SIZE1 x SIZE2 pixels
 *	    of destImg (Tk grows the photo if needed); on failure the photo
 *	    is left as it was.
 */

static int
frameRead(ClientData clientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    (void) clientData;
    int min, max;
    int histogram[FRAME_HISTOGRAM_BINS];

    if (objc != 6) {
	Tcl_WrongNumArgs(interp, 1, objv, "filetype filename destImg min max");
	return TCL_ERROR;
    }
    const char *fileType = Tcl_GetString(objv[1]);
    const char *fileName = Tcl_GetString(objv[2]);
    const char *imageName = Tcl_GetString(objv[3]);
    if (Tcl_GetIntFromObj(interp, objv[4], &min) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[5], &max) != TCL_OK) {
	return TCL_ERROR;
    }
    memset(histogram, 0, sizeof(histogram));

    Tk_PhotoHandle photo = Tk_FindPhoto(interp, imageName);
    if (photo == NULL) {
	Tcl_AppendResult(interp, "Invalid image destination specified",
		(char *) NULL);
	return TCL_ERROR;
    }
    if (strcmp(fileType, "ADSC") != 0) {
	Tcl_AppendResult(interp, "Invalid file type specified", (char *) NULL);
	return TCL_ERROR;
    }

    int headerBytes, width, height;
    FrameStatus status = readHeaderAdsc(fileName, &headerBytes, &width,
	    &height);
    if (status != FRAME_OK) {
	setFrameError(interp, status, fileName);
	return TCL_ERROR;
    }
    int pixelBytes = 0;
    FrameErrorDetail detail = FrameErrorDetail();
    status = checkFrameHeader(headerBytes, width, height, &pixelBytes,
	    &detail.key, &detail.value);
    if (status != FRAME_OK) {
	setFrameError(interp, status, fileName, detail);
	return TCL_ERROR;
    }
    char *raw = NULL;
    status = readData(&raw, fileName, headerBytes, pixelBytes,
	    &detail.fileBytes);
    if (status != FRAME_OK) {
	detail.neededBytes = framePixelOffset(headerBytes) + pixelBytes;
	setFrameError(interp, status, fileName, detail);
	return TCL_ERROR;
    }

    unsigned char *image = NULL;
    status = scaleData(&image, (uint16_t *) (raw + framePixelOffset(headerBytes)),
	    width, height, &min, &max, histogram);
    Tcl_Free(raw);
    if (status != FRAME_OK) {
	setFrameError(interp, status, fileName);
	return TCL_ERROR;
    }

    if (width > 0 && height > 0) {
	Tk_PhotoImageBlock block;
	createTkImage(image, width, height, &block);
	if (Tk_PhotoPutBlock(interp, photo, &block, 0, 0, width, height,
		TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
	    Tcl_Free((char *) image);
	    prefixResult(interp, Tcl_ObjPrintf(
		    "couldn't write frame file \"%s\" into image \"%s\": ",
		    fileName, imageName));
	    return TCL_ERROR;
	}
    }
    Tcl_Free((char *) image);

    Tcl_SetObjResult(interp, histogramResult(histogram, min, max));
    return TCL_OK;
}

/*
 * imageTranspose --
 *
 *	imageTranspose Image
 *
 *	Replaces the photo's pixels by their transpose in grey: the red
 *	component of each pixel becomes its grey level.
 *
 *	Results:
 *	    TCL_OK with an empty result, or TCL_ERROR with a message.
 *
 *	Side effects:
 *	    Writes an H x W block at the photo's top-left corner without
 *	    blanking or resizing it first; on failure the photo is unchanged.
 */

static int
imageTranspose(ClientData clientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    (void) clientData;

    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "Image");
	return TCL_ERROR;
    }
    const char *imageName = Tcl_GetString(objv[1]);
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, imageName);
    if (photo == NULL) {
	Tcl_AppendResult(interp, "Invalid image specified", (char *) NULL);
	return TCL_ERROR;
    }

    Tk_PhotoImageBlock source;
    Tk_PhotoGetImage(photo, &source);
    int width = source.width, height = source.height;
    int64_t n = (width > 0 && height > 0) ? (int64_t) width * height : 0;
    if (n == 0) {
	return TCL_OK;
    }

    unsigned char *grey = (n <= (int64_t) UINT_MAX)
	    ? (unsigned char *) Tcl_AttemptAlloc((unsigned) n) : NULL;
    if (grey == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"not enough memory to transpose image \"%s\"", imageName));
	Tcl_SetErrorCode(interp, "FRAMEREAD", "MEMORY", (char *) NULL);
	return TCL_ERROR;
    }
    /* Tk keeps photos as four bytes a pixel, red first, rows packed. */
    const unsigned char *pixels = source.pixelPtr;
    for (int64_t k = 0; k < n; k++) {
	grey[k] = pixels[4 * k];
    }

    /* One output row steps down the source's columns: W bytes a pixel. */
    Tk_PhotoImageBlock block;
    block.pixelPtr = grey;
    block.width = height;
    block.height = width;
    block.pitch = 1;
    block.pixelSize = width;
    block.offset[0] = block.offset[1] = block.offset[2] = block.offset[3] = 0;
    int code = Tk_PhotoPutBlock(interp, photo, &block, 0, 0, height, width,
	    TK_PHOTO_COMPOSITE_SET);
    Tcl_Free((char *) grey);
    if (code != TCL_OK) {
	prefixResult(interp, Tcl_ObjPrintf("couldn't transpose image \"%s\": ",
		imageName));
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 * createTkCommands --
 *
 *	Registers frameRead and imageTranspose in interp.
 */

int
createTkCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "frameRead", frameRead, NULL, NULL);
    Tcl_CreateObjCommand(interp, "imageTranspose", imageTranspose, NULL, NULL);
    return TCL_OK;
}
