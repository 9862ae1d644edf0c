/*
 * frameReadFuzz.cpp --
 *
 *	libFuzzer target: each input is written to a file, which is then
 *	decoded the way the frameRead command does it (header, checks, data,
 *	window mapping), with the automatic window or one taken from the
 *	input. A crash, a sanitizer report or a broken result stops it.
 */

#include "tkFrameRead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

/* This process's frame file, made once. */
static char framePath[64];

/*
 * writeFrameFile --
 *
 *	Replaces the contents of the frame file with the input.
 */

static void
writeFrameFile(const uint8_t *data, size_t size)
{
    FILE *file = fopen(framePath, "wb");

    if (file == NULL || fwrite(data, 1, size, file) != size
	    || fclose(file) != 0) {
	perror(framePath);
	abort();
    }
}

/*
 * checkScaled --
 *
 *	Aborts unless the histogram counts every pixel once and the window
 *	came back sane.
 */

static void
checkScaled(const int *histogram, int64_t n, int min, int max, bool automatic)
{
    int64_t total = 0;

    for (int k = 0; k < FRAME_HISTOGRAM_BINS; k++) {
	if (histogram[k] < 0) {
	    abort();
	}
	total += histogram[k];
    }
    if (total != n || (automatic && (min != 0 || max < 0 || max > 4 * 65535))) {
	abort();
    }
}

/*
 * scaleFrame --
 *
 *	scaleData on the frame's pixels with the window min..max, as the
 *	command calls it, and the checks of its result.
 */

static void
scaleFrame(char *raw, int headerBytes, int width, int height, int min, int max)
{
    int histogram[FRAME_HISTOGRAM_BINS];
    unsigned char *image = NULL;
    bool automatic = (min == 0 && max == 0);

    memset(histogram, 0, sizeof(histogram));
    FrameStatus status = scaleData(&image,
	    (uint16_t *) (raw + framePixelOffset(headerBytes)), width, height,
	    &min, &max, histogram);
    if (status != FRAME_OK) {
	return;
    }
    int64_t n = (width > 0 && height > 0) ? (int64_t) width * height : 0;
    checkScaled(histogram, n, min, max, automatic);

    /* Read every display byte, so that a short image shows. */
    volatile unsigned char sink = 0;
    for (int64_t k = 0; k < n; k++) {
	sink = sink ^ image[k];
    }
    Tcl_Free((char *) image);
}

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void) argc;
    Tcl_FindExecutable((*argv)[0]);
    const char *dir = getenv("TMPDIR");
    snprintf(framePath, sizeof(framePath), "%s/frameReadFuzz.%ld.img",
	    (dir != NULL && strlen(dir) < 32) ? dir : "/tmp", (long) getpid());
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int headerBytes, width, height;
    int pixelBytes = 0, negativeValue = 0;
    const char *negativeKey = NULL;
    char *raw = NULL;
    int64_t fileBytes = 0;

    writeFrameFile(data, size);
    if (readHeaderAdsc(framePath, &headerBytes, &width, &height) != FRAME_OK
	    || checkFrameHeader(headerBytes, width, height, &pixelBytes,
		    &negativeKey, &negativeValue) != FRAME_OK
	    || readData(&raw, framePath, headerBytes, pixelBytes,
		    &fileBytes) != FRAME_OK) {
	return 0;
    }

    /*
     * Files of odd length take their window from their first eight bytes,
     * to reach odd min and max; the others take the automatic one.
     */
    int window[2] = {0, 0};
    if (size % 2 == 1) {
	memcpy(window, data, size < sizeof(window) ? size : sizeof(window));
    }
    scaleFrame(raw, headerBytes, width, height, window[0], window[1]);
    Tcl_Free(raw);
    return 0;
}
