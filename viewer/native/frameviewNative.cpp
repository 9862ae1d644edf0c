/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameviewNative.cpp --
 *
 *	The frame viewer's own native helper, the package frameviewNative
 *	1.0, loaded only by the viewer. Each file registers the commands of
 *	its kind, all in ::frameview:
 *
 *	storeCommands.cpp	store, workers: frames held in memory, their
 *				header, intensities, overloads and stacks
 *	framePng.cpp		framePng: a stored frame as PNG bytes
 *	sweepCommands.cpp	sweep: the figures of a sweep's frames, in the
 *				background
 *	fileReading.cpp		readFrameHeader, readIntensities, readPixels,
 *				headerPairs: a frame file read by path
 *	overloadSearch.cpp	findOverloads: a frame file's overloads
 *	stackFrames.cpp		stackFrames: frames summed into a frame file
 *	folderListing.cpp	listNewFrames: a followed folder's new frames
 *	fileIdentity.cpp	fileIdentity: whether a file has changed
 *	spotList.cpp		readSpotList, parseSpotLine: spot lists
 *	socketPeer.cpp		socketClientUser, userId: the socket's peer
 *	colourMaps.cpp		colourMap; with Tk, colourPhoto
 *	overlayCommands.cpp	labelSize, overloadColour; with Tk,
 *				paintShapes: what is painted over a view
 *
 *	and, only when Tk is loaded already, the commands on Tk photos:
 *
 *	storeView.cpp		drawView: a stored frame's view into a photo
 *	photoDrawing.cpp	shrinkPhoto, markPixels
 *
 *	Without Tk (a tclsh with no display, for the batch modes) the module
 *	loads all the same, without those: it never loads Tk.
 */

#include <tcl.h>
#include <tk.h>

#include "colourMaps.h"
#include "fileIdentity.h"
#include "fileReading.h"
#include "folderListing.h"
#include "framePng.h"
#include "overlayCommands.h"
#include "overloadSearch.h"
#include "photoDrawing.h"
#include "socketPeer.h"
#include "spotList.h"
#include "stackFrames.h"
#include "storeCommands.h"
#include "sweepCommands.h"

extern "C" __attribute__((visibility("default"))) int
Frameviewnative_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    bool withTk = Tcl_PkgPresent(interp, "Tk", "8.1", 0) != NULL;
    Tcl_ResetResult(interp);
    if (withTk && Tk_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    createFileReadingCommands(interp);
    createOverloadCommands(interp);
    createFolderListingCommands(interp);
    createColourMapCommands(interp);
    createOverlayCommands(interp);
    createStackCommands(interp);
    createFileIdentityCommands(interp);
    createSpotListCommands(interp);
    createSocketPeerCommands(interp);
    createStoreCommands(interp);
    createFramePngCommands(interp);
    createSweepCommands(interp);
    if (withTk) {
	createPhotoDrawingCommands(interp);
	createColourPhotoCommands(interp);
	createOverlayPhotoCommands(interp);
	createStoreViewCommands(interp);
    }
    return Tcl_PkgProvide(interp, "frameviewNative", "1.0");
}
