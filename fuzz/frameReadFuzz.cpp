/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameReadFuzz.cpp --
 *
 *	libFuzzer target: each input is written to a file, which is then
 *	decoded by decodeFrame, the sequence the frameRead command runs
 *	(header, checks, data, window mapping), with the automatic window or
 *	one taken from the input; and read from memory by the reader the
 *	table of formats gives the viewer for it, whose layout must agree
 *	with the decoding and hold together. A crash, a sanitizer report or
 *	a broken result stops it.
 */

#include "decodeFrame.h"
#include "frameFormats.h"
#include "geometryCheck.h"

#include <tcl.h>

#include <cmath>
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
 * decodeFrameFile --
 *
 *	decodeFrame on the frame file with the window min..max, as the
 *	command calls it, and the checks of its result.
 */

static FrameStatus
decodeFrameFile(int min, int max, int *widthPtr, int *heightPtr)
{
    int histogram[FRAME_HISTOGRAM_BINS];
    unsigned char *image = NULL;
    int width = 0, height = 0;
    FrameDetail detail;
    bool automatic = (min == 0 && max == 0);

    memset(histogram, 0, sizeof(histogram));
    FrameStatus status = decodeFrame(framePath, &min, &max, histogram, &image,
	    &width, &height, &detail);
    if (status != FRAME_OK) {
	return status;
    }
    int64_t n = (width > 0 && height > 0) ? (int64_t) width * height : 0;
    checkScaled(histogram, n, min, max, automatic);

    /* Read every display byte, so that a short image shows. */
    volatile unsigned char sink = 0;
    for (int64_t k = 0; k < n; k++) {
	sink = sink ^ image[k];
    }
    Tcl_Free((char *) image);
    *widthPtr = width;
    *heightPtr = height;
    return FRAME_OK;
}

/*
 * checkLayout --
 *
 *	Reads the input's layout from memory through the format the table
 *	gives for its first bytes (ADSC when none claims them, as the viewer
 *	takes it) and aborts unless a frame that decoded has a layout of its
 *	size when the format is ADSC (frameRead reads any file as ADSC, the
 *	viewer a CBF as CBF), and every layout read holds together: a
 *	saturation level a pixel can reach, the pixels at or after the
 *	header, each geometry value NaN or finite (and above 0 where it
 *	must be), and no fault exactly when the values a resolution needs
 *	are all there.
 */

static void
checkLayout(const uint8_t *data, size_t size, FrameStatus decoded, int width,
    int height)
{
    const FrameFormat *format = findFrameFormat(data, size);
    if (format == NULL) {
	format = &frameFormats[0];
    }
    FrameLayout layout = FrameLayout();
    FrameDetail detail = FrameDetail();
    FrameStatus status = format->readMemory((const char *) data, size, &layout,
	    NULL, NULL, &detail);
    bool adsc = format == &frameFormats[0];
    if (adsc && decoded == FRAME_OK && (status != FRAME_OK || layout.width != width
	    || layout.height != height)) {
	abort();
    }
    if (status != FRAME_OK) {
	return;
    }
    uint32_t highest = layout.pixelType == PIXEL_UINT16 ? 65535 : INT32_MAX;
    if (layout.saturation < 1 || layout.saturation > highest || layout.frames != 1
	    || layout.pixelOffset < 0 || layout.pixelOffset > layout.headerBytes
	    || !geometryHoldsTogether(layout.geometry)) {
	abort();
    }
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
    writeFrameFile(data, size);

    /*
     * Files of odd length take their window from their first eight bytes,
     * to reach odd min and max; the others take the automatic one.
     */
    int window[2] = {0, 0};
    if (size % 2 == 1) {
	memcpy(window, data, size < sizeof(window) ? size : sizeof(window));
    }
    int width = 0, height = 0;
    FrameStatus decoded = decodeFrameFile(window[0], window[1], &width, &height);
    checkLayout(data, size, decoded, width, height);
    return 0;
}
