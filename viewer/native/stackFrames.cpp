/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * stackFrames.cpp --
 *
 *	Stacked frames: the pixel-wise sum or maximum of several frames of a
 *	series, written as a frame file of its own, which frameRead reads as
 *	any frame. The frames are read through frameRead's own reader
 *	(frameFile.h), each in its own byte order; the rows are shared out
 *	among a few threads, each through buffers small enough to stay in
 *	the cache, reading with pread and writing its rows with pwrite. The
 *	window now stacks in the frame store, in memory, by the same rule
 *	(stackFold.h); nothing in the viewer calls stackFrames any more. It
 *	is kept as the reference the tests compare the store's stacks with,
 *	and as the bench's measure of a stack through files.
 */

#include "stackFrames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frameError.h"
#include "frameFile.h"
#include "framePasses.h"
#include "headerKeys.h"
#include "pathArgument.h"
#include "stackFold.h"

namespace {

enum {
    STACK_CHUNK = 1 << 14,		/* pixels a worker takes at a time */
    MAX_HEADER_BYTES = 99999		/* HEADER_BYTES has five columns */
};

struct StackInput {
    const char *name;			/* as the caller named it */
    FILE *file;
    int64_t offset;			/* of the first pixel */
    bool swap;				/* stored in the other byte order */
    uint16_t saturation;
};

struct StackJob {
    const StackInput *inputs;
    int inputCount;
    bool maximum;			/* the maximum, else the sum */
    int outFd;
    int64_t outOffset;
    int64_t first, last;		/* pixel indices, first to last - 1 */
    uint32_t *running;
    uint16_t *in, *out;
    int failedInput;			/* -1: none; inputCount: the output */
    int errorNumber;			/* of the failed call; 0: cut short */
};

/* Writes all of count bytes at offset, as readFully reads them. */
bool
writeFully(int fd, const void *buffer, size_t count, int64_t offset,
    int *errorPtr)
{
    const char *at = (const char *) buffer;
    while (count > 0) {
	ssize_t put = pwrite(fd, at, count, (off_t) offset);
	if (put < 0 && errno == EINTR) {
	    continue;
	}
	if (put <= 0) {
	    *errorPtr = (put < 0) ? errno : ENOSPC;
	    return false;
	}
	at += put;
	offset += put;
	count -= (size_t) put;
    }
    return true;
}

void *
runStackJob(void *data)
{
    StackJob *job = (StackJob *) data;
    uint32_t *running = job->running;

    for (int64_t at = job->first; at < job->last; at += STACK_CHUNK) {
	int64_t n = std::min<int64_t>(STACK_CHUNK, job->last - at);
	std::fill(running, running + n, 0u);
	for (int i = 0; i < job->inputCount; i++) {
	    const StackInput &input = job->inputs[i];
	    if (!readFully(fileno(input.file), job->in, (size_t) (2 * n),
		    input.offset + 2 * at, &job->errorNumber)) {
		job->failedInput = i;
		return NULL;
	    }
	    if (input.swap) {
		swapPixelBytes(job->in, n);
	    }
	    foldStackPixels(running, job->in, n, input.saturation, job->maximum);
	}
	finishStackPixels(job->out, running, n);
	if (!writeFully(job->outFd, job->out, (size_t) (2 * n),
		job->outOffset + 2 * at, &job->errorNumber)) {
	    job->failedInput = job->inputCount;
	    return NULL;
	}
    }
    return NULL;
}

/*
 * The header of the stack, built from the first frame's pieces as
 * readHeaderStream examines them: the pieces frameRead takes the header
 * length and byte order from are written anew (the length once, filled in
 * when the whole is known), the saturation level becomes 65535, and the
 * rest is copied as it is.
 */
struct StackHeader {
    Tcl_DString text;
    int lengthAt;			/* where the length's digits go; -1: none yet */
    bool lineOpen;			/* the last piece did not end its line */
    bool haveSaturation;
};

const char LENGTH_LINE[] = "HEADER_BYTES=?????;\n";
const char SATURATION_LINE[] = "CCD_IMAGE_SATURATION=65535;\n";

bool
isHostBigEndian()
{
    const uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 0;
}

/* Whether piece is a KEY=VALUE line of key, as the header's pairs are read. */
bool
isKeyLine(const char *piece, const char *key)
{
    const char *start, *end;
    if (headerKey(piece, piece + strlen(piece), &start, &end) == NULL) {
	return false;
    }
    size_t length = strlen(key);
    return (size_t) (end - start) == length && strncmp(start, key, length) == 0;
}

void
stackHeaderPiece(void *clientData, const char *piece)
{
    StackHeader *header = (StackHeader *) clientData;
    bool lineStart = !header->lineOpen;
    size_t length = strlen(piece);
    header->lineOpen = !(length > 0 && piece[length - 1] == '\n');

    const char *replacement = NULL;
    if (strncmp(piece, "HEADER_BYTES", 12) == 0) {
	/* Once: a key given twice keeps its last value, the same here. */
	replacement = "";
	if (header->lengthAt < 0) {
	    header->lengthAt = Tcl_DStringLength(&header->text) + 13;
	    replacement = LENGTH_LINE;
	}
    } else if (strncmp(piece, "BYTE_ORDER=", 11) == 0) {
	replacement = isHostBigEndian() ? "BYTE_ORDER=big_endian;\n"
		: "BYTE_ORDER=little_endian;\n";
    } else if (lineStart && isKeyLine(piece, "CCD_IMAGE_SATURATION")) {
	replacement = SATURATION_LINE;
	header->haveSaturation = true;
    }
    if (replacement == NULL) {
	Tcl_DStringAppend(&header->text, piece, (int) length);
	return;
    }
    Tcl_DStringAppend(&header->text, replacement, -1);
    /* What is left of a long line so replaced comes on a line of its own. */
    header->lineOpen = false;
}

/*
 * Ends the header text: the saturation level if the frame had none, the
 * end line, the length filled in and spaces up to it (a whole number of
 * 512-byte blocks, as detectors write). Returns the length; -1 when it
 * would not fit the five columns of HEADER_BYTES.
 */
int
finishStackHeader(StackHeader *header)
{
    if (!header->haveSaturation) {
	Tcl_DStringAppend(&header->text, SATURATION_LINE, -1);
    }
    if (header->lengthAt < 0) {
	header->lengthAt = Tcl_DStringLength(&header->text) + 13;
	Tcl_DStringAppend(&header->text, LENGTH_LINE, -1);
    }
    Tcl_DStringAppend(&header->text, "}\n", -1);
    int used = Tcl_DStringLength(&header->text);
    int length = (used + 511) / 512 * 512;
    if (length > MAX_HEADER_BYTES) {
	return -1;
    }
    char digits[16];
    snprintf(digits, sizeof(digits), "%5d", length);
    memcpy(Tcl_DStringValue(&header->text) + header->lengthAt, digits, 5);
    Tcl_DStringSetLength(&header->text, length);
    memset(Tcl_DStringValue(&header->text) + used, ' ', (size_t) (length - used));
    return length;
}

int
stackError(Tcl_Interp *interp, const char *code, Tcl_Obj *message)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "STACK", code, (char *) NULL);
    return TCL_ERROR;
}

