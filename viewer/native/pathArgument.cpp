/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * pathArgument.cpp --
 *
 *	File names given to the native commands. Tcl keeps a NUL character
 *	of a string as the two bytes C0 80, which Tcl_GetString hands over
 *	as they are: a C call would open a file of another name, and one
 *	that turns the name into the system's encoding would cut it at the
 *	NUL. Either way not the file named, so such a name is refused.
 */

#include "pathArgument.h"

#include <cstring>

namespace {

/* name with each NUL written as \0, for a message that can be printed. */
Tcl_Obj *
shownName(const char *name, int length)
{
    Tcl_Obj *shown = Tcl_NewObj();
    const char *start = name;
    const char *end = name + length;
    for (const char *at = name; at < end; at++) {
	bool nul = *at == '\0'
		|| (at + 1 < end && (unsigned char) at[0] == 0xc0
			&& (unsigned char) at[1] == 0x80);
	if (nul) {
	    Tcl_AppendToObj(shown, start, (int) (at - start));
	    Tcl_AppendToObj(shown, "\\0", 2);
	    at += (*at == '\0') ? 0 : 1;
	    start = at + 1;
	}
    }
    Tcl_AppendToObj(shown, start, (int) (end - start));
    return shown;
}

} // namespace

/*
 * pathArgument --
 *
 *	The file name held by name, for a C call; NULL, with an error naming
 *	the file in interp, when it holds a NUL character.
 */
const char *
pathArgument(Tcl_Interp *interp, Tcl_Obj *name)
{
    int length;
    const char *text = Tcl_GetStringFromObj(name, &length);
    if (strlen(text) == (size_t) length
	    && memmem(text, (size_t) length, "\xc0\x80", 2) == NULL) {
	return text;
    }
    Tcl_Obj *shown = shownName(text, length);
    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
	    "file name \"%s\" holds a NUL character",
	    Tcl_GetString(shown)));
    Tcl_DecrRefCount(shown);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "PATH", "NUL", (char *) NULL);
    return NULL;
}

/*
 * nativePathArgument --
 *
 *	pathArgument's name in the system's encoding, in *nativePtr (which
 *	the caller frees with Tcl_DStringFree); false, with the error in
 *	interp and nothing to free, for a name holding a NUL.
 */
bool
nativePathArgument(Tcl_Interp *interp, Tcl_Obj *name, Tcl_DString *nativePtr)
{
    const char *text = pathArgument(interp, name);
    if (text == NULL) {
	return false;
    }
    Tcl_UtfToExternalDString(NULL, text, -1, nativePtr);
    return true;
}

/*
 * onePathArgument --
 *
 *	For a command whose only argument is a path: that path as
 *	nativePathArgument gives it; false, with the error in interp and
 *	nothing to free, for another count of arguments or a name holding
 *	a NUL.
 */
bool
onePathArgument(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
    Tcl_DString *nativePtr)
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "path");
	return false;
    }
    return nativePathArgument(interp, objv[1], nativePtr);
}
