/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * tkFrameRead.cpp --
 *
 *	The package's command layer: the frameRead and imageTranspose
 *	commands, their argument checks, messages and exchange with Tk
 *	photos, and their registration. The decoding they call lives in the
 *	frame decoding library (frameFile, scaleData, decodeFrame).
 */

#include "tkFrameRead.h"

#include "decodeFrame.h"
#include "frameError.h"
#include "photoBlock.h"

#include <climits>
#include <cstring>

static int	frameRead(ClientData clientData, Tcl_Interp *interp,
		    int objc, Tcl_Obj *const objv[]);
static int	imageTranspose(ClientData clientData, Tcl_Interp *interp,
		    int objc, Tcl_Obj *const objv[]);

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

    unsigned char *image = NULL;
    int width = 0, height = 0;
    FrameDetail detail;
    FrameStatus status = decodeFrame(fileName, &min, &max, histogram, &image,
	    &width, &height, &detail);
    if (status != FRAME_OK) {
	setFrameError(interp, status, fileName, detail);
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
    describeGreyBlock(grey, height, width, 1, width, &block);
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
