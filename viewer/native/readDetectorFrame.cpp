/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * readDetectorFrame.cpp --
 *
 *	The frameFormats package: readDetectorFrame, frameRead's command for
 *	the frames of today's detectors (Pilatus and Eiger CBF, Eiger
 *	HDF5/NeXus masters) besides ADSC, for Tcl programs other than the
 *	viewer. It reads a frame through the viewer's frame store (the
 *	readers of src/, decoded on the store's workers) and draws
 *	frameRead's inverted grey into a photo, with the result frameRead
 *	gives: the histogram of 512 bins of 64 counts, counts above 32767
 *	in the last bin, masked pixels not counted, then the window used.
 *	frameRead itself stays ADSC alone.
 */

#include <tcl.h>
#include <tk.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "colourArgument.h"
#include "colourTables.h"
#include "frameView.h"
#include "storeLoads.h"

namespace {

/* The colour of masked pixels unless -masked says: the viewer's. */
const unsigned char MASKED_COLOUR[3] = {0x80, 0x90, 0xa0};

int
usageError(Tcl_Interp *interp, Tcl_Obj *const objv[])
{
    Tcl_WrongNumArgs(interp, 1, objv, "filename destImg min max ?-frame N? ?-masked #rrggbb?");
    return TCL_ERROR;
}

/* -frame N and -masked #rrggbb, after the window. */
int
getOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int *framePtr,
    unsigned char masked[3])
{
    static const char *const options[] = {"-frame", "-masked", NULL};
    for (int k = 5; k < objc; k += 2) {
	int option;
	if (Tcl_GetIndexFromObj(interp, objv[k], options, "option", 0, &option) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (k + 1 >= objc) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf("value for \"%s\" missing",
		    options[option]));
	    Tcl_SetErrorCode(interp, "FRAMEFORMATS", "ARGUMENT", (char *) NULL);
	    return TCL_ERROR;
	}
	if (option == 0) {
	    if (Tcl_GetIntFromObj(interp, objv[k + 1], framePtr) != TCL_OK) {
		return TCL_ERROR;
	    }
	    if (*framePtr < 0) {
		Tcl_SetObjResult(interp, Tcl_ObjPrintf(
			"a frame is 0 or more, not %d", *framePtr));
		Tcl_SetErrorCode(interp, "FRAMEFORMATS", "ARGUMENT", (char *) NULL);
		return TCL_ERROR;
	    }
	    continue;
	}
	if (colourArgument(interp, objv[k + 1], masked) != TCL_OK) {
	    Tcl_SetErrorCode(interp, "FRAMEFORMATS", "ARGUMENT", (char *) NULL);
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

/* The frame drawn 1:1 in frameRead's grey through min..max, into the photo. */
int
putFrame(Tcl_Interp *interp, StoredFrame *frame, Tk_PhotoHandle photo, int min,
    int max, const unsigned char masked[3])
{
    ViewRequest request = ViewRequest();
    request.width = frame->width;
    request.height = frame->height;
    request.shrink = 1;
    request.magnify = 1;
    request.min = min;
    request.max = max;
    request.colours = colourTable("inverted");
    memcpy(request.maskedColour, masked, 3);
    int64_t bytes = 4 * (int64_t) frame->width * frame->height;
    unsigned char *rgba = bytes > 0 && bytes <= INT_MAX
	    ? (unsigned char *) malloc((size_t) bytes) : NULL;
    if (rgba == NULL || !drawView(frame, request, rgba)) {
	free(rgba);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"not enough memory to draw a frame of %d x %d", frame->width,
		frame->height));
	Tcl_SetErrorCode(interp, "FRAMEFORMATS", "NO_MEMORY", (char *) NULL);
	return TCL_ERROR;
    }
    Tk_PhotoImageBlock block;
    block.pixelPtr = rgba;
    block.width = frame->width;
    block.height = frame->height;
    block.pitch = 4 * frame->width;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    /* As frameRead: the photo grows to hold the frame, unless its size is fixed. */
    int code = Tk_PhotoPutBlock(interp, photo, &block, 0, 0, frame->width,
	    frame->height, TK_PHOTO_COMPOSITE_SET);
    free(rgba);
    return code;
}

/*
 * readDetectorFrame filename destImg min max ?-frame N? ?-masked #rrggbb?
 *
 *	See doc/readDetectorFrame.n.
 */
int
readDetectorFrameCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc < 5 || objc % 2 == 0) {
	return usageError(interp, objv);
    }
    int min, max, frameNumber = 0;
    unsigned char masked[3];
    memcpy(masked, MASKED_COLOUR, 3);
    if (Tcl_GetIntFromObj(interp, objv[3], &min) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[4], &max) != TCL_OK
	    || getOptions(interp, objc, objv, &frameNumber, masked) != TCL_OK) {
	return TCL_ERROR;
    }
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, Tcl_GetString(objv[2]));
    if (photo == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("image \"%s\" doesn't exist or is"
		" not a photo image", Tcl_GetString(objv[2])));
	Tcl_SetErrorCode(interp, "FRAMEFORMATS", "PHOTO", (char *) NULL);
	return TCL_ERROR;
    }
    Tcl_Obj *signature;
    StoredFrame *frame = loadStoredFrame(interp, objv[1], frameNumber, &signature);
    if (frame == NULL) {
	return TCL_ERROR;
    }
    Tcl_DecrRefCount(signature);
    if (min == 0 && max == 0) {
	max = frame->autoMax;
    }
    if (putFrame(interp, frame, photo, min, max, masked) != TCL_OK) {
	freeStoredFrame(frame);
	return TCL_ERROR;
    }
    Tcl_Obj *result[FRAME_HISTOGRAM_BINS + 2];
    for (int k = 0; k < FRAME_HISTOGRAM_BINS; k++) {
	result[k] = Tcl_NewIntObj(frame->histogram[k]);
    }
    result[FRAME_HISTOGRAM_BINS] = Tcl_NewIntObj(min);
    result[FRAME_HISTOGRAM_BINS + 1] = Tcl_NewIntObj(max);
    freeStoredFrame(frame);
    Tcl_SetObjResult(interp, Tcl_NewListObj(FRAME_HISTOGRAM_BINS + 2, result));
    return TCL_OK;
}

void
stopWorkers(ClientData)
{
    poolStop();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
Frameformats_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    if (Tcl_PkgRequire(interp, "Tk", "8.1", 0) == NULL
	    || Tk_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    static bool exitHandled = false;
    if (!exitHandled) {
	Tcl_CreateExitHandler(stopWorkers, NULL);
	exitHandled = true;
    }
    Tcl_CreateObjCommand(interp, "readDetectorFrame", readDetectorFrameCommand,
	    NULL, NULL);
    return Tcl_PkgProvide(interp, "frameFormats", "1.0");
}