/* The stack could not be written to outName; errorNumber tells why. */
int
writeError(Tcl_Interp *interp, const char *outName, int errorNumber)
{
    return stackError(interp, "WRITE", Tcl_ObjPrintf(
	    "couldn't write the stacked frame \"%s\": %s", outName,
	    Tcl_ErrnoMsg(errorNumber)));
}

/*
 * Opens the frames and reads their headers, the first one's into header;
 * every frame must have the first one's size and all its pixels. Returns
 * TCL_OK with every input open, else an error naming the frame, with
 * those opened so far closed.
 */
int
openStackInputs(Tcl_Interp *interp, StackInput *inputs, int count,
    StackHeader *header, int *widthPtr, int *heightPtr)
{
    int width = 0, height = 0;
    for (int i = 0; i < count; i++) {
	StackInput &input = inputs[i];
	FrameDetail detail = FrameDetail();
	struct stat info;
	int headerBytes = 0, size1 = 0, size2 = 0, pixelBytes = 0;
	bool bigEndian = false;

	FrameStatus status = openFrameFile(input.name, &input.file, &info);
	if (status == FRAME_OK) {
	    status = readHeaderStream(input.file, &headerBytes, &size1, &size2,
		    &bigEndian, i == 0 ? stackHeaderPiece : NULL, header);
	    detail.errorNumber = errno;
	    if (status == FRAME_OK) {
		status = checkFrameHeader(headerBytes, size1, size2, &pixelBytes,
			&detail.key, &detail.value);
	    }
	    input.offset = framePixelOffset(headerBytes);
	    detail.neededBytes = input.offset + (int64_t) pixelBytes;
	    detail.fileBytes = (int64_t) info.st_size;
	    if (status == FRAME_OK && detail.fileBytes < detail.neededBytes) {
		status = FRAME_TRUNCATED;
	    }
	    if (status != FRAME_OK) {
		fclose(input.file);
	    }
	} else {
	    detail.errorNumber = errno;
	}
	bool failed = status != FRAME_OK;
	if (failed) {
	    setFrameError(interp, status, input.name, detail);
	} else if (i > 0 && (size1 != width || size2 != height)) {
	    fclose(input.file);
	    stackError(interp, "SIZE", Tcl_ObjPrintf(
		    "can't stack frame file \"%s\": it is %d x %d pixels,"
		    " \"%s\" is %d x %d", input.name, size1, size2,
		    inputs[0].name, width, height));
	    failed = true;
	}
	if (failed) {
	    for (int k = 0; k < i; k++) {
		fclose(inputs[k].file);
	    }
	    return TCL_ERROR;
	}
	if (i == 0) {
	    width = size1;
	    height = size2;
	}
	input.swap = bigEndian != isHostBigEndian();
    }
    *widthPtr = width;
    *heightPtr = height;
    return TCL_OK;
}

