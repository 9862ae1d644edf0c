/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * decodeFrame.cpp --
 *
 *	decodeFrame: a frame file from its name to its grey image and
 *	histogram (header, checks, raw pixels, grey-level window), the one
 *	sequence that the frameRead command and the fuzz target both run.
 */

#include "decodeFrame.h"

#include <tcl.h>

#include <cerrno>

/*
 * decodeFrame --
 *
 *	Reads the frame file fileName and maps its pixels through the window
 *	*minPtr..*maxPtr (0..0: the automatic one), as scaleData does.
 *
 *	Results:
 *	    FRAME_OK, or the first thing that went wrong, with *detailPtr
 *	    holding what its message needs (the errno of a failed open or
 *	    read, the sizes of a truncated file, the negative value).
 *
 *	Side effects:
 *	    On FRAME_OK, *imagePtr receives the grey image of *widthPtr x
 *	    *heightPtr bytes, which the caller releases with Tcl_Free; the
 *	    window used is left in *minPtr and *maxPtr and the pixels are
 *	    counted into histogram. On failure nothing is left allocated.
 */

FrameStatus
decodeFrame(const char *fileName, int *minPtr, int *maxPtr, int *histogram,
    unsigned char **imagePtr, int *widthPtr, int *heightPtr,
    FrameDetail *detailPtr)
{
    int headerBytes, width, height;
    bool bigEndian;
    FrameDetail detail = FrameDetail();

    FrameStatus status = readHeaderPieces(fileName, &headerBytes, &width,
	    &height, &bigEndian, NULL, NULL);
    if (status == FRAME_OK) {
	int pixelBytes = 0;
	status = checkFrameHeader(headerBytes, width, height, &pixelBytes,
		&detail.key, &detail.value);
	if (status == FRAME_OK) {
	    char *raw = NULL;
	    status = readData(&raw, fileName, headerBytes, pixelBytes,
		    &detail.fileBytes);
	    if (status == FRAME_OK) {
		uint16_t *pixels = (uint16_t *) (raw + framePixelOffset(headerBytes));
		if (bigEndian) {
		    swapPixelBytes(pixels, (int64_t) width * height);
		}
		status = scaleData(imagePtr, pixels, width, height, minPtr,
			maxPtr, histogram);
		Tcl_Free(raw);
	    } else {
		detail.errorNumber = errno;
		detail.neededBytes = framePixelOffset(headerBytes) + pixelBytes;
	    }
	}
    } else {
	detail.errorNumber = errno;
    }
    *detailPtr = detail;
    if (status == FRAME_OK) {
	*widthPtr = width;
	*heightPtr = height;
    }
    return status;
}
