/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * photoBlock.cpp --
 *
 *	Photo blocks of one-byte grey pixels: createTkImage for an image
 *	stored row after row, describeGreyBlock for any other stepping (a
 *	transpose reads its rows down the columns of its source).
 */

#include "photoBlock.h"

/*
 * describeGreyBlock --
 *
 *	Describes width x height grey pixels, each row pitch bytes after the
 *	one before and each pixel pixelSize bytes after the one before it,
 *	as a photo block. All four offsets are 0, so red, green and blue read
 *	the same byte and, the alpha offset equalling the red one, Tk takes
 *	the pixels as opaque.
 */

void
describeGreyBlock(unsigned char *pixels, int width, int height, int pitch,
    int pixelSize, Tk_PhotoImageBlock *blockPtr)
{
    blockPtr->pixelPtr = pixels;
    blockPtr->width = width;
    blockPtr->height = height;
    blockPtr->pitch = pitch;
    blockPtr->pixelSize = pixelSize;
    blockPtr->offset[0] = 0;
    blockPtr->offset[1] = 0;
    blockPtr->offset[2] = 0;
    blockPtr->offset[3] = 0;
}

/*
 * createTkImage --
 *
 *	Describes a one-byte-per-pixel grey image, rows packed, as a photo
 *	block.
 */

void
createTkImage(unsigned char *image, int width, int height,
    Tk_PhotoImageBlock *blockPtr)
{
    describeGreyBlock(image, width, height, width, 1, blockPtr);
}