/*
 * Stacks the open inputs into the pixels of outFd, after its header of
 * headerBytes, spread over a few threads by rows. Returns TCL_OK, or an
 * error naming the frame (or the output, outName) that failed.
 */
int
stackPixels(Tcl_Interp *interp, const StackInput *inputs, int count,
    bool maximum, int width, int height, int outFd, int headerBytes,
    const char *outName)
{
    int workers = passWorkers((int64_t) width * height, 1 << 20, height);
    StackJob jobs[MAX_PASS_WORKERS];
    bool haveMemory = true;
    for (int k = 0; k < workers; k++) {
	StackJob &job = jobs[k];
	int64_t firstRow, lastRow;
	passShare(height, workers, k, 1, &firstRow, &lastRow);
	job.inputs = inputs;
	job.inputCount = count;
	job.maximum = maximum;
	job.outFd = outFd;
	job.outOffset = headerBytes;
	job.first = firstRow * width;
	job.last = lastRow * width;
	job.failedInput = -1;
	job.errorNumber = 0;
	job.running = (uint32_t *) Tcl_AttemptAlloc(4 * STACK_CHUNK);
	job.in = (uint16_t *) Tcl_AttemptAlloc(2 * STACK_CHUNK);
	job.out = (uint16_t *) Tcl_AttemptAlloc(2 * STACK_CHUNK);
	haveMemory = haveMemory && job.running != NULL && job.in != NULL
		&& job.out != NULL;
    }
    if (haveMemory) {
	runPass(runStackJob, jobs, workers);
    }

    int code = TCL_OK;
    if (!haveMemory) {
	code = stackError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		"not enough memory to stack \"%s\"", inputs[0].name));
    }
    for (int k = 0; k < workers && code == TCL_OK; k++) {
	const StackJob &job = jobs[k];
	if (job.failedInput < 0) {
	    continue;
	}
	if (job.failedInput == count) {
	    code = writeError(interp, outName, job.errorNumber);
	} else if (job.errorNumber == 0) {
	    /* It shrank since its size was checked. */
	    const char *name = inputs[job.failedInput].name;
	    code = stackError(interp, "TRUNCATED", Tcl_ObjPrintf(
		    "frame file \"%s\" ends before its last pixel", name));
	} else {
	    FrameDetail detail = FrameDetail();
	    detail.errorNumber = job.errorNumber;
	    setFrameError(interp, FRAME_READ_FAILED,
		    inputs[job.failedInput].name, detail);
	    code = TCL_ERROR;
	}
    }
    for (int k = 0; k < workers; k++) {
	void *buffers[3] = {jobs[k].running, jobs[k].in, jobs[k].out};
	for (void *buffer : buffers) {
	    if (buffer != NULL) {
		Tcl_Free((char *) buffer);
	    }
	}
    }
    return code;
}

