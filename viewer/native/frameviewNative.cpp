/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameviewNative.cpp --
 *
 *	The frame viewer's own native helper, loaded only by the viewer: a
 *	command that shrinks a grey photo by a whole factor, each new pixel
 *	the darkest of its block, so that a Bragg spot of one pixel stays
 *	visible in a whole-frame view (frameRead shows high intensities
 *	dark, so the darkest grey is the strongest pixel); and the commands
 *	through which the viewer reads frame files, the header and stored
 *	intensities, with frameRead's own decoding library, so that the two
 *	never read a file differently.
 */

#include <tcl.h>
#include <tk.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "colourMaps.h"
#include "fileIdentity.h"
#include "framePng.h"
#include "folderListing.h"
#include "framePasses.h"
#include "frameError.h"
#include "frameFile.h"
#include "frameStore.h"
#include "headerKeys.h"
#include "headerLines.h"
#include "layoutInfo.h"
#include "photoBlock.h"
#include "overloadScan.h"
#include "pathArgument.h"
#include "photos.h"
#include "shrinkBlocks.h"
#include "spotList.h"
#include "socketPeer.h"
#include "stackFrames.h"
#include "storeCommands.h"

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

/* A failed decoding of fileName, worded as frameRead words it. */
int
frameError(Tcl_Interp *interp, FrameStatus status, const char *fileName)
{
    FrameDetail detail = FrameDetail();
    detail.errorNumber = errno;
    setFrameError(interp, status, fileName, detail);
    return TCL_ERROR;
}

/*
 * The layout of the frame file fileName from the reader the viewer takes
 * for it, its header's pieces given to lines; the errno of a failed open
 * or read in *detailPtr.
 */
FrameStatus
readLayoutOfFile(const char *fileName, FrameLayout *layout, HeaderLines *lines,
    FrameDetail *detailPtr)
{
    FILE *file;
    struct stat info;
    FrameStatus status = openFrameFile(fileName, &file, &info);
    if (status != FRAME_OK) {
	detailPtr->errorNumber = errno;
	return status;
    }
    unsigned char first[FRAME_MATCH_BYTES];
    size_t got = fread(first, 1, sizeof(first), file);
    rewind(file);
    errno = 0;
    status = viewerFrameFormat(first, got)->read(file, layout,
	    collectHeaderPiece, lines, detailPtr);
    int savedErrno = errno;
    fclose(file);
    errno = savedErrno;
    return status;
}

/*
 * ::frameview::readFrameHeader path ?lines?
 *
 *	The header of the frame file at path as frameRead reads it: a dict of
 *	the layout's fields (putLayoutInfo's: width, height, headerBytes,
 *	bigEndian, saturation, geometry...), frameBytes (the file's bytes
 *	through the last pixel) and lines, the header's text before its end
 *	line in the pieces frameRead examines. When the
 *	lines are those of the list lines (a former result's), that very
 *	list is given back, so that the caller sees at once that the header
 *	is unchanged. A file frameRead refuses for its header is refused with
 *	frameRead's message.
 */
int
readFrameHeaderCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 2 && objc != 3) {
	Tcl_WrongNumArgs(interp, 1, objv, "path ?lines?");
	return TCL_ERROR;
    }
    const char *fileName = pathArgument(interp, objv[1]);
    if (fileName == NULL) {
	return TCL_ERROR;
    }
    HeaderLines lines;
    initHeaderLines(&lines);
    Tcl_Obj *knownList = (objc == 3) ? objv[2] : Tcl_NewObj();
    Tcl_IncrRefCount(knownList);
    if (Tcl_ListObjGetElements(interp, knownList, &lines.knownCount,
	    &lines.known) != TCL_OK) {
	Tcl_DecrRefCount(knownList);
	return TCL_ERROR;
    }
    Tcl_DStringInit(&lines.text);
    FrameLayout layout = FrameLayout();
    FrameDetail detail = FrameDetail();
    FrameStatus status = readLayoutOfFile(fileName, &layout, &lines, &detail);
    Tcl_DStringFree(&lines.text);
    if (status == FRAME_NO_MEMORY && layout.frames > 0) {
	/* Too large for frameRead, which says so; the header is read. */
	status = FRAME_OK;
    }
    if (status != FRAME_OK) {
	setFrameError(interp, status, fileName, detail);
	if (lines.list != NULL) {
	    Tcl_DecrRefCount(lines.list);
	}
	Tcl_DecrRefCount(knownList);
	return TCL_ERROR;
    }
    headerLinesList(&lines, knownList);

    Tcl_Obj *result = Tcl_NewDictObj();
    putLayoutInfo(result, layout);
    /* Where frameRead's reading ends: the frame's pixels end there. */
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("frameBytes", -1),
	    Tcl_NewWideIntObj(layoutFrameBytes(layout)));
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("lines", -1), lines.list);
    Tcl_DecrRefCount(lines.list);
    Tcl_DecrRefCount(knownList);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

