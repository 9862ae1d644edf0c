/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * pngEncode.cpp --
 *
 *	Encoding a picture of 8-bit RGBA pixels (the view drawn from a frame)
 *	as a PNG in memory. It is written as Tk writes a photo with no
 *	transparency: 8-bit RGB with an sBIT chunk of 8 bits a channel, so
 *	that the batch modes' files are laid out as before and decode to the
 *	same pixels. The alpha byte of each pixel is dropped by libpng.
 */

#include "pngEncode.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

/* libpng's write callback: appends to the PngBytes, growing it. */
void
appendBytes(png_structp writer, png_bytep data, png_size_t length)
{
    PngBytes *png = (PngBytes *) png_get_io_ptr(writer);
    if (png->length + length > png->room) {
	size_t room = png->room < 65536 ? 65536 : png->room;
	while (room < png->length + length) {
	    room *= 2;
	}
	unsigned char *grown = (unsigned char *) realloc(png->data, room);
	if (grown == NULL) {
	    png_error(writer, "out of memory");
	}
	png->data = grown;
	png->room = room;
    }
    memcpy(png->data + png->length, data, length);
    png->length += length;
}

void
flushNothing(png_structp)
{
}

/* libpng's warnings (none are expected from a plain RGB write) are not shown. */
void
ignoreWarning(png_structp, png_const_charp)
{
}

/* On an error libpng jumps back to encodePng's setjmp. */
void
failWrite(png_structp writer, png_const_charp)
{
    png_longjmp(writer, 1);
}

} // namespace

/*
 * Encodes width x height RGBA pixels, row by row, into png (its data
 * malloc'd, or NULL with a length of 0 on failure). Returns false when
 * memory ran out.
 */
bool
encodePng(const unsigned char *rgba, int width, int height, PngBytes *png)
{
    png->data = NULL;
    png->length = 0;
    png->room = 0;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL,
	    failWrite, ignoreWarning);
    if (writer == NULL) {
	return false;
    }
    png_infop info = png_create_info_struct(writer);
    if (info == NULL || setjmp(png_jmpbuf(writer))) {
	png_destroy_write_struct(&writer, info != NULL ? &info : NULL);
	freePngBytes(png);
	return false;
    }
    png_set_write_fn(writer, png, appendBytes, flushNothing);
    png_set_IHDR(writer, info, (png_uint_32) width, (png_uint_32) height, 8,
	    PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
	    PNG_FILTER_TYPE_DEFAULT);
    png_color_8 significant;
    significant.red = 8;
    significant.green = 8;
    significant.blue = 8;
    significant.gray = 0;
    significant.alpha = 0;
    png_set_sBIT(writer, info, &significant);
    /* Unfiltered rows at zlib's level 3: a 6144 x 6144 frame in about
     * the time Tk's writer took (2.4 s against 2.1 s), 1.3 times its
     * size; libpng's own choice (every filter tried, level 6) takes 8 s. */
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(writer, 3);
    png_write_info(writer, info);
    /* The rows hold a fourth byte a pixel, after the colour, to leave out. */
    png_set_filler(writer, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < height; y++) {
	png_write_row(writer, (png_const_bytep) (rgba + (size_t) 4 * width * y));
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return true;
}

void
freePngBytes(PngBytes *png)
{
    free(png->data);
    png->data = NULL;
    png->length = 0;
    png->room = 0;
}
