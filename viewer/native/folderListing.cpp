/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * folderListing.cpp --
 *
 *	The viewer's look into a folder it follows: the names of the frame
 *	files in it that it does not know yet. A detector's folder holds tens
 *	of thousands of frames and grows by one at a time, so a poll must not
 *	cost a Tcl object, a pattern match and a lookup per file: here each
 *	entry costs a comparison of its end and one hash lookup.
 */

#include <tcl.h>

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "folderListing.h"
#include "pathArgument.h"

namespace {

/* Whether name ends with one of the suffixes. */
bool
hasSuffix(const char *name, size_t length, Tcl_Obj *const *suffixes,
    int suffixCount)
{
    for (int i = 0; i < suffixCount; i++) {
	int suffixLength;
	const char *suffix = Tcl_GetStringFromObj(suffixes[i], &suffixLength);
	if (length >= (size_t) suffixLength
		&& memcmp(name + length - suffixLength, suffix, suffixLength) == 0) {
	    return true;
	}
    }
    return false;
}

/* Whether a name is ASCII, the same in every encoding Tcl knows here. */
bool
isAscii(const char *name, size_t length)
{
    for (size_t i = 0; i < length; i++) {
	if ((unsigned char) name[i] >= 0x80) {
	    return false;
	}
    }
    return true;
}

/*
 * Whether the entry is a regular file, following a link as Tcl's glob
 * -types f does; the entry's type spares the stat for almost all.
 */
bool
isRegularFile(int folderFd, const struct dirent *entry)
{
    if (entry->d_type == DT_REG) {
	return true;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
	return false;
    }
    struct stat info;
    return fstatat(folderFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

/*
 * ::frameview::listNewFrames folder suffixes known --
 *
 *	Returns {names seen}: a dict whose keys are the names of the regular
 *	files in folder that end in one of suffixes, do not start with "."
 *	(as glob passes over them) and are not keys of the dict known, each
 *	with an empty value, so that the caller merges them into known at
 *	once; and how many keys of known are still there, which is less than
 *	its size when one went.
 */
int
listNewFramesCommand(ClientData, Tcl_Interp *interp, int objc,
    Tcl_Obj *const objv[])
{
    if (objc != 4) {
	Tcl_WrongNumArgs(interp, 1, objv, "folder suffixes known");
	return TCL_ERROR;
    }
    int suffixCount, knownSize;
    Tcl_Obj **suffixes;
    if (Tcl_ListObjGetElements(interp, objv[2], &suffixCount, &suffixes) != TCL_OK
	    || Tcl_DictObjSize(interp, objv[3], &knownSize) != TCL_OK) {
	return TCL_ERROR;
    }
    if (pathArgument(interp, objv[1]) == NULL) {
	return TCL_ERROR;
    }
    const char *nativeFolder = (const char *) Tcl_FSGetNativePath(objv[1]);
    DIR *folder = nativeFolder == NULL ? NULL : opendir(nativeFolder);
    if (folder == NULL) {
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't read folder \"%s\": %s",
		Tcl_GetString(objv[1]), Tcl_ErrnoMsg(errno)));
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "FOLDER", Tcl_ErrnoId(), (char *) NULL);
	return TCL_ERROR;
    }
    Tcl_Obj *names = Tcl_NewDictObj();
    Tcl_Obj *empty = Tcl_NewObj();
    Tcl_IncrRefCount(empty);
    Tcl_Obj *name = NULL;
    int seen = 0;
    Tcl_DString utf;
    Tcl_DStringInit(&utf);
    errno = 0;
    for (struct dirent *entry; (entry = readdir(folder)) != NULL; errno = 0) {
	size_t length = strlen(entry->d_name);
	if (entry->d_name[0] == '.'
		|| !hasSuffix(entry->d_name, length, suffixes, suffixCount)) {
	    continue;
	}
	const char *text = entry->d_name;
	int textLength = (int) length;
	if (!isAscii(entry->d_name, length)) {
	    Tcl_DStringSetLength(&utf, 0);
	    text = Tcl_ExternalToUtfDString(NULL, entry->d_name, textLength, &utf);
	    textLength = Tcl_DStringLength(&utf);
	}
	/* One key object, written over for each entry. */
	if (name == NULL) {
	    name = Tcl_NewObj();
	    Tcl_IncrRefCount(name);
	}
	Tcl_SetObjLength(name, textLength);
	memcpy(Tcl_GetString(name), text, textLength);
	Tcl_Obj *value;
	if (Tcl_DictObjGet(NULL, objv[3], name, &value) == TCL_OK && value != NULL) {
	    /* A known name stays known while it is a regular file. */
	    seen += isRegularFile(dirfd(folder), entry);
	} else if (isRegularFile(dirfd(folder), entry)) {
	    Tcl_DictObjPut(NULL, names, Tcl_DuplicateObj(name), empty);
	}
    }
    int readErrno = errno;
    Tcl_DecrRefCount(empty);
    Tcl_DStringFree(&utf);
    if (name != NULL) {
	Tcl_DecrRefCount(name);
    }
    closedir(folder);
    if (readErrno != 0) {
	Tcl_DecrRefCount(names);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't read folder \"%s\": %s",
		Tcl_GetString(objv[1]), Tcl_ErrnoMsg(readErrno)));
	return TCL_ERROR;
    }
    Tcl_Obj *result[2] = {names, Tcl_NewIntObj(seen)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, result));
    return TCL_OK;
}

} // namespace

void
createFolderListingCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::listNewFrames", listNewFramesCommand,
	    NULL, NULL);
}
