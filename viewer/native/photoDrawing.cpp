/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * photoDrawing.cpp --
 *
 *	Commands that draw into Tk photos: shrinkPhoto shrinks a grey photo
 *	by a whole factor, each new pixel the darkest of its block, so that a
 *	Bragg spot of one pixel stays visible in a whole-frame view (frameRead
 *	shows high intensities dark, so the darkest grey is the strongest
 *	pixel); markPixels paints a colour at a list of pixels, through which
 *	a saved view gets its overlays' lines (dialogs.tcl). The window draws
 *	its views from the frame store (storeView.cpp) and calls shrinkPhoto
 *	no more: it is kept as the reference the tests compare the store's
 *	views with, and as the bench's measure of a shrink through Tk's
 *	photo.
 */

#include "photoDrawing.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "colourArgument.h"
#include "framePasses.h"
#include "photoBlock.h"
#include "photos.h"
#include "shrinkBlocks.h"

namespace {

int
noMemory(Tcl_Interp *interp, const char *photoName)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
	    "not enough memory to shrink image \"%s\"", photoName));
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "SHRINK", "NO_MEMORY", (char *) NULL);
    return TCL_ERROR;
}

/* One worker's share of the output rows, with its own scratch row. */
struct ShrinkJob {
    const ShrinkSource *source;
    int factor;
    unsigned char *out;
    int outWidth, firstRow, lastRow;
    unsigned char *scratch;
};

void *
runShrinkJob(void *data)
{
    ShrinkJob *job = (ShrinkJob *) data;
    shrinkBlocks(*job->source, job->factor, job->out, job->outWidth,
	    job->firstRow, job->lastRow, job->scratch);
    return NULL;
}

/*
 * Shrinks source into out, shared out by output rows among a few threads
 * for a large region. Returns 0 when the scratch rows cannot be had.
 */
int
shrinkInThreads(const ShrinkSource &source, int factor, unsigned char *out,
    int outWidth, int outHeight)
{
    int workers = passWorkers((int64_t) source.width * source.height, 1 << 22,
	    outHeight);
    int64_t scratchBytes = shrinkScratchBytes(source);
    unsigned char *scratch = (unsigned char *) Tcl_AttemptAlloc(
	    (unsigned) (scratchBytes * workers));
    if (scratch == NULL) {
	return 0;
    }
    ShrinkJob jobs[MAX_PASS_WORKERS];
    for (int k = 0; k < workers; k++) {
	ShrinkJob &job = jobs[k];
	int64_t firstRow, lastRow;
	passShare(outHeight, workers, k, 1, &firstRow, &lastRow);
	job.source = &source;
	job.factor = factor;
	job.out = out;
	job.outWidth = outWidth;
	job.firstRow = (int) firstRow;
	job.lastRow = (int) lastRow;
	job.scratch = scratch + k * scratchBytes;
    }
    runPass(runShrinkJob, jobs, workers);
    Tcl_Free((char *) scratch);
    return 1;
}

/*
 * ::frameview::shrinkPhoto source dest factor ?x y width height?
 *
 *	Writes into dest the region of source (all of it by default) shrunk
 *	by factor: ceil(width / factor) x ceil(height / factor) pixels, each
 *	the darkest red component of its factor x factor block, in grey.
 *	Blocks start at the region's corner; those cut by its right and
 *	bottom edges count the pixels they have. The region is clipped to
 *	the source. dest takes exactly the new size, not fixed (an empty
 *	region leaves it one blank pixel, as a photo cannot be emptied to no
 *	size); on failure it is left as it was.
 */
int
shrinkPhotoCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 4 && objc != 8) {
	Tcl_WrongNumArgs(interp, 1, objv, "source dest factor ?x y width height?");
	return TCL_ERROR;
    }
    Tk_PhotoHandle source = findPhoto(interp, Tcl_GetString(objv[1]), "SHRINK");
    if (source == NULL) {
	return TCL_ERROR;
    }
    Tk_PhotoHandle dest = findPhoto(interp, Tcl_GetString(objv[2]), "SHRINK");
    if (dest == NULL) {
	return TCL_ERROR;
    }
    int factor;
    if (Tcl_GetIntFromObj(interp, objv[3], &factor) != TCL_OK) {
	return TCL_ERROR;
    }
    if (factor < 1) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"the shrink factor must be 1 or more, not %d", factor));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "SHRINK", "FACTOR", (char *) NULL);
	return TCL_ERROR;
    }

    Tk_PhotoImageBlock block;
    Tk_PhotoGetImage(source, &block);
    int x = 0, y = 0, width = block.width, height = block.height;
    if (objc == 8 && getPhotoRegion(interp, objv + 4, block.width, block.height,
	    &x, &y, &width, &height) != TCL_OK) {
	return TCL_ERROR;
    }
    int outWidth = (int) (((int64_t) width + factor - 1) / factor);
    int outHeight = (int) (((int64_t) height + factor - 1) / factor);
    if (outWidth == 0 || outHeight == 0) {
	Tk_PhotoBlank(dest);
	return setPhotoSize(interp, dest, 1, 1);
    }

    unsigned char *out = (unsigned char *) Tcl_AttemptAlloc(
	    (unsigned) ((int64_t) outWidth * outHeight));
    if (out == NULL) {
	return noMemory(interp, Tcl_GetString(objv[1]));
    }
    ShrinkSource region;
    region.pixels = block.pixelPtr + (int64_t) y * block.pitch
	    + (int64_t) x * block.pixelSize + block.offset[0];
    region.pitch = block.pitch;
    region.pixelSize = block.pixelSize;
    region.width = width;
    region.height = height;
    if (!shrinkInThreads(region, factor, out, outWidth, outHeight)) {
	Tcl_Free((char *) out);
	return noMemory(interp, Tcl_GetString(objv[1]));
    }

    /* Sized only now: source and dest may be the same photo. */
    Tk_PhotoImageBlock grey;
    createTkImage(out, outWidth, outHeight, &grey);
    int code = setPhotoSize(interp, dest, outWidth, outHeight);
    if (code == TCL_OK) {
	code = Tk_PhotoPutBlock(interp, dest, &grey, 0, 0, outWidth, outHeight,
		TK_PHOTO_COMPOSITE_SET);
    }
    Tcl_Free((char *) out);
    return code;
}

