/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameError.cpp --
 *
 *	The message and error code for each decoding status, so that the
 *	viewer's commands word a bad frame file exactly as frameRead does.
 *	Only the command layers call it.
 */

#include "frameError.h"

#include <cinttypes>

/*
 * setFrameError --
 *
 *	Leaves the message and error code for a decoding failure on fileName.
 */

void
setFrameError(Tcl_Interp *interp, FrameStatus status, const char *fileName,
    const FrameDetail &detail)
{
    Tcl_Obj *message = NULL;
    const char *code = "FORMAT";

    switch (status) {
    case FRAME_OPEN_FAILED:
	message = Tcl_ObjPrintf("couldn't open frame file \"%s\": %s",
		fileName, Tcl_ErrnoMsg(detail.errorNumber));
	code = "OPEN";
	break;
    case FRAME_READ_FAILED:
	message = Tcl_ObjPrintf("couldn't read frame file \"%s\": %s",
		fileName, Tcl_ErrnoMsg(detail.errorNumber));
	code = "READ";
	break;
    case FRAME_NOT_REGULAR:
	message = Tcl_ObjPrintf("couldn't open frame file \"%s\": not a regular file",
		fileName);
	code = "OPEN";
	break;
    case FRAME_NO_END_OF_HEADER:
	message = Tcl_ObjPrintf("frame file \"%s\" has no end of header"
		" (a line starting with \"}\")", fileName);
	break;
    case FRAME_NO_HEADER_BYTES:
	message = Tcl_ObjPrintf("frame file \"%s\" has no HEADER_BYTES"
		" in its header", fileName);
	break;
    case FRAME_NO_SIZE1:
	message = Tcl_ObjPrintf("frame file \"%s\" has no SIZE1 in its header",
		fileName);
	break;
    case FRAME_NO_SIZE2:
	message = Tcl_ObjPrintf("frame file \"%s\" has no SIZE2 in its header",
		fileName);
	break;
    case FRAME_TRUNCATED:
	message = Tcl_ObjPrintf("frame file \"%s\" is truncated: needs %"
		PRId64 " bytes, has %" PRId64, fileName, detail.neededBytes,
		detail.fileBytes);
	code = "TRUNCATED";
	break;
    case FRAME_NO_MEMORY:
	message = Tcl_ObjPrintf("not enough memory for frame file \"%s\"",
		fileName);
	code = "MEMORY";
	break;
    case FRAME_NEGATIVE_VALUE:
	message = Tcl_ObjPrintf("frame file \"%s\" has a negative %s: %d",
		fileName, detail.key, detail.value);
	break;
    case FRAME_CBF_NO_BINARY:
	message = Tcl_ObjPrintf("frame file \"%s\" has no CBF binary section"
		" (a line \"--CIF-BINARY-FORMAT-SECTION--\")", fileName);
	break;
    case FRAME_CBF_NO_DATA_START:
	message = Tcl_ObjPrintf("frame file \"%s\" has no start of data"
		" (the bytes 0C 1A 04 D5 after an empty line) after its binary"
		" section's header", fileName);
	break;
    case FRAME_CBF_NO_KEY:
	message = Tcl_ObjPrintf("frame file \"%s\" has no %s in its binary"
		" section's header", fileName, detail.key);
	break;
    case FRAME_CBF_BAD_VALUE:
	message = Tcl_ObjPrintf("frame file \"%s\" has a value of %s that is"
		" not a usable whole number", fileName, detail.key);
	break;
    case FRAME_CBF_UNSUPPORTED:
	message = Tcl_ObjPrintf("frame file \"%s\" has a binary section that"
		" cannot be read: %s", fileName, detail.key);
	break;
    case FRAME_CBF_ELEMENTS_MISMATCH:
	message = Tcl_ObjPrintf("frame file \"%s\" has %" PRId64 " elements in"
		" its binary section, not the %" PRId64 " pixels of its"
		" dimensions", fileName,
		detail.fileBytes, detail.neededBytes);
	break;
    case FRAME_CBF_SIZE_TOO_SMALL:
	message = Tcl_ObjPrintf("frame file \"%s\" has a byte-offset stream"
		" of %" PRId64 " bytes, too few for its %" PRId64 " pixels",
		fileName, detail.fileBytes, detail.neededBytes);
	break;
    case FRAME_CBF_STREAM_SHORT:
	message = Tcl_ObjPrintf("frame file \"%s\" has a byte-offset stream"
		" that ends after %" PRId64 " of its %" PRId64 " pixels",
		fileName, detail.fileBytes, detail.neededBytes);
	code = "TRUNCATED";
	break;
    case FRAME_CBF_STREAM_LONG:
	message = Tcl_ObjPrintf("frame file \"%s\" has bytes left in its"
		" byte-offset stream after its %" PRId64 " pixels", fileName,
		detail.neededBytes);
	break;
    case FRAME_CBF_STREAM_CORRUPT:
	message = Tcl_ObjPrintf("frame file \"%s\" has a corrupt byte-offset"
		" stream: pixel %" PRId64 " of %" PRId64 " leaves the 32-bit"
		" range",
		fileName, detail.fileBytes + 1, detail.neededBytes);
	break;
    case FRAME_OK:
	return;
    }
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEREAD", code, (char *) NULL);
}