/* Integer arguments objv[first...], each at least its minimum. */
int
getIntArguments(Tcl_Interp *interp, Tcl_Obj *const objv[], int first,
    int count, const int *minimums, const char *const *names, int *values)
{
    for (int k = 0; k < count; k++) {
	if (Tcl_GetIntFromObj(interp, objv[first + k], &values[k]) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (values[k] < minimums[k]) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s must be %d or more, not %d",
		    names[k], minimums[k], values[k]));
	    Tcl_SetErrorCode(interp, "FRAMEVIEW", "READ", "ARGUMENT", (char *) NULL);
	    return TCL_ERROR;
	}
    }
    return TCL_OK;
}

enum { RUN_CHUNK = 256 };

/*
 * Appends count stored intensities from column, row on to list; a Tcl
 * error naming fileName when the file ends before them.
 */
int
appendRun(Tcl_Interp *interp, FILE *file, const char *fileName,
    int headerBytes, int width, bool bigEndian, int column, int row, int count,
    Tcl_Obj *list)
{
    uint16_t values[RUN_CHUNK];

    for (int done = 0; done < count; done += RUN_CHUNK) {
	int chunk = std::min(count - done, (int) RUN_CHUNK);
	FrameStatus status = readPixelRun(file, headerBytes, width, bigEndian,
		column + done, row, chunk, values);
	if (status == FRAME_TRUNCATED) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		    "frame file \"%s\" ends before column %d, row %d",
		    fileName, column, row));
	    Tcl_SetErrorCode(interp, "FRAMEREAD", "TRUNCATED", (char *) NULL);
	    return TCL_ERROR;
	} else if (status != FRAME_OK) {
	    return frameError(interp, status, fileName);
	}
	for (int k = 0; k < chunk; k++) {
	    Tcl_ListObjAppendElement(NULL, list, Tcl_NewIntObj(values[k]));
	}
    }
    return TCL_OK;
}

/*
 * Room for count runs of pixels, each {column row count}; NULL with a
 * message in interp when there is none.
 */
int (*allocateRuns(Tcl_Interp *interp, int count))[3]
{
    int (*runs)[3] = (int (*)[3]) Tcl_AttemptAlloc(
	    (unsigned) (sizeof(int[3]) * (count > 0 ? count : 1)));
    if (runs == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"not enough memory for %d pixels", count));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "READ", "NO_MEMORY", (char *) NULL);
    }
    return runs;
}

/*
 * Reads the runs of stored intensities (each {column row count} along a
 * row) of a frame file, through one open, into one list as the result;
 * releases runs.
 */
