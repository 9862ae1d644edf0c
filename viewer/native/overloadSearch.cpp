/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * overloadSearch.cpp --
 *
 *	findOverloads: the overloaded pixels of a frame file, read straight
 *	from the file by path (the scan itself is overloadScan.cpp's). The
 *	window now takes a frame's overloads from the frame store, which
 *	scans the frame it holds; nothing in the viewer calls findOverloads
 *	any more. It is kept as the reference the tests compare the store's
 *	overloads and the saved pictures' red with. No Tk.
 */

#include "overloadSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frameError.h"
#include "frameFile.h"
#include "frameFiles.h"
#include "framePasses.h"
#include "overloadScan.h"
#include "pathArgument.h"

namespace {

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

} // namespace

void
createOverloadCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::findOverloads",
	    findOverloadsCommand, NULL, NULL);
}
