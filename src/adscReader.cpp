/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * adscReader.cpp --
 *
 *	ADSC frames as a layout. The header is walked by frameFile.cpp's one
 *	walk (HEADER_BYTES, SIZE1, SIZE2 and BYTE_ORDER, with frameRead's
 *	rules and failures); each piece it examines is also read here for
 *	the keys only the layout needs: the geometry and the saturation
 *	level. Those keys are known here and nowhere else.
 */

#include "adscReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "headerKeys.h"

namespace {

enum AdscKey {
    KEY_DISTANCE, KEY_WAVELENGTH, KEY_PIXEL_SIZE, KEY_BEAM_CENTER_X,
    KEY_BEAM_CENTER_Y, KEY_TWOTHETA, KEY_SATURATION, KEY_COUNT
};

/* In the order a missing value is told: the order the viewer always told it. */
const char *const adscKeys[KEY_COUNT] = {
    "DISTANCE", "WAVELENGTH", "PIXEL_SIZE", "BEAM_CENTER_X", "BEAM_CENTER_Y",
    "TWOTHETA", "CCD_IMAGE_SATURATION"
};

/* The value a key had on its last line: a later line of it replaces it. */
struct KeyValue {
    bool seen;
    bool number;		/* a finite decimal number */
    double value;
};

struct AdscWalk {
    HeaderPieceProc *pieceProc;	/* the caller's, given each piece too */
    void *clientData;
    KeyValue values[KEY_COUNT];
    int saturation;		/* the last level given; -1: none usable */
};

/* The saturation level value (up to end) gives: a whole number from 1 to 65535, leading zeros allowed; else -1. */
int
saturationLevel(const char *value, const char *end)
{
    while (value < end && *value == '0') {
	value++;
    }
    int level = 0;
    if (value == end || end - value > 5 || *value < '1' || *value > '9') {
	return -1;
    }
    for (const char *c = value; c < end; c++) {
	if (*c < '0' || *c > '9') {
	    return -1;
	}
	level = 10 * level + (*c - '0');
    }
    return level <= 65535 ? level : -1;
}

/*
 * Reads a piece of the header for the layout's keys, then gives it to the
 * caller's procedure. Each piece counts as a line of its own, as the
 * viewer's header panel lists it.
 */
void
takeAdscPiece(void *clientData, const char *piece)
{
    AdscWalk *walk = (AdscWalk *) clientData;
    const char *key, *keyEnd, *valueEnd;
    const char *value = headerPair(piece, piece + strlen(piece), &key, &keyEnd,
	    &valueEnd);
    for (int k = 0; value != NULL && k < KEY_COUNT; k++) {
	size_t length = strlen(adscKeys[k]);
	if ((size_t) (keyEnd - key) != length || memcmp(key, adscKeys[k], length) != 0) {
	    continue;
	}
	if (k == KEY_SATURATION) {
	    walk->saturation = saturationLevel(value, valueEnd);
	} else {
	    KeyValue &kept = walk->values[k];
	    kept.seen = true;
	    kept.number = headerNumber(value, valueEnd, &kept.value);
	}
	break;
    }
    if (walk->pieceProc != NULL) {
	walk->pieceProc(walk->clientData, piece);
    }
}

AdscWalk
newWalk(HeaderPieceProc *pieceProc, void *clientData)
{
    AdscWalk walk = AdscWalk();
    walk.pieceProc = pieceProc;
    walk.clientData = clientData;
    walk.saturation = -1;
    return walk;
}

/* Whether key's value is usable: a number, and above 0 where it must be. */
bool
usable(const AdscWalk &walk, int key)
{
    const KeyValue &kept = walk.values[key];
    bool positive = key == KEY_DISTANCE || key == KEY_WAVELENGTH
	    || key == KEY_PIXEL_SIZE;
    return kept.seen && kept.number && (!positive || kept.value > 0);
}

double
usableValue(const AdscWalk &walk, int key)
{
    return usable(walk, key) ? walk.values[key].value : NAN;
}

/*
 * The geometry from the keys: BEAM_CENTER_X is the beam's distance in mm
 * down the rows, BEAM_CENTER_Y along a row, so the column comes from Y.
 */
FrameGeometry
adscGeometry(const AdscWalk &walk)
{
    FrameGeometry geometry = FrameGeometry();
    geometry.distance = usableValue(walk, KEY_DISTANCE);
    geometry.wavelength = usableValue(walk, KEY_WAVELENGTH);
    geometry.pixelSize = usableValue(walk, KEY_PIXEL_SIZE);
    geometry.beamColumn = usableValue(walk, KEY_BEAM_CENTER_Y) / geometry.pixelSize;
    geometry.beamRow = usableValue(walk, KEY_BEAM_CENTER_X) / geometry.pixelSize;
    geometry.twoTheta = usableValue(walk, KEY_TWOTHETA);
    geometry.fault = GEOMETRY_COMPLETE;
    geometry.faultKey = NULL;
    for (int k = KEY_DISTANCE; k <= KEY_BEAM_CENTER_Y; k++) {
	if (!usable(walk, k)) {
	    const KeyValue &kept = walk.values[k];
	    geometry.fault = !kept.seen ? GEOMETRY_MISSING
		    : !kept.number ? GEOMETRY_NOT_A_NUMBER : GEOMETRY_NOT_POSITIVE;
	    geometry.faultKey = adscKeys[k];
	    break;
	}
    }
    return geometry;
}

/*
 * The layout from a walk that ended with walked, checked as frameRead
 * checks a header; the errno of a failed walk is kept in *detailPtr.
 */
FrameStatus
finishLayout(FrameStatus walked, int headerBytes, int width, int height,
    bool bigEndian, const AdscWalk &walk, FrameLayout *layout,
    FrameDetail *detailPtr)
{
    detailPtr->errorNumber = errno;
    if (walked != FRAME_OK) {
	return walked;
    }
    layout->width = width;
    layout->height = height;
    layout->pixelType = PIXEL_UINT16;
    layout->bigEndian = bigEndian;
    layout->headerBytes = headerBytes;
    layout->pixelOffset = framePixelOffset(headerBytes);
    layout->saturation = walk.saturation > 0 ? (uint32_t) walk.saturation : 65535;
    layout->masked = false;
    layout->frames = 1;
    layout->geometry = adscGeometry(walk);
    int pixelBytes;
    return checkFrameHeader(headerBytes, width, height, &pixelBytes,
	    &detailPtr->key, &detailPtr->value);
}

} // namespace