int
readRuns(Tcl_Interp *interp, const char *fileName, int headerBytes, int width,
    bool bigEndian, int runCount, int (*runs)[3])
{
    FILE *file;
    struct stat info;
    FrameStatus status = openFrameFile(fileName, &file, &info);
    if (status != FRAME_OK) {
	Tcl_Free((char *) runs);
	return frameError(interp, status, fileName);
    }
    Tcl_Obj *list = Tcl_NewListObj(0, NULL);
    int code = TCL_OK;
    for (int k = 0; k < runCount && code == TCL_OK; k++) {
	code = appendRun(interp, file, fileName, headerBytes, width, bigEndian,
		runs[k][0], runs[k][1], runs[k][2], list);
    }
    fclose(file);
    Tcl_Free((char *) runs);
    if (code != TCL_OK) {
	Tcl_DecrRefCount(list);
	return code;
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/*
 * ::frameview::readIntensities path headerBytes width bigEndian column row count ?rows?
 *
 *	The stored intensities of a frame file (header length headerBytes,
 *	rows of width pixels, big-endian or not, as readFrameHeader gave
 *	them): count of them
 *	along the row from column, row, and as many from the same column of
 *	each further row up to rows of them (1 by default), in one list.
 *	Read where frameRead takes its pixels, through its open: a file that
 *	is not a regular one is refused at once.
 */
int
readIntensitiesCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    static const char *const names[] = {"headerBytes", "width", "bigEndian",
	    "column", "row", "count", "rows"};
    static const int minimums[] = {0, 0, 0, 0, 0, 0, 1};
    int values[7] = {0, 0, 0, 0, 0, 0, 1};

    if (objc != 8 && objc != 9) {
	Tcl_WrongNumArgs(interp, 1, objv,
		"path headerBytes width bigEndian column row count ?rows?");
	return TCL_ERROR;
    }
    if (getIntArguments(interp, objv, 2, objc - 2, minimums, names,
	    values) != TCL_OK) {
	return TCL_ERROR;
    }
    const char *fileName = pathArgument(interp, objv[1]);
    int (*runs)[3] = (fileName == NULL) ? NULL : allocateRuns(interp, values[6]);
    if (runs == NULL) {
	return TCL_ERROR;
    }
    for (int r = 0; r < values[6]; r++) {
	runs[r][0] = values[3];
	runs[r][1] = values[4] + r;
	runs[r][2] = values[5];
    }
    return readRuns(interp, fileName, values[0], values[1],
	    values[2] != 0, values[6], runs);
}

/*
 * ::frameview::readPixels path headerBytes width bigEndian pixels
 *
 *	The stored intensities at a list of {column row} pixels of a frame
 *	file, as readIntensities reads them, through one open.
 */
int
readPixelsCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    static const char *const names[] = {"headerBytes", "width", "bigEndian"};
    static const int minimums[] = {0, 0, 0};
    int values[3];
    Tcl_Obj **pixels;
    int pixelCount;

    if (objc != 6) {
	Tcl_WrongNumArgs(interp, 1, objv, "path headerBytes width bigEndian pixels");
	return TCL_ERROR;
    }
    if (getIntArguments(interp, objv, 2, 3, minimums, names, values) != TCL_OK
	    || Tcl_ListObjGetElements(interp, objv[5], &pixelCount,
		    &pixels) != TCL_OK) {
	return TCL_ERROR;
    }
    const char *fileName = pathArgument(interp, objv[1]);
    if (fileName == NULL) {
	return TCL_ERROR;
    }
    /* Checked first, so that a bad list reads nothing. */
    int (*places)[3] = allocateRuns(interp, pixelCount);
    if (places == NULL) {
	return TCL_ERROR;
    }
    for (int k = 0; k < pixelCount; k++) {
	Tcl_Obj **pair;
	int length;
	if (Tcl_ListObjGetElements(interp, pixels[k], &length, &pair) != TCL_OK
		|| length != 2
		|| Tcl_GetIntFromObj(interp, pair[0], &places[k][0]) != TCL_OK
		|| Tcl_GetIntFromObj(interp, pair[1], &places[k][1]) != TCL_OK) {
	    Tcl_Free((char *) places);
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		    "a pixel must be a column and a row, not \"%s\"",
		    Tcl_GetString(pixels[k])));
	    Tcl_SetErrorCode(interp, "FRAMEVIEW", "READ", "ARGUMENT", (char *) NULL);
	    return TCL_ERROR;
	}
	places[k][2] = 1;
    }
    return readRuns(interp, fileName, values[0], values[1],
	    values[2] != 0, pixelCount, places);
}

