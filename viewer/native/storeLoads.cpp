/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * storeLoads.cpp --
 *
 *	Opening a frame file for the store and loading a frame of it, with
 *	the failures in Tcl's words: frameRead's exact message and error
 *	code for every ADSC failure, the CBF reader's through the same
 *	messages, and the Eiger reader's own (naming the file and the HDF5
 *	object). An Eiger frame's chunk is read here, on the main thread.
 */

#include "storeLoads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "eigerSource.h"
#include "fileIdentity.h"
#include "frameError.h"
#include "pathArgument.h"

/* A decoding failure of path with no more to tell. */
int
frameErrorOf(Tcl_Interp *interp, FrameStatus status, Tcl_Obj *path)
{
    setFrameError(interp, status, Tcl_GetString(path), FrameDetail());
    return TCL_ERROR;
}

/* The message and error code a failed load of name leaves. */
void
setLoadError(Tcl_Interp *interp, const char *name, const LoadFailure &failure)
{
    if (failure.message[0] != '\0') {
	/* The reader's own words, which name the file (and the object). */
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't read frame: %s",
		failure.message));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "FORMAT", failure.code != NULL
		? failure.code : "BAD", (char *) NULL);
    } else if (failure.archive.code != NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't decompress \"%s\": %s",
		name, failure.archive.reason));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "DECOMPRESS", failure.archive.code,
		(char *) NULL);
    } else {
	setFrameError(interp, failure.status, name, failure.detail);
    }
}

/* Whether the open file starts as an HDF5 file does. */
bool
startsAsHdf5(FILE *file)
{
    unsigned char first[8];
    ssize_t got = pread(fileno(file), first, sizeof(first), 0);
    return got > 0 && isHdf5File(first, (size_t) got);
}

/*
 * Opens the frame file at path (a Tcl string) as frameRead opens one: its
 * name in *namePtr, the open file in *filePtr and what fstat says in
 * *info; an error naming it when it cannot be.
 */
int
openFrameArgument(Tcl_Interp *interp, Tcl_Obj *path, const char **namePtr,
    FILE **filePtr, struct stat *info)
{
    const char *name = pathArgument(interp, path);
    if (name == NULL) {
	return TCL_ERROR;
    }
    FrameStatus status = openFrameFile(name, filePtr, info);
    if (status != FRAME_OK) {
	FrameDetail detail = FrameDetail();
	detail.errorNumber = errno;
	setFrameError(interp, status, name, detail);
	return TCL_ERROR;
    }
    *namePtr = name;
    return TCL_OK;
}

/*
 * Opens frame (from 0) of the frame file at path (a Tcl string) as
 * frameRead opens one; an error naming it when it cannot be. An Eiger
 * master's frame is read here, on the main thread, for the workers to
 * decode; the files of other formats hold one frame.
 */
int
openSource(Tcl_Interp *interp, Tcl_Obj *path, int frame, FrameSource *source,
    Tcl_Obj **signaturePtr)
{
    const char *name;
    struct stat info;
    FILE *file;
    if (openFrameArgument(interp, path, &name, &file, &info) != TCL_OK) {
	return TCL_ERROR;
    }
    *source = FrameSource();
    source->compression = compressionOfName(name);
    source->frame = frame;
    if (source->compression == COMPRESSION_NONE && startsAsHdf5(file)) {
	fclose(file);
	LoadFailure failure = LoadFailure();
	if (!eigerPartDecoder(name, frame, &source->decoder, &failure)) {
	    setLoadError(interp, name, failure);
	    return TCL_ERROR;
	}
	/* All of it is the frame's, as far as bytes after the pixels go. */
	source->fileSize = (int64_t) info.st_size;
	*signaturePtr = fileIdentityObj(&info);
	return TCL_OK;
    }
    if (frame != 0) {
	fclose(file);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"frame file \"%s\" holds one frame: there is no frame %d",
		name, frame));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "STORE", "FRAME", (char *) NULL);
	return TCL_ERROR;
    }
    source->file = file;
    source->fileSize = (int64_t) info.st_size;
    *signaturePtr = fileIdentityObj(&info);
    return TCL_OK;
}

/* Closes what openSource opened, for a source no load took. */
void
closeSource(FrameSource *source)
{
    if (source->file != NULL) {
	fclose(source->file);
    }
    if (source->decoder != NULL) {
	source->decoder->release(source->decoder->data);
	free(source->decoder);
    }
    *source = FrameSource();
}

/*
 * The load to come of frame (from 0) of the frame file at path, with its
 * fileIdentityObj signature in *signaturePtr (not yet counted); NULL with
 * an error when the file cannot be opened or there is no memory for it.
 */
LoadJob *
openLoad(Tcl_Interp *interp, Tcl_Obj *path, int frame, Tcl_Obj **signaturePtr)
{
    FrameSource source;
    if (openSource(interp, path, frame, &source, signaturePtr) != TCL_OK) {
	return NULL;
    }
    LoadJob *job = newLoadJob(source);
    if (job == NULL) {
	closeSource(&source);
	Tcl_DecrRefCount(*signaturePtr);
	frameErrorOf(interp, FRAME_NO_MEMORY, path);
    }
    return job;
}

/*
 * loadStoredFrame --
 *
 *	Loads frame (from 0) of the file at path in the foreground, on the
 *	pool's workers, as store load does: the frame, its fileIdentityObj
 *	signature in *signaturePtr (not yet counted); NULL with the error
 *	(frameRead's message and code for ADSC, the reader's for others).
 */
StoredFrame *
loadStoredFrame(Tcl_Interp *interp, Tcl_Obj *path, int frameNumber,
    Tcl_Obj **signaturePtr)
{
    LoadJob *job = openLoad(interp, path, frameNumber, signaturePtr);
    if (job == NULL) {
	return NULL;
    }
    startLoad(job, false);
    StoredFrame *frame;
    LoadFailure failure;
    if (!finishLoad(job, &frame, &failure)) {
	Tcl_DecrRefCount(*signaturePtr);
	setLoadError(interp, Tcl_GetString(path), failure);
	return NULL;
    }
    return frame;
}

