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
#include "pathArgument.h"

namespace {

/* A time of the file as nanoseconds since the epoch. */
Tcl_Obj *
nanosecondsObj(const struct timespec &time)
{
    return Tcl_NewWideIntObj((Tcl_WideInt) time.tv_sec * 1000000000
	    + time.tv_nsec);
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
    Tcl_DString native;
    if (!onePathArgument(interp, objc, objv, &native)) {
	return TCL_ERROR;
    }
    const char *name = Tcl_GetString(objv[1]);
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
    Tcl_SetObjResult(interp, fileIdentityObj(&info));
    return TCL_OK;
}

} // namespace

/*
 * fileIdentityObj --
 *
 *	{device inode size mtime ctime} of a file examined, the times in
 *	nanoseconds: a frame rewritten within the second of its old time,
 *	or another renamed over it, tells itself apart by one of them.
 */
Tcl_Obj *
fileIdentityObj(const struct stat *info)
{
    Tcl_Obj *fields[5] = {
	Tcl_NewWideIntObj((Tcl_WideInt) info->st_dev),
	Tcl_NewWideIntObj((Tcl_WideInt) info->st_ino),
	Tcl_NewWideIntObj((Tcl_WideInt) info->st_size),
	nanosecondsObj(info->st_mtim),
	nanosecondsObj(info->st_ctim)
    };
    return Tcl_NewListObj(5, fields);
}

void
createFileIdentityCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::fileIdentity", fileIdentityCommand,
	    NULL, NULL);
}
