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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

/*
 * Shrinks the rows of the output from firstRow up to lastRow, spread over
 * a few threads for a large region: the pass reads every byte of the
 * source photo once, and one core alone cannot draw memory fast enough.
 */
void
shrinkInThreads(const ShrinkSource &source, int factor, unsigned char *out,
    int outWidth, int outHeight)
{
    int64_t pixels = (int64_t) source.width * source.height;
    unsigned workers = std::thread::hardware_concurrency();
    workers = std::min(workers == 0 ? 1u : workers, 4u);
    if (pixels < (1 << 22) || outHeight < 2 * (int) workers) {
	workers = 1;
    }
    if (workers == 1) {
	shrinkBlocks(source, factor, out, outWidth, 0, outHeight);
	return;
    }
    std::vector<std::thread> threads;
    int rowsEach = (outHeight + workers - 1) / workers;
    for (unsigned k = 1; k < workers; k++) {
	int first = std::min(outHeight, (int) k * rowsEach);
	int last = std::min(outHeight, first + rowsEach);
	threads.emplace_back(shrinkBlocks, std::cref(source), factor, out,
		outWidth, first, last);
    }
    shrinkBlocks(source, factor, out, outWidth, 0, std::min(outHeight, rowsEach));
    for (std::thread &thread : threads) {
	thread.join();
    }
}

/*
 * ::frameview::shrinkPhoto source dest factor ?x y width height?
 *
 *	Writes into dest the region of source (all of it by default) shrunk
 *	by factor: ceil(width / factor) x ceil(height / factor) pixels, each
 *	the darkest red component of its factor x factor block, in grey.
 *	Blocks start at the region's corner; those cut by its right and
 *	bottom edges count the pixels they have. The region is clipped to
 *	the source. dest takes exactly the new size, not fixed; on failure it
 *	is left as it was.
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
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"not enough memory to shrink image \"%s\"", Tcl_GetString(objv[1])));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "SHRINK", "NO_MEMORY", (char *) NULL);
	return TCL_ERROR;
    }
    ShrinkSource region;
    region.pixels = block.pixelPtr + y * block.pitch + x * block.pixelSize
	    + block.offset[0];
    region.pitch = block.pitch;
    region.pixelSize = block.pixelSize;
    region.width = (int) width;
    region.height = (int) height;
    shrinkInThreads(region, factor, out, outWidth, outHeight);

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
 *	Provides the package frameviewNative 1.0 with ::frameview::shrinkPhoto.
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
    return Tcl_PkgProvide(interp, "frameviewNative", "1.0");
}