/*
 * ::frameview::headerPairs lines --
 *
 *	Every KEY=VALUE; line of a header as a key value list, in the lines'
 *	order: the key the text before the first "=" without the white space
 *	around it (a line whose key is empty or holds white space is none),
 *	the value the rest without white space and the semicolons that end
 *	it. In C because a large header has a hundred thousand long lines.
 */
int
headerPairsCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "lines");
	return TCL_ERROR;
    }
    int count;
    Tcl_Obj **lines;
    if (Tcl_ListObjGetElements(interp, objv[1], &count, &lines) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_Obj *pairs = Tcl_NewListObj(0, NULL);
    for (int i = 0; i < count; i++) {
	int length;
	const char *line = Tcl_GetStringFromObj(lines[i], &length);
	const char *end = line + length;
	const char *key, *keyEnd, *valueEnd;
	const char *value = headerPair(line, end, &key, &keyEnd, &valueEnd);
	if (value == NULL) {
	    continue;
	}
	Tcl_ListObjAppendElement(NULL, pairs, Tcl_NewStringObj(key, keyEnd - key));
	Tcl_ListObjAppendElement(NULL, pairs, Tcl_NewStringObj(value, valueEnd - value));
    }
    Tcl_SetObjResult(interp, pairs);
    return TCL_OK;
}

/*
 * The overloads of a frame: a pass over its stored pixels in a few
 * threads, each through its own chunk buffer (one small enough to stay in
 * the cache), read with pread from the open frameRead's own open gave.
 * pread rather than a mapping of the file: a frame rewritten while it is
 * read must give a short read, not a signal.
 */
enum {
    OVERLOAD_CHUNK = 1 << 15,		/* pixels read at a time */
    OVERLOAD_PLACES = 100000		/* overloaded pixels listed at most */
};

struct OverloadJob {
    int fd;
    int64_t offset;			/* of the frame's first pixel */
    int64_t first, last;		/* pixel indices, from first to last - 1 */
    int width;
    bool bigEndian;
    uint16_t saturation;
    uint16_t *chunk;
    OverloadPlaces found;		/* room for OVERLOAD_PLACES */
    int errorNumber;			/* of a failed read; -1 for one cut short */
};

void *
runOverloadJob(void *data)
{
    OverloadJob *job = (OverloadJob *) data;
    for (int64_t at = job->first; at < job->last; at += OVERLOAD_CHUNK) {
	int64_t n = std::min<int64_t>(OVERLOAD_CHUNK, job->last - at);
	int errorNumber;
	if (!readFully(job->fd, job->chunk, (size_t) (2 * n),
		job->offset + 2 * at, &errorNumber)) {
	    job->errorNumber = (errorNumber != 0) ? errorNumber : -1;
	    return NULL;
	}
	scanOverloads(job->chunk, n, at, job->width, job->bigEndian,
		job->saturation, &job->found);
    }
    return NULL;
}

/*
 * ::frameview::findOverloads path headerBytes width height bigEndian saturation
 *
 *	The pixels of a frame file (laid out as readFrameHeader gave it)
 *	whose stored intensity is saturation or more: a list of their count
 *	and a byte array of their column and row, as pairs of native 32-bit
 *	unsigned integers in the order they are stored, the first 100000 of
 *	them only. Read where frameRead takes the pixels, through its open.
 */
