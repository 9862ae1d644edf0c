/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * headerLines.cpp --
 *
 *	The lines of the header panel, as the header walk gives its pieces.
 */

#include "headerLines.h"

#include <cstring>

/* Lines to collect, with none known. */
void
initHeaderLines(HeaderLines *lines)
{
    lines->list = NULL;
    lines->known = NULL;
    lines->knownCount = 0;
    lines->count = 0;
    lines->lineOpen = false;
}

void
collectHeaderPiece(void *clientData, const char *piece)
{
    HeaderLines *lines = (HeaderLines *) clientData;
    size_t length = strlen(piece);
    bool ended = length > 0 && piece[length - 1] == '\n';

    if (ended) {
	length--;
	if (length == 0 && lines->lineOpen) {
	    lines->lineOpen = false;
	    return;
	}
    }
    lines->lineOpen = !ended;
    while (length > 0 && piece[length - 1] == '\r') {
	length--;
    }

    /* Bytes of 0x80 and above are two bytes in Tcl's strings. */
    const char *line = piece;
    int lineLength = (int) length;
    for (size_t k = 0; k < length; k++) {
	if ((unsigned char) piece[k] >= 0x80) {
	    Tcl_DString *text = &lines->text;
	    Tcl_DStringSetLength(text, 0);
	    for (size_t j = 0; j < length; j++) {
		unsigned char byte = (unsigned char) piece[j];
		char pair[2] = {(char) (0xc0 | byte >> 6),
			(char) (0x80 | (byte & 0x3f))};
		if (byte < 0x80) {
		    Tcl_DStringAppend(text, piece + j, 1);
		} else {
		    Tcl_DStringAppend(text, pair, 2);
		}
	    }
	    line = Tcl_DStringValue(text);
	    lineLength = Tcl_DStringLength(text);
	    break;
	}
    }

    if (lines->list == NULL) {
	if (lines->count < lines->knownCount) {
	    int knownLength;
	    const char *knownText = Tcl_GetStringFromObj(
		    lines->known[lines->count], &knownLength);
	    if (knownLength == lineLength
		    && memcmp(knownText, line, lineLength) == 0) {
		lines->count++;
		return;
	    }
	}
	/* The first line that differs: the known ones before it are kept. */
	lines->list = Tcl_NewListObj(lines->count, lines->known);
	Tcl_IncrRefCount(lines->list);
    }
    Tcl_ListObjAppendElement(NULL, lines->list,
	    Tcl_NewStringObj(line, lineLength));
    lines->count++;
}

/*
 * headerLinesList --
 *
 *	The lines collected, with a reference held: knownList itself when they
 *	are all of its lines.
 */

Tcl_Obj *
headerLinesList(HeaderLines *lines, Tcl_Obj *knownList)
{
    if (lines->list == NULL) {
	/* Every line was known: the same lines, or the first ones only. */
	lines->list = (lines->count == lines->knownCount) ? knownList
		: Tcl_NewListObj(lines->count, lines->known);
	Tcl_IncrRefCount(lines->list);
    }
    return lines->list;
}
