/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * folderListing.h --
 *
 *	The viewer's look into a folder it follows (folderListing.cpp).
 */

#ifndef FOLDER_LISTING_H
#define FOLDER_LISTING_H

#include <tcl.h>

void	createFolderListingCommands(Tcl_Interp *interp);

#endif /* FOLDER_LISTING_H */
