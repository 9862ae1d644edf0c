/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * fileIdentity.h --
 *
 *	What tells the viewer that a file is still the one it read
 *	(fileIdentity.cpp).
 */

#ifndef FILE_IDENTITY_H
#define FILE_IDENTITY_H

#include <tcl.h>

#include <sys/stat.h>

Tcl_Obj *	fileIdentityObj(const struct stat *info);
void		createFileIdentityCommands(Tcl_Interp *interp);

#endif /* FILE_IDENTITY_H */