int
findOverloadsCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    static const char *const names[] = {"headerBytes", "width", "height",
	    "bigEndian", "saturation"};
    static const int minimums[] = {0, 0, 0, 0, 1};
    int values[5];

    if (objc != 7) {
	Tcl_WrongNumArgs(interp, 1, objv,
		"path headerBytes width height bigEndian saturation");
	return TCL_ERROR;
    }
    if (getIntArguments(interp, objv, 2, 5, minimums, names, values) != TCL_OK) {
	return TCL_ERROR;
    }
    if (values[4] > 65535) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"saturation must be 65535 or less, not %d", values[4]));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "READ", "ARGUMENT", (char *) NULL);
	return TCL_ERROR;
    }
    const char *fileName = pathArgument(interp, objv[1]);
    if (fileName == NULL) {
	return TCL_ERROR;
    }
    int width = values[1];
    int64_t pixels = (int64_t) width * values[2];
    int64_t offset = framePixelOffset(values[0]);

    FILE *file;
    struct stat info;
    FrameStatus status = openFrameFile(fileName, &file, &info);
    if (status != FRAME_OK) {
	return frameError(interp, status, fileName);
    }
    if ((int64_t) info.st_size < offset + 2 * pixels) {
	fclose(file);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"frame file \"%s\" ends before its last pixel", fileName));
	Tcl_SetErrorCode(interp, "FRAMEREAD", "TRUNCATED", (char *) NULL);
	return TCL_ERROR;
    }

    int workers = passWorkers(pixels, 1 << 22, pixels);
    OverloadJob jobs[MAX_PASS_WORKERS];
    bool haveMemory = true;
    for (int k = 0; k < workers; k++) {
	OverloadJob &job = jobs[k];
	job.fd = fileno(file);
	job.offset = offset;
	/* Whole chunks each, so that only the last one is cut short. */
	passShare(pixels, workers, k, OVERLOAD_CHUNK, &job.first, &job.last);
	job.width = std::max(width, 1);
	job.bigEndian = values[3] != 0;
	job.saturation = (uint16_t) values[4];
	job.found.count = 0;
	job.found.placed = 0;
	job.found.room = OVERLOAD_PLACES;
	job.errorNumber = 0;
	job.chunk = (uint16_t *) Tcl_AttemptAlloc(2 * OVERLOAD_CHUNK);
	job.found.places = (uint32_t *) Tcl_AttemptAlloc(
		(unsigned) (2 * sizeof(uint32_t) * OVERLOAD_PLACES));
	haveMemory = haveMemory && job.chunk != NULL && job.found.places != NULL;
    }
    if (haveMemory) {
	runPass(runOverloadJob, jobs, workers);
    }
    fclose(file);

    int code = TCL_OK;
    int64_t count = 0, placed = 0;
    Tcl_Obj *places = NULL;
    if (!haveMemory) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"not enough memory to look for overloads in \"%s\"", fileName));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "READ", "NO_MEMORY", (char *) NULL);
	code = TCL_ERROR;
    } else {
	for (int k = 0; k < workers && code == TCL_OK; k++) {
	    if (jobs[k].errorNumber == -1) {
		Tcl_SetObjResult(interp, Tcl_ObjPrintf(
			"frame file \"%s\" ends before its last pixel", fileName));
		Tcl_SetErrorCode(interp, "FRAMEREAD", "TRUNCATED", (char *) NULL);
		code = TCL_ERROR;
	    } else if (jobs[k].errorNumber != 0) {
		errno = jobs[k].errorNumber;
		code = frameError(interp, FRAME_READ_FAILED, fileName);
	    }
	    count += jobs[k].found.count;
	}
    }
    if (code == TCL_OK) {
	places = Tcl_NewByteArrayObj(NULL, 0);
	for (int k = 0; k < workers; k++) {
	    placed += std::min<int64_t>(jobs[k].found.placed, OVERLOAD_PLACES - placed);
	}
	unsigned char *bytes = Tcl_SetByteArrayLength(places,
		(int) (placed * 2 * sizeof(uint32_t)));
	int64_t at = 0;
	for (int k = 0; k < workers && at < placed; k++) {
	    int64_t take = std::min<int64_t>(jobs[k].found.placed, placed - at);
	    memcpy(bytes + at * 2 * sizeof(uint32_t), jobs[k].found.places,
		    (size_t) take * 2 * sizeof(uint32_t));
	    at += take;
	}
    }
    for (int k = 0; k < workers; k++) {
	if (jobs[k].chunk != NULL) {
	    Tcl_Free((char *) jobs[k].chunk);
	}
	if (jobs[k].found.places != NULL) {
	    Tcl_Free((char *) jobs[k].found.places);
	}
    }
    if (code != TCL_OK) {
	return code;
    }
    Tcl_Obj *result[2] = {Tcl_NewWideIntObj(count), places};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, result));
    return TCL_OK;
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
    const char *colour = Tcl_GetString(objv[8]);
    unsigned int red, green, blue;
    char rest;
    if (strlen(colour) != 7 || sscanf(colour, "#%2x%2x%2x%c", &red, &green,
	    &blue, &rest) != 3) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"a colour must be #rrggbb, not \"%s\"", colour));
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

    unsigned char pixel[4] = {(unsigned char) red, (unsigned char) green,
	    (unsigned char) blue, 255};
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

