/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * photoBlock.h --
 *
 *	Photo blocks of one-byte grey pixels, for every command that writes
 *	grey images into Tk photos (the package's and the viewer's).
 */

#ifndef PHOTO_BLOCK_H
#define PHOTO_BLOCK_H

#include <tk.h>

void		createTkImage(unsigned char *image, int width, int height,
		    Tk_PhotoImageBlock *blockPtr);
void		describeGreyBlock(unsigned char *pixels, int width,
		    int height, int pitch, int pixelSize,
		    Tk_PhotoImageBlock *blockPtr);

#endif /* PHOTO_BLOCK_H */
