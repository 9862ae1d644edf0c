/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * fileIdentity.cpp --
 *
 *	What tells the viewer that a file is still the one it read: the
 *	device, inode and size, and the times of change to the nanosecond.
 *	Tcl's file stat gives the times in whole seconds, and a detector
 *	writes several frames a second: a frame rewritten with the same size
 *	within the second it was read in would pass for unchanged.
 */

#include <tcl.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "fileIdentity.h"

namespace {

/* A time of the file as nanoseconds since the epoch. */
Tcl_Obj *
nanosecondsObj(const struct timespec &time)
{
    return Tcl_NewWideIntObj((Tcl_WideInt) time.tv_sec * 1000000000
	    + time.tv_nsec);
}

/*
 * The bytes of a NUL at text[k], 0 when there is none: Tcl keeps a NUL
 * as the bytes C0 80, which the system's encoding turns into a NUL that
 * would end the name early.
 */
int
nulBytesAt(const char *text, int k, int length)
{
    if (text[k] == '\0') {
	return 1;
    }
    return ((unsigned char) text[k] == 0xc0 && k + 1 < length
	    && (unsigned char) text[k + 1] == 0x80) ? 2 : 0;
}

bool
holdsNul(const char *text, int length)
{
    for (int k = 0; k < length; k++) {
	if (nulBytesAt(text, k, length) > 0) {
	    return true;
	}
    }
    return false;
}

/* The name as a message shows it, each NUL written \0. */
Tcl_Obj *
shownName(const char *text, int length)
{
    Tcl_Obj *shown = Tcl_NewObj();
    int start = 0;
    for (int k = 0; k < length; k++) {
	int width = nulBytesAt(text, k, length);
	if (width > 0) {
	    Tcl_AppendToObj(shown, text + start, k - start);
	    Tcl_AppendToObj(shown, "\\0", 2);
	    start = k + width;
	    k += width - 1;
	}
    }
    Tcl_AppendToObj(shown, text + start, length - start);
    return shown;
}

/*
 * ::frameview::fileIdentity path
 *
 *	{device inode size mtime ctime} of the file at path (followed if a
 *	link), the times in nanoseconds since the epoch. The name is taken
 *	as it is: no ~ is expanded. A name that holds a NUL, or a file that
 *	cannot be examined, is an error naming it.
 */
int
fileIdentityCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "path");
	return TCL_ERROR;
    }
    int length;
    const char *name = Tcl_GetStringFromObj(objv[1], &length);
    if (holdsNul(name, length)) {
	Tcl_Obj *shown = shownName(name, length);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf(
		"couldn't examine \"%s\": a file name holds no NUL character",
		Tcl_GetString(shown)));
	Tcl_DecrRefCount(shown);
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "NAME", "NUL", (char *) NULL);
	return TCL_ERROR;
    }
    Tcl_DString native;
    Tcl_UtfToExternalDString(NULL, name, length, &native);
    struct stat info;
    int failed = stat(Tcl_DStringValue(&native), &info);
    int statErrno = errno;
    Tcl_DStringFree(&native);
    if (failed != 0) {
	errno = statErrno;
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't examine \"%s\": %s",
		name, Tcl_ErrnoMsg(statErrno)));
	Tcl_SetErrorCode(interp, "POSIX", Tcl_ErrnoId(), Tcl_ErrnoMsg(statErrno),
		(char *) NULL);
	return TCL_ERROR;
    }
    Tcl_Obj *fields[5] = {
	Tcl_NewWideIntObj((Tcl_WideInt) info.st_dev),
	Tcl_NewWideIntObj((Tcl_WideInt) info.st_ino),
	Tcl_NewWideIntObj((Tcl_WideInt) info.st_size),
	nanosecondsObj(info.st_mtim),
	nanosecondsObj(info.st_ctim)
    };
    Tcl_SetObjResult(interp, Tcl_NewListObj(5, fields));
    return TCL_OK;
}

} // namespace

void
createFileIdentityCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::fileIdentity", fileIdentityCommand,
	    NULL, NULL);
}