/*
 * ::frameview::readAheadFile path
 *
 *	Asks the system to read the whole file at path into its cache, so
 *	that the frame is in memory when the viewer comes to it. Opened with
 *	frameRead's own open: only a regular file, never waiting on a FIFO.
 *	Returns at once; a file that cannot be opened is an error.
 */
int
readAheadCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "path");
	return TCL_ERROR;
    }
    const char *fileName = pathArgument(interp, objv[1]);
    if (fileName == NULL) {
	return TCL_ERROR;
    }
    FILE *file;
    struct stat info;
    FrameStatus status = openFrameFile(fileName, &file, &info);
    if (status != FRAME_OK) {
	return frameError(interp, status, fileName);
    }
    /* Only advice: a system that ignores it reads the file later. */
    (void) posix_fadvise(fileno(file), 0, 0, POSIX_FADV_WILLNEED);
    fclose(file);
    return TCL_OK;
}

/*
 * createPhotoCommands --
 *
 *	The commands that read or fill Tk photos: only in an interpreter
 *	that has loaded Tk.
 */
void
createPhotoCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::shrinkPhoto", shrinkPhotoCommand,
	    NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::markPixels", markPixelsCommand,
	    NULL, NULL);
    createColourPhotoCommands(interp);
    createStoreViewCommands(interp);
}

} // namespace

/*
 * Frameviewnative_Init --
 *
 *	Provides the package frameviewNative 1.0 with
 *	::frameview::readFrameHeader, ::frameview::readIntensities,
 *	::frameview::readPixels,
 *	::frameview::headerPairs, ::frameview::findOverloads,
 *	::frameview::readAheadFile, ::frameview::listNewFrames,
 *	::frameview::colourMap, ::frameview::stackFrames,
 *	::frameview::fileIdentity, ::frameview::readSpotList,
 *	::frameview::parseSpotLine, ::frameview::socketClientUser,
 *	::frameview::userId, the frame store's ::frameview::store,
 *	::frameview::workers and ::frameview::framePng; and, when Tk is
 *	loaded already, the photo commands ::frameview::shrinkPhoto,
 *	::frameview::markPixels, ::frameview::colourPhoto and
 *	::frameview::drawView. Without Tk (a tclsh with no display, for the
 *	batch modes) the module loads all the same: it never loads Tk.
 */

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
    /* The command's namespace is made as needed. */
    Tcl_CreateObjCommand(interp, "::frameview::readFrameHeader",
	    readFrameHeaderCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::readIntensities",
	    readIntensitiesCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::readPixels", readPixelsCommand,
	    NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::headerPairs", headerPairsCommand,
	    NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::findOverloads",
	    findOverloadsCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::readAheadFile", readAheadCommand,
	    NULL, NULL);
    createFolderListingCommands(interp);
    createColourMapCommands(interp);
    createStackCommands(interp);
    createFileIdentityCommands(interp);
    createSpotListCommands(interp);
    createSocketPeerCommands(interp);
    createStoreCommands(interp);
    createFramePngCommands(interp);
    if (withTk) {
	createPhotoCommands(interp);
    }
    return Tcl_PkgProvide(interp, "frameviewNative", "1.0");
}