/*
 * ::frameview::markPixels photo pixels transposed magnify shrink x y colour
 *
 *	Paints colour (#rrggbb) into photo, a view of the frame from display
 *	pixel x, y zoomed in by magnify or out by shrink (one of them 1), at
 *	the frame pixels of pixels (findOverloads's byte array of column and
 *	row pairs; transposed, the frame is shown transposed): each takes its
 *	magnify x magnify square, or the one pixel of its shrink x shrink
 *	block, so that a block holding one shows the colour. What falls
 *	outside the photo is left out; the photo keeps its size.
 */
int
markPixelsCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 9) {
	Tcl_WrongNumArgs(interp, 1, objv,
		"photo pixels transposed magnify shrink x y colour");
	return TCL_ERROR;
    }
    Tk_PhotoHandle photo = findPhoto(interp, Tcl_GetString(objv[1]), "SHRINK");
    if (photo == NULL) {
	return TCL_ERROR;
    }
    int length;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[2], &length);
    int transposed, magnify, shrink, x, y;
    if (Tcl_GetBooleanFromObj(interp, objv[3], &transposed) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[4], &magnify) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[5], &shrink) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[6], &x) != TCL_OK
	    || Tcl_GetIntFromObj(interp, objv[7], &y) != TCL_OK) {
	return TCL_ERROR;
    }
    if (magnify < 1 || shrink < 1) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"the zoom must be 1 or more, not %d:%d", magnify, shrink));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "MARK", "ZOOM", (char *) NULL);
	return TCL_ERROR;
    }
    unsigned char rgb[3];
    if (colourArgument(interp, objv[8], rgb) != TCL_OK) {
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "MARK", "COLOUR", (char *) NULL);
	return TCL_ERROR;
    }
    int photoWidth, photoHeight;
    Tk_PhotoGetSize(photo, &photoWidth, &photoHeight);
    int count = length / (int) (2 * sizeof(uint32_t));
    if (count == 0) {
	return TCL_OK;
    }
    int size = (shrink > 1) ? 1 : magnify;

    /* The squares' corners as row-major keys, sorted, so that each row's
     * squares go in as few runs as touch. */
    uint64_t *keys = (uint64_t *) Tcl_AttemptAlloc(
	    (unsigned) (sizeof(uint64_t) * count));
    if (keys == NULL) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(
		"not enough memory to mark the pixels", -1));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "MARK", "NO_MEMORY", (char *) NULL);
	return TCL_ERROR;
    }
    int kept = 0;
    for (int k = 0; k < count; k++) {
	uint32_t pair[2];
	memcpy(pair, bytes + k * sizeof(pair), sizeof(pair));
	int64_t dx = transposed ? pair[1] : pair[0];
	int64_t dy = transposed ? pair[0] : pair[1];
	dx -= x;
	dy -= y;
	if (dx < 0 || dy < 0) {
	    continue;
	}
	int64_t vx = (shrink > 1) ? dx / shrink : dx * magnify;
	int64_t vy = (shrink > 1) ? dy / shrink : dy * magnify;
	if (vx >= photoWidth || vy >= photoHeight) {
	    continue;
	}
	keys[kept++] = (uint64_t) vy << 32 | (uint64_t) vx;
    }
    std::sort(keys, keys + kept);

    unsigned char pixel[4] = {rgb[0], rgb[1], rgb[2], 255};
    Tk_PhotoImageBlock block;
    block.pixelPtr = pixel;
    block.width = 1;
    block.height = 1;
    block.pitch = 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    int code = TCL_OK;
    for (int k = 0; k < kept && code == TCL_OK; ) {
	int64_t vy = (int64_t) (keys[k] >> 32);
	int64_t start = (int64_t) (keys[k] & 0xffffffffu);
	int64_t end = start + size;
	for (k++; k < kept && (int64_t) (keys[k] >> 32) == vy
		&& (int64_t) (keys[k] & 0xffffffffu) <= end; k++) {
	    end = std::max(end, (int64_t) (keys[k] & 0xffffffffu) + size);
	}
	end = std::min<int64_t>(end, photoWidth);
	int height = (int) std::min<int64_t>(size, photoHeight - vy);
	/* A block smaller than the area it is put in is repeated over it. */
	code = Tk_PhotoPutBlock(interp, photo, &block, (int) start, (int) vy,
		(int) (end - start), height, TK_PHOTO_COMPOSITE_SET);
    }
    Tcl_Free((char *) keys);
    return code;
}

} // namespace

void
createPhotoDrawingCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::shrinkPhoto", shrinkPhotoCommand,
	    NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::markPixels", markPixelsCommand,
	    NULL, NULL);
}
