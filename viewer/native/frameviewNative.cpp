/*
 * frameviewNative.cpp --
 *
 *	The frame viewer's own native helper, loaded only by the viewer: a
 *	command that shrinks a grey photo by a whole factor, each new pixel
 *	the darkest of its block, so that a Bragg spot of one pixel stays
 *	visible in a whole-frame view. (frameRead shows high intensities
 *	dark, so the darkest grey is the strongest pixel.)
 */

#include <tcl.h>
#include <tk.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "folderListing.h"
#include "shrinkBlocks.h"

namespace {

/* What the photo at name holds, or NULL with a message in interp. */
Tk_PhotoHandle
findPhoto(Tcl_Interp *interp, const char *name)
{
    Tk_PhotoHandle photo = Tk_FindPhoto(interp, name);
    if (photo == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("image \"%s\" doesn't exist "
		"or is not a photo image", name));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "SHRINK", "NO_PHOTO", (char *) NULL);
    }
    return photo;
}

int
noMemory(Tcl_Interp *interp, const char *photoName)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
	    "not enough memory to shrink image \"%s\"", photoName));
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "SHRINK", "NO_MEMORY", (char *) NULL);
    return TCL_ERROR;
}

/*
 * Sets photo to exactly width x height without leaving its size fixed, so
 * that later puts can still grow it (as a frame read into it would).
 */
int
setPhotoSize(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height)
{
    int oldWidth, oldHeight;
    Tk_PhotoGetSize(photo, &oldWidth, &oldHeight);
    if (oldWidth == width && oldHeight == height) {
	return TCL_OK;
    }
    if (Tk_PhotoSetSize(interp, photo, width, height) != TCL_OK) {
	return TCL_ERROR;
    }
    return Tk_PhotoSetSize(interp, photo, 0, 0);
}

/* One worker's share of the output rows, with its own scratch row. */
struct ShrinkJob {
    const ShrinkSource *source;
    int factor;
    unsigned char *out;
    int outWidth, firstRow, lastRow;
    unsigned char *scratch;
    pthread_t thread;
    bool started;
};

void *
runShrinkJob(void *data)
{
    ShrinkJob *job = (ShrinkJob *) data;
    shrinkBlocks(*job->source, job->factor, job->out, job->outWidth,
	    job->firstRow, job->lastRow, job->scratch);
    return NULL;
}

enum { MAX_SHRINK_WORKERS = 4 };

/*
 * Shrinks source into out, spread over a few threads for a large region:
 * the pass reads every byte of the source photo once, and one core alone
 * cannot draw memory that fast. A thread that cannot be started leaves
 * its rows to this one. Returns 0 when the scratch rows cannot be had.
 */
int
shrinkInThreads(const ShrinkSource &source, int factor, unsigned char *out,
    int outWidth, int outHeight)
{
    int64_t pixels = (int64_t) source.width * source.height;
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    int workers = (int) std::max(1L, std::min(cores, (long) MAX_SHRINK_WORKERS));
    if (pixels < (1 << 22) || outHeight < 2 * workers) {
	workers = 1;
    }
    int64_t scratchBytes = shrinkScratchBytes(source);
    unsigned char *scratch = (unsigned char *) Tcl_AttemptAlloc(
	    (unsigned) (scratchBytes * workers));
    if (scratch == NULL) {
	return 0;
    }
    ShrinkJob jobs[MAX_SHRINK_WORKERS];
    int rowsEach = (outHeight + workers - 1) / workers;
    for (int k = 0; k < workers; k++) {
	ShrinkJob &job = jobs[k];
	job.source = &source;
	job.factor = factor;
	job.out = out;
	job.outWidth = outWidth;
	job.firstRow = std::min(outHeight, k * rowsEach);
	job.lastRow = std::min(outHeight, job.firstRow + rowsEach);
	job.scratch = scratch + k * scratchBytes;
	job.started = k > 0
		&& pthread_create(&job.thread, NULL, runShrinkJob, &job) == 0;
    }
    for (int k = 0; k < workers; k++) {
	if (!jobs[k].started) {
	    runShrinkJob(&jobs[k]);
	}
    }
    for (int k = 1; k < workers; k++) {
	if (jobs[k].started) {
	    pthread_join(jobs[k].thread, NULL);
	}
    }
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
    Tk_PhotoHandle source = findPhoto(interp, Tcl_GetString(objv[1]));
    if (source == NULL) {
	return TCL_ERROR;
    }
    Tk_PhotoHandle dest = findPhoto(interp, Tcl_GetString(objv[2]));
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
    int64_t x = 0, y = 0, width = block.width, height = block.height;
    if (objc == 8) {
	int region[4];
	for (int k = 0; k < 4; k++) {
	    if (Tcl_GetIntFromObj(interp, objv[4 + k], &region[k]) != TCL_OK) {
		return TCL_ERROR;
	    }
	}
	/* Clipped in 64 bits: x + width may not fit an int. */
	int64_t x1 = std::min<int64_t>(block.width, (int64_t) region[0] + region[2]);
	int64_t y1 = std::min<int64_t>(block.height, (int64_t) region[1] + region[3]);
	x = std::max(0, region[0]);
	y = std::max(0, region[1]);
	width = std::max<int64_t>(0, x1 - x);
	height = std::max<int64_t>(0, y1 - y);
    }
    int outWidth = (int) ((width + factor - 1) / factor);
    int outHeight = (int) ((height + factor - 1) / factor);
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
    region.pixels = block.pixelPtr + y * block.pitch + x * block.pixelSize
	    + block.offset[0];
    region.pitch = block.pitch;
    region.pixelSize = block.pixelSize;
    region.width = (int) width;
    region.height = (int) height;
    if (!shrinkInThreads(region, factor, out, outWidth, outHeight)) {
	Tcl_Free((char *) out);
	return noMemory(interp, Tcl_GetString(objv[1]));
    }

    /* Sized only now: source and dest may be the same photo. */
    Tk_PhotoImageBlock grey;
    memset(&grey, 0, sizeof(grey));
    grey.pixelPtr = out;
    grey.width = outWidth;
    grey.height = outHeight;
    grey.pitch = outWidth;
    grey.pixelSize = 1;
    int code = setPhotoSize(interp, dest, outWidth, outHeight);
    if (code == TCL_OK) {
	code = Tk_PhotoPutBlock(interp, dest, &grey, 0, 0, outWidth, outHeight,
		TK_PHOTO_COMPOSITE_SET);
    }
    Tcl_Free((char *) out);
    return code;
}

} // namespace

/*
 * Frameviewnative_Init --
 *
 *	Provides the package frameviewNative 1.0 with ::frameview::shrinkPhoto
 *	and ::frameview::listNewFrames.
 */

extern "C" __attribute__((visibility("default"))) int
Frameviewnative_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.1", 0) == NULL
	    || Tcl_PkgRequire(interp, "Tk", "8.1", 0) == NULL
	    || Tk_InitStubs(interp, "8.1", 0) == NULL) {
	return TCL_ERROR;
    }
    /* The command's namespace is made as needed. */
    Tcl_CreateObjCommand(interp, "::frameview::shrinkPhoto", shrinkPhotoCommand,
	    NULL, NULL);
    createFolderListingCommands(interp);
    return Tcl_PkgProvide(interp, "frameviewNative", "1.0");
}