/*
 * ::frameview::stackFrames mode outPath path saturation ?path saturation ...?
 *
 *	Writes to outPath a frame whose every pixel is the sum (mode "sum")
 *	or the maximum ("max") of that pixel in the frames at the paths,
 *	all of one size, each read in its own byte order: a sum stops at
 *	65535, and a pixel at or above its frame's saturation level in any of
 *	them is 65535 in the stack. The header is the first frame's, with
 *	the length, the byte order (this machine's) and a saturation level of
 *	65535 made right for the stack. The frame is written to a partial
 *	file beside outPath, renamed into place once whole; on failure
 *	nothing is left. An error names the frame that could not be read.
 */
int
stackFramesCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    static const char *const modes[] = {"sum", "max", NULL};
    int mode;

    if (objc < 5 || (objc - 3) % 2 != 0) {
	Tcl_WrongNumArgs(interp, 1, objv,
		"mode outPath path saturation ?path saturation ...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], modes, "mode", 0, &mode) != TCL_OK) {
	return TCL_ERROR;
    }
    int count = (objc - 3) / 2;
    StackInput *inputs = (StackInput *) Tcl_AttemptAlloc(
	    (unsigned) (sizeof(StackInput) * count));
    if (inputs == NULL) {
	return stackError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		"not enough memory to stack %d frames", count));
    }
    const char *outName = pathArgument(interp, objv[2]);
    for (int i = 0; i < count; i++) {
	int saturation;
	inputs[i].name = pathArgument(interp, objv[3 + 2 * i]);
	if (outName == NULL || inputs[i].name == NULL
		|| Tcl_GetIntFromObj(interp, objv[4 + 2 * i], &saturation) != TCL_OK) {
	    Tcl_Free((char *) inputs);
	    return TCL_ERROR;
	}
	if (saturation < 1 || saturation > 65535) {
	    Tcl_Free((char *) inputs);
	    return stackError(interp, "ARGUMENT", Tcl_ObjPrintf(
		    "saturation must be from 1 to 65535, not %d", saturation));
	}
	inputs[i].saturation = (uint16_t) saturation;
    }

    StackHeader header;
    Tcl_DStringInit(&header.text);
    header.lengthAt = -1;
    header.lineOpen = false;
    header.haveSaturation = false;
    int width, height;
    if (openStackInputs(interp, inputs, count, &header, &width,
	    &height) != TCL_OK) {
	Tcl_DStringFree(&header.text);
	Tcl_Free((char *) inputs);
	return TCL_ERROR;
    }

    int code = TCL_OK;
    int headerBytes = finishStackHeader(&header);
    Tcl_DString outNative, partial;
    Tcl_UtfToExternalDString(NULL, outName, -1, &outNative);
    Tcl_DStringInit(&partial);
    Tcl_DStringAppend(&partial, Tcl_DStringValue(&outNative), -1);
    Tcl_DStringAppend(&partial, ".part", -1);
    const char *partialName = Tcl_DStringValue(&partial);
    int outFd = -1;
    if (headerBytes < 0) {
	code = stackError(interp, "HEADER", Tcl_ObjPrintf(
		"the header of frame file \"%s\" is too long to stack",
		inputs[0].name));
    } else {
	/* A partial file left by an earlier run that died is not wanted. */
	(void) unlink(partialName);
	outFd = open(partialName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	int errorNumber = errno;
	if (outFd < 0 || !writeFully(outFd, Tcl_DStringValue(&header.text),
		(size_t) headerBytes, 0, &errorNumber)) {
	    code = writeError(interp, outName, errorNumber);
	}
    }
    if (code == TCL_OK) {
	code = stackPixels(interp, inputs, count, mode == 1, width, height,
		outFd, headerBytes, outName);
    }
    for (int i = 0; i < count; i++) {
	fclose(inputs[i].file);
    }
    if (outFd >= 0 && close(outFd) != 0 && code == TCL_OK) {
	code = writeError(interp, outName, errno);
    }
    if (code == TCL_OK && rename(partialName, Tcl_DStringValue(&outNative)) != 0) {
	code = writeError(interp, outName, errno);
    }
    if (code != TCL_OK && outFd >= 0) {
	(void) unlink(partialName);
    }
    Tcl_DStringFree(&partial);
    Tcl_DStringFree(&outNative);
    Tcl_DStringFree(&header.text);
    Tcl_Free((char *) inputs);
    return code;
}

} // namespace

/*
 * createStackCommands --
 *
 *	Adds ::frameview::stackFrames to interp.
 */

void
createStackCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::stackFrames", stackFramesCommand,
	    NULL, NULL);
}
