/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * fileReading.cpp --
 *
 *	Commands that read a frame file by path, with frameRead's own
 *	decoding library, so that the two never read a file differently:
 *	readFrameHeader (the layout and the header's lines), readIntensities
 *	and readPixels (stored intensities), and headerPairs, the header's
 *	lines as keys and values, as the viewer takes them for each new
 *	frame. The window reads and keeps each frame in the frame store
 *	(storeCommands.cpp), which gives its header and intensities; nothing
 *	in the viewer calls readFrameHeader, readIntensities or readPixels
 *	any more: they are kept as the reference the tests compare the store
 *	with, reading straight from the file. No Tk.
 */

#include "fileReading.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "frameError.h"
#include "frameFile.h"
#include "frameFiles.h"
#include "frameStore.h"
#include "headerKeys.h"
#include "headerLines.h"
#include "layoutInfo.h"
#include "pathArgument.h"

namespace {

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

} // namespace

void
createFileReadingCommands(Tcl_Interp *interp)
{
    /* The commands' namespace is made as needed. */
    Tcl_CreateObjCommand(interp, "::frameview::readFrameHeader",
	    readFrameHeaderCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::readIntensities",
	    readIntensitiesCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::readPixels", readPixelsCommand,
	    NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::headerPairs", headerPairsCommand,
	    NULL, NULL);
}
