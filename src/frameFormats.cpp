/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameFormats.cpp --
 *
 *	The table of frame formats and the search of it by a file's first
 *	bytes. The frameRead command does not look here: it reads ADSC
 *	itself, so that a file of another format fails there as it always
 *	did.
 */

#include "frameFormats.h"

#include "adscReader.h"
#include "cbfReader.h"

const FrameFormat frameFormats[] = {
    {"ADSC", matchAdsc, readAdscLayout, readAdscLayoutMemory, NULL},
    {"CBF", matchCbf, readCbfLayout, readCbfLayoutMemory, decodeCbfPixels},
    {NULL, NULL, NULL, NULL, NULL}
};

/*
 * findFrameFormat --
 *
 *	The first format in the table whose match takes the first n bytes
 *	of a file (up to FRAME_MATCH_BYTES of them are looked at); NULL
 *	when none does.
 */

const FrameFormat *
findFrameFormat(const unsigned char *firstBytes, size_t n)
{
    if (n > FRAME_MATCH_BYTES) {
	n = FRAME_MATCH_BYTES;
    }
    for (const FrameFormat *format = frameFormats; format->name != NULL; format++) {
	if (format->match(firstBytes, n)) {
	    return format;
	}
    }
    return NULL;
}