/*
 * matchAdsc --
 *
 *	Whether the first n bytes of a file begin an ADSC header: "{" on a
 *	line of its own (ended by LF or CR LF), then HEADER_BYTES.
 */

bool
matchAdsc(const unsigned char *bytes, size_t n)
{
    static const char key[] = "HEADER_BYTES";
    size_t at = 0;
    if (n >= 2 && bytes[0] == '{' && bytes[1] == '\n') {
	at = 2;
    } else if (n >= 3 && bytes[0] == '{' && bytes[1] == '\r' && bytes[2] == '\n') {
	at = 3;
    }
    return at > 0 && n - at >= sizeof(key) - 1
	    && memcmp(bytes + at, key, sizeof(key) - 1) == 0;
}

/*
 * readAdscLayout --
 *
 *	The layout of the ADSC frame whose bytes file is open at the start
 *	of, through readHeaderStream's walk; pieceProc, when not NULL, is
 *	given every piece of the header as the walk gives it. A key given
 *	twice counts with its last line.
 *
 *	Results:
 *	    FRAME_OK; or the walk's failure, with the errno in *detailPtr;
 *	    or checkFrameHeader's (a negative value named in *detailPtr, a
 *	    frame too large), when *layout is filled all the same.
 */

FrameStatus
readAdscLayout(FILE *file, FrameLayout *layout, HeaderPieceProc *pieceProc,
    void *clientData, FrameDetail *detailPtr)
{
    AdscWalk walk = newWalk(pieceProc, clientData);
    int headerBytes = 0, width = 0, height = 0;
    bool bigEndian = false;
    FrameStatus walked = readHeaderStream(file, &headerBytes, &width, &height,
	    &bigEndian, takeAdscPiece, &walk);
    return finishLayout(walked, headerBytes, width, height, bigEndian, walk,
	    layout, detailPtr);
}

/*
 * readAdscLayoutMemory --
 *
 *	readAdscLayout on length bytes in memory, through readHeaderMemory.
 */

FrameStatus
readAdscLayoutMemory(const char *bytes, size_t length, FrameLayout *layout,
    HeaderPieceProc *pieceProc, void *clientData, FrameDetail *detailPtr)
{
    AdscWalk walk = newWalk(pieceProc, clientData);
    int headerBytes = 0, width = 0, height = 0;
    bool bigEndian = false;
    int64_t headerEnd;
    FrameStatus walked = readHeaderMemory(bytes, length, &headerBytes, &width,
	    &height, &bigEndian, takeAdscPiece, &walk, &headerEnd);
    return finishLayout(walked, headerBytes, width, height, bigEndian, walk,
	    layout, detailPtr);
}
