/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfReader.cpp --
 *
 *	CBF frames as Pilatus and Eiger detectors write them (miniCBF): a CIF
 *	text whose header_contents are "# Key value unit" lines, then a binary
 *	section: its boundary line, MIME lines saying how the pixels are
 *	stored, an empty line, the four start-of-data bytes and the
 *	x-CBF_BYTE_OFFSET stream. The geometry and the count cutoff come from
 *	the '#' lines, the frame's size and the stream's from the MIME lines;
 *	the stream is decoded here, with a vector path for the runs of
 *	one-byte differences that most of a frame is.
 *
 *	The stream's Content-MD5 is not checked: it would cost more than the
 *	decoding itself (doc/formats.md gives the figures).
 */

#include "cbfReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frameMask.h"
#include "headerKeys.h"

namespace {

const char boundaryLine[] = "--CIF-BINARY-FORMAT-SECTION--";
const unsigned char dataStart[4] = {0x0c, 0x1a, 0x04, 0xd5};

/* The longest piece a '#' line is given in, as ADSC's walk gives them. */
enum { PIECE_CHARACTERS = 511 };

enum CbfKey {
    KEY_DISTANCE, KEY_WAVELENGTH, KEY_PIXEL_SIZE, KEY_BEAM_XY, KEY_TWOTHETA,
    KEY_COUNT_CUTOFF, KEY_COUNT
};

/* The '#' lines' keys, in the order a missing value is told. */
const char *const cbfKeys[KEY_COUNT] = {
    "Detector_distance", "Wavelength", "Pixel_size", "Beam_xy",
    "Detector_2theta", "Count_cutoff"
};

/* What a '#' line gave for a key: its last line counts. */
struct KeyValue {
    bool seen;
    GeometryFault fault;	/* GEOMETRY_COMPLETE when usable */
    double value, second;	/* Beam_xy's row in second */
};

/* The MIME lines the reader looks at; a later line of one replaces it. */
enum MimeField {
    MIME_CONTENT_TYPE, MIME_ENCODING, MIME_SIZE, MIME_ELEMENT_TYPE,
    MIME_BYTE_ORDER, MIME_ELEMENTS, MIME_FASTEST, MIME_SECOND, MIME_COUNT
};

const char *const mimeNames[MIME_COUNT] = {
    "Content-Type", "Content-Transfer-Encoding", "X-Binary-Size",
    "X-Binary-Element-Type", "X-Binary-Element-Byte-Order",
    "X-Binary-Number-of-Elements", "X-Binary-Size-Fastest-Dimension",
    "X-Binary-Size-Second-Dimension"
};

/* A stretch of the file's bytes, from start up to end; NULL: not there. */
struct Span {
    const char *start, *end;
};

/* What a reading of the header found. */
struct CbfHeader {
    KeyValue values[KEY_COUNT];
    Span mime[MIME_COUNT];
    int64_t streamStart;	/* after the start-of-data bytes */
    int64_t streamBytes;
    int width, height;
};

bool
isSpace(char c)
{
    return c == ' ' || c == '\t';
}

/* Whether the span, white space around it left out, is text (case told). */
bool
spanIs(Span span, const char *text, bool anyCase)
{
    while (span.start < span.end && isHeaderSpace(*span.start)) {
	span.start++;
    }
    while (span.end > span.start && isHeaderSpace(span.end[-1])) {
	span.end--;
    }
    size_t length = strlen(text);
    return (size_t) (span.end - span.start) == length
	    && (anyCase ? strncasecmp(span.start, text, length) == 0
		: memcmp(span.start, text, length) == 0);
}

/*
 * The words of a '#' line's value, split at white space, commas and
 * brackets, as in "(1231.50, 1263.50) pixels"; at most max of them.
 */
int
splitWords(const char *text, Span *words, int max)
{
    int count = 0;
    const char *c = text;
    for (;;) {
	while (*c != '\0' && (isHeaderSpace(*c) || *c == ',' || *c == '('
		|| *c == ')')) {
	    c++;
	}
	if (*c == '\0') {
	    return count;
	}
	const char *start = c;
	while (*c != '\0' && !isHeaderSpace(*c) && *c != ',' && *c != '('
		&& *c != ')') {
	    c++;
	}
	if (count == max) {
	    return max + 1;
	}
	words[count].start = start;
	words[count].end = c;
	count++;
    }
}

/*
 * The value of a '#' line: numbers numbers, each followed by unit or not
 * (NULL: none), separated by the word separator (NULL: none), as in
 * "172e-6 m x 172e-6 m" and "(1231.50, 1263.50) pixels".
 */
GeometryFault
readValues(const char *text, int numbers, const char *unit,
    const char *separator, double *values)
{
    Span words[8];
    int count = splitWords(text, words, 8);
    int at = 0;
    for (int k = 0; k < numbers; k++) {
	if (k > 0 && separator != NULL) {
	    if (at >= count || !spanIs(words[at], separator, true)) {
		return GEOMETRY_NOT_A_NUMBER;
	    }
	    at++;
	}
	if (at >= count || !headerNumber(words[at].start, words[at].end,
		&values[k])) {
	    return GEOMETRY_NOT_A_NUMBER;
	}
	at++;
	if (unit != NULL && at < count && spanIs(words[at], unit, false)) {
	    at++;
	}
    }
    return at == count ? GEOMETRY_COMPLETE : GEOMETRY_NOT_A_NUMBER;
}

/*
 * Reads a '#' line (its first piece, NUL-terminated) for the keys the
 * layout needs: "# Key value", the key ended by white space, ':' or '='.
 */
void
readKeyLine(const char *line, CbfHeader *header)
{
    const char *c = line;
    while (*c == '#') {
	c++;
    }
    while (isSpace(*c)) {
	c++;
    }
    const char *key = c;
    while (*c != '\0' && !isHeaderSpace(*c) && *c != ':' && *c != '=') {
	c++;
    }
    size_t keyLength = (size_t) (c - key);
    while (isSpace(*c) || *c == ':' || *c == '=') {
	c++;
    }
    for (int k = 0; k < KEY_COUNT; k++) {
	if (strlen(cbfKeys[k]) != keyLength || memcmp(key, cbfKeys[k], keyLength) != 0) {
	    continue;
	}
	KeyValue &kept = header->values[k];
	double values[2] = {0, 0};
	kept.seen = true;
	kept.second = NAN;
	switch (k) {
	case KEY_DISTANCE:
	    kept.fault = readValues(c, 1, "m", NULL, values);
	    values[0] *= 1000.0;
	    break;
	case KEY_WAVELENGTH:
	    kept.fault = readValues(c, 1, "A", NULL, values);
	    break;
	case KEY_PIXEL_SIZE:
	    kept.fault = readValues(c, 2, "m", "x", values);
	    if (kept.fault == GEOMETRY_COMPLETE && values[0] > 0 && values[1] > 0
		    && std::fabs(values[0] - values[1]) > 1e-9 * values[0]) {
		kept.fault = GEOMETRY_NOT_SQUARE;
	    }
	    values[0] *= 1000.0;
	    break;
	case KEY_BEAM_XY:
	    kept.fault = readValues(c, 2, "pixels", NULL, values);
	    kept.second = values[1];
	    break;
	case KEY_TWOTHETA:
	    kept.fault = readValues(c, 1, "deg.", NULL, values);
	    if (kept.fault != GEOMETRY_COMPLETE) {
		kept.fault = readValues(c, 1, "deg", NULL, values);
	    }
	    break;
	case KEY_COUNT_CUTOFF:
	    kept.fault = readValues(c, 1, "counts", NULL, values);
	    if (kept.fault == GEOMETRY_COMPLETE && !(values[0] >= 1
		    && values[0] <= CBF_DEFAULT_SATURATION
		    && values[0] == std::floor(values[0]))) {
		kept.fault = GEOMETRY_NOT_A_NUMBER;
	    }
	    break;
	}
	if (kept.fault == GEOMETRY_COMPLETE && k <= KEY_PIXEL_SIZE && !(values[0] > 0)) {
	    kept.fault = GEOMETRY_NOT_POSITIVE;
	}
	kept.value = values[0];
	return;
    }
}

/*
 * Gives the '#' line from line up to end (its line end left out) to the
 * caller in pieces of at most PIECE_CHARACTERS, the last with a newline
 * when the line had one; reads its first piece for the keys.
 */
void
takeHashLine(const char *line, const char *end, bool newline,
    CbfHeader *header, HeaderPieceProc *pieceProc, void *clientData)
{
    char piece[PIECE_CHARACTERS + 2];
    bool first = true;
    do {
	size_t length = std::min<size_t>((size_t) (end - line), PIECE_CHARACTERS);
	memcpy(piece, line, length);
	line += length;
	/* NUL bytes in a line would cut its piece short: shown as spaces. */
	for (size_t k = 0; k < length; k++) {
	    if (piece[k] == '\0') {
		piece[k] = ' ';
	    }
	}
	if (line == end && newline) {
	    piece[length++] = '\n';
	}
	piece[length] = '\0';
	if (first) {
	    readKeyLine(piece, header);
	    first = false;
	}
	if (pieceProc != NULL) {
	    pieceProc(clientData, piece);
	}
    } while (line < end);
}

/* The end of the line from line on (before its CR LF or LF), within end. */
const char *
lineEnd(const char *line, const char *end, const char **nextPtr)
{
    const char *newline = (const char *) memchr(line, '\n', (size_t) (end - line));
    const char *stop = newline != NULL ? newline : end;
    *nextPtr = newline != NULL ? newline + 1 : end;
    if (stop > line && stop[-1] == '\r') {
	stop--;
    }
    return stop;
}

/*
 * Reads the MIME lines from at on, up to the empty line that ends them,
 * into header->mime; a line starting with white space goes on the line
 * before it. Returns where the line after the empty one starts, or NULL
 * when there is none.
 */
const char *
readMimeLines(const char *at, const char *end, CbfHeader *header)
{
    Span *current = NULL;
    while (at < end) {
	const char *next;
	const char *stop = lineEnd(at, end, &next);
	if (stop == at) {
	    return next;
	}
	if (isSpace(*at)) {
	    if (current != NULL) {
		current->end = stop;
	    }
	} else {
	    current = NULL;
	    const char *colon = (const char *) memchr(at, ':', (size_t) (stop - at));
	    for (int k = 0; colon != NULL && k < MIME_COUNT; k++) {
		size_t length = strlen(mimeNames[k]);
		if ((size_t) (colon - at) == length
			&& strncasecmp(at, mimeNames[k], length) == 0) {
		    current = &header->mime[k];
		    current->start = colon + 1;
		    current->end = stop;
		}
	    }
	}
	at = next;
    }
    return NULL;
}

/*
 * A MIME line's whole number from 0 to max, white space around it;
 * false when it is none.
 */
bool
mimeNumber(Span span, int64_t max, int64_t *valuePtr)
{
    while (span.start < span.end && isHeaderSpace(*span.start)) {
	span.start++;
    }
    while (span.end > span.start && isHeaderSpace(span.end[-1])) {
	span.end--;
    }
    if (span.start == span.end) {
	return false;
    }
    int64_t value = 0;
    for (const char *c = span.start; c < span.end; c++) {
	if (*c < '0' || *c > '9') {
	    return false;
	}
	value = 10 * value + (*c - '0');
	if (value > max) {
	    return false;
	}
    }
    *valuePtr = value;
    return true;
}

/*
 * Whether Content-Type's value is application/octet-stream with the
 * parameter conversions="x-CBF_BYTE_OFFSET" (quoted or not).
 */
bool
isByteOffsetType(Span span, bool *octetPtr)
{
    const char *c = span.start;
    while (c < span.end && isHeaderSpace(*c)) {
	c++;
    }
    const char *type = c;
    while (c < span.end && *c != ';' && !isHeaderSpace(*c)) {
	c++;
    }
    *octetPtr = spanIs(Span{type, c}, "application/octet-stream", true);
    bool byteOffset = false;
    while (c < span.end) {
	while (c < span.end && (*c == ';' || isHeaderSpace(*c))) {
	    c++;
	}
	const char *name = c;
	while (c < span.end && *c != '=' && *c != ';') {
	    c++;
	}
	Span parameter = {name, c};
	if (c < span.end && *c == '=') {
	    c++;
	}
	const char *value = c;
	while (c < span.end && *c != ';') {
	    c++;
	}
	Span text = {value, c};
	while (text.start < text.end && isHeaderSpace(*text.start)) {
	    text.start++;
	}
	while (text.end > text.start && isHeaderSpace(text.end[-1])) {
	    text.end--;
	}
	if (text.end - text.start >= 2 && *text.start == '"' && text.end[-1] == '"') {
	    text.start++;
	    text.end--;
	}
	if (spanIs(parameter, "conversions", true)) {
	    byteOffset = spanIs(text, "x-CBF_BYTE_OFFSET", true);
	}
    }
    return byteOffset;
}

/* Fails with status, naming what in *detailPtr. */
FrameStatus
fail(FrameStatus status, const char *what, FrameDetail *detailPtr)
{
    detailPtr->key = what;
    return status;
}

/*
 * Checks the MIME lines: a byte-offset stream of signed 32-bit integers,
 * little-endian, in binary, of a size and dimensions stated.
 */
FrameStatus
checkMimeLines(CbfHeader *header, FrameDetail *detailPtr)
{
    const Span *mime = header->mime;
    static const MimeField needed[] = {
	MIME_CONTENT_TYPE, MIME_ENCODING, MIME_ELEMENT_TYPE, MIME_SIZE,
	MIME_FASTEST, MIME_SECOND
    };
    for (MimeField field : needed) {
	if (mime[field].start == NULL) {
	    return fail(FRAME_CBF_NO_KEY, mimeNames[field], detailPtr);
	}
    }
    bool octet;
    if (!isByteOffsetType(mime[MIME_CONTENT_TYPE], &octet) || !octet) {
	return fail(FRAME_CBF_UNSUPPORTED, octet
		? "conversions other than \"x-CBF_BYTE_OFFSET\""
		: "Content-Type other than application/octet-stream", detailPtr);
    }
    if (!spanIs(mime[MIME_ENCODING], "BINARY", true)) {
	return fail(FRAME_CBF_UNSUPPORTED,
		"Content-Transfer-Encoding other than BINARY", detailPtr);
    }
    if (!spanIs(mime[MIME_ELEMENT_TYPE], "\"signed 32-bit integer\"", true)
	    && !spanIs(mime[MIME_ELEMENT_TYPE], "signed 32-bit integer", true)) {
	return fail(FRAME_CBF_UNSUPPORTED,
		"X-Binary-Element-Type other than \"signed 32-bit integer\"",
		detailPtr);
    }
    if (mime[MIME_BYTE_ORDER].start != NULL
	    && !spanIs(mime[MIME_BYTE_ORDER], "LITTLE_ENDIAN", true)) {
	return fail(FRAME_CBF_UNSUPPORTED,
		"X-Binary-Element-Byte-Order other than LITTLE_ENDIAN", detailPtr);
    }
    int64_t size, width, height;
    if (!mimeNumber(mime[MIME_SIZE], INT64_MAX / 16, &size)) {
	return fail(FRAME_CBF_BAD_VALUE, mimeNames[MIME_SIZE], detailPtr);
    }
    if (!mimeNumber(mime[MIME_FASTEST], INT_MAX, &width) || width == 0) {
	return fail(FRAME_CBF_BAD_VALUE, mimeNames[MIME_FASTEST], detailPtr);
    }
    if (!mimeNumber(mime[MIME_SECOND], INT_MAX, &height) || height == 0) {
	return fail(FRAME_CBF_BAD_VALUE, mimeNames[MIME_SECOND], detailPtr);
    }
    if (width * height > CBF_MAX_PIXELS) {
	return FRAME_NO_MEMORY;
    }
    if (mime[MIME_ELEMENTS].start != NULL) {
	int64_t elements;
	if (!mimeNumber(mime[MIME_ELEMENTS], INT64_MAX / 16, &elements)) {
	    return fail(FRAME_CBF_BAD_VALUE, mimeNames[MIME_ELEMENTS], detailPtr);
	}
	if (elements != width * height) {
	    detailPtr->neededBytes = width * height;
	    detailPtr->fileBytes = elements;
	    return FRAME_CBF_ELEMENTS_MISMATCH;
	}
    }
    /* Each pixel takes a byte at least: no frame is had for less. */
    if (size < width * height) {
	detailPtr->neededBytes = width * height;
	detailPtr->fileBytes = size;
	return FRAME_CBF_SIZE_TOO_SMALL;
    }
    header->streamBytes = size;
    header->width = (int) width;
    header->height = (int) height;
    return FRAME_OK;
}

/*
 * readCbfHeader --
 *
 *	Reads the CBF whose first length bytes lie at bytes (of a file of
 *	fileBytes): its '#' lines, each given to pieceProc when not NULL, up
 *	to the binary section's boundary line, then that section's MIME
 *	lines, up to its start-of-data bytes.
 *
 *	Results:
 *	    FRAME_OK with *header filled in; else what is wrong, named in
 *	    *detailPtr; FRAME_TRUNCATED when the file ends before the
 *	    stream's X-Binary-Size bytes.
 */

FrameStatus
readCbfHeader(const char *bytes, size_t length, int64_t fileBytes,
    HeaderPieceProc *pieceProc, void *clientData, CbfHeader *header,
    FrameDetail *detailPtr)
{
    *header = CbfHeader();
    const char *at = bytes, *end = bytes + length;
    const char *mimeStart = NULL;
    while (at < end) {
	const char *next;
	const char *stop = lineEnd(at, end, &next);
	if ((size_t) (stop - at) == sizeof(boundaryLine) - 1
		&& memcmp(at, boundaryLine, sizeof(boundaryLine) - 1) == 0) {
	    mimeStart = next;
	    break;
	}
	if (*at == '#') {
	    takeHashLine(at, stop, next > stop, header, pieceProc, clientData);
	}
	at = next;
    }
    if (mimeStart == NULL) {
	return FRAME_CBF_NO_BINARY;
    }
    const char *data = readMimeLines(mimeStart, end, header);
    if (data == NULL || end - data < 4 || memcmp(data, dataStart, 4) != 0) {
	return FRAME_CBF_NO_DATA_START;
    }
    FrameStatus status = checkMimeLines(header, detailPtr);
    if (status != FRAME_OK) {
	return status;
    }
    header->streamStart = data + 4 - bytes;
    if (header->streamStart > INT_MAX) {
	return FRAME_NO_MEMORY;
    }
    if (fileBytes - header->streamStart < header->streamBytes) {
	detailPtr->neededBytes = header->streamStart + header->streamBytes;
	detailPtr->fileBytes = fileBytes;
	return FRAME_TRUNCATED;
    }
    return FRAME_OK;
}

/* The value of a geometry key when usable; NaN when not. */
double
usableValue(const KeyValue &kept)
{
    return kept.seen && kept.fault == GEOMETRY_COMPLETE ? kept.value : NAN;
}

/* The layout from a header read. */
void
fillLayout(const CbfHeader &header, FrameLayout *layout)
{
    const KeyValue *values = header.values;
    layout->width = header.width;
    layout->height = header.height;
    layout->pixelType = PIXEL_INT32;
    layout->bigEndian = false;
    layout->headerBytes = (int) header.streamStart;
    layout->pixelOffset = header.streamStart;
    const KeyValue &cutoff = values[KEY_COUNT_CUTOFF];
    layout->saturation = cutoff.seen && cutoff.fault == GEOMETRY_COMPLETE
	    ? (uint32_t) cutoff.value : (uint32_t) CBF_DEFAULT_SATURATION;
    layout->masked = true;
    layout->frames = 1;

    FrameGeometry &geometry = layout->geometry;
    geometry.distance = usableValue(values[KEY_DISTANCE]);
    geometry.wavelength = usableValue(values[KEY_WAVELENGTH]);
    geometry.pixelSize = usableValue(values[KEY_PIXEL_SIZE]);
    /* Beam_xy is in pixels, x along a row: no pixel size needed. */
    const KeyValue &beam = values[KEY_BEAM_XY];
    geometry.beamColumn = usableValue(beam);
    geometry.beamRow = std::isnan(geometry.beamColumn) ? NAN : beam.second;
    const KeyValue &twoTheta = values[KEY_TWOTHETA];
    geometry.twoTheta = twoTheta.seen ? usableValue(twoTheta) : 0.0;
    geometry.fault = GEOMETRY_COMPLETE;
    geometry.faultKey = NULL;
    for (int k = KEY_DISTANCE; k <= KEY_BEAM_XY; k++) {
	if (!values[k].seen || values[k].fault != GEOMETRY_COMPLETE) {
	    geometry.fault = values[k].seen ? values[k].fault : GEOMETRY_MISSING;
	    geometry.faultKey = cbfKeys[k];
	    break;
	}
    }
}

/* A little-endian value of bytes bytes at p, sign-extended. */
inline int64_t
signedLittle(const unsigned char *p, int bytes)
{
    uint64_t value = 0;
    for (int k = bytes - 1; k >= 0; k--) {
	value = (value << 8) | p[k];
    }
    int shift = 64 - 8 * bytes;
    return (int64_t) (value << shift) >> shift;
}

/* One pixel's count and mask from its value. */
inline void
putPixel(int64_t value, uint32_t *count, uint8_t *mask)
{
    if (value >= 0) {
	*count = (uint32_t) value;
	*mask = MASK_NONE;
    } else {
	*count = 0;
	*mask = value == -1 ? MASK_GAP : MASK_BAD;
    }
}

/*
 * The byte-offset decoding of one pixel at *inPtr: a difference from the
 * pixel before of one byte, or after the byte 0x80 of two, after 0x8000
 * of four and after 0x80000000 of eight. False when the stream ends
 * within it or the value leaves the 32-bit range, *statusPtr telling.
 */
inline bool
decodeOne(const unsigned char **inPtr, const unsigned char *end, int64_t *basePtr,
    FrameStatus *statusPtr)
{
    const unsigned char *in = *inPtr;
    int64_t delta;
    if (in < end && *in != 0x80) {
	delta = (int8_t) *in;
	in++;
    } else {
	static const int widths[] = {2, 4, 8};
	in++;
	delta = INT64_MIN;
	for (int width : widths) {
	    if (end - in < width) {
		*statusPtr = FRAME_CBF_STREAM_SHORT;
		return false;
	    }
	    delta = signedLittle(in, width);
	    in += width;
	    if (delta != INT64_MIN >> (64 - 8 * width)) {
		break;
	    }
	}
	/* Beyond 33 bits no sum of two 32-bit values can be meant. */
	if (delta < -((int64_t) 1 << 33) || delta > ((int64_t) 1 << 33)) {
	    *statusPtr = FRAME_CBF_STREAM_CORRUPT;
	    return false;
	}
    }
    int64_t value = *basePtr + delta;
    if (value < INT32_MIN || value > INT32_MAX) {
	*statusPtr = FRAME_CBF_STREAM_CORRUPT;
	return false;
    }
    *basePtr = value;
    *inPtr = in;
    return true;
}

/*
 * Decodes pixels first up to last one at a time, from *inPtr on; false
 * with *statusPtr and *firstPtr at the pixel that failed.
 */
bool
decodeRun(const unsigned char **inPtr, const unsigned char *end, int64_t *basePtr,
    int64_t *firstPtr, int64_t last, uint32_t *counts, uint8_t *mask,
    FrameStatus *statusPtr)
{
    for (int64_t k = *firstPtr; k < last; k++) {
	if (*inPtr >= end) {
	    *firstPtr = k;
	    *statusPtr = FRAME_CBF_STREAM_SHORT;
	    return false;
	}
	if (!decodeOne(inPtr, end, basePtr, statusPtr)) {
	    *firstPtr = k;
	    return false;
	}
	putPixel(*basePtr, &counts[k], &mask[k]);
    }
    *firstPtr = last;
    return true;
}

/* The end of a decoding: the pixels all there and the stream used up. */
FrameStatus
finishStream(bool decoded, FrameStatus status, const unsigned char *in,
    const unsigned char *end, int64_t done, int64_t *decodedPtr)
{
    *decodedPtr = done;
    if (!decoded) {
	return status;
    }
    return in == end ? FRAME_OK : FRAME_CBF_STREAM_LONG;
}

#if defined(__SSE2__)

/*
 * Sixteen pixels from sixteen one-byte differences (no 0x80 among them)
 * after the value base, each broadcast in a lane: the prefix sum in
 * 16-bit lanes (sixteen bytes sum to at most 2048), widened and added to
 * base. Returns the last value, broadcast.
 */
inline __m128i
decodeSixteen(__m128i bytes, __m128i base, uint32_t *counts, uint8_t *mask)
{
    __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
    low = _mm_add_epi16(low, _mm_slli_si128(low, 2));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 2));
    low = _mm_add_epi16(low, _mm_slli_si128(low, 4));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 4));
    low = _mm_add_epi16(low, _mm_slli_si128(low, 8));
    high = _mm_add_epi16(high, _mm_slli_si128(high, 8));
    __m128i lastLow = _mm_shufflehi_epi16(low, 0xff);
    high = _mm_add_epi16(high, _mm_unpackhi_epi64(lastLow, lastLow));
    __m128i values[4] = {
	_mm_add_epi32(base, _mm_srai_epi32(_mm_unpacklo_epi16(low, low), 16)),
	_mm_add_epi32(base, _mm_srai_epi32(_mm_unpackhi_epi16(low, low), 16)),
	_mm_add_epi32(base, _mm_srai_epi32(_mm_unpacklo_epi16(high, high), 16)),
	_mm_add_epi32(base, _mm_srai_epi32(_mm_unpackhi_epi16(high, high), 16)),
    };
    __m128i negative = _mm_or_si128(_mm_or_si128(values[0], values[1]),
	    _mm_or_si128(values[2], values[3]));
    if (_mm_movemask_ps(_mm_castsi128_ps(negative)) == 0) {
	for (int k = 0; k < 4; k++) {
	    _mm_storeu_si128((__m128i *) (counts + 4 * k), values[k]);
	}
	_mm_storeu_si128((__m128i *) mask, _mm_setzero_si128());
    } else {
	/* Negative values are masked: -1 a gap, any other bad. */
	const __m128i bad = _mm_set1_epi32(MASK_BAD);
	const __m128i gapFromBad = _mm_set1_epi32(MASK_BAD ^ MASK_GAP);
	const __m128i minusOne = _mm_set1_epi32(-1);
	__m128i reasons[4];
	for (int k = 0; k < 4; k++) {
	    __m128i sign = _mm_srai_epi32(values[k], 31);
	    _mm_storeu_si128((__m128i *) (counts + 4 * k),
		    _mm_andnot_si128(sign, values[k]));
	    reasons[k] = _mm_xor_si128(_mm_and_si128(sign, bad),
		    _mm_and_si128(_mm_cmpeq_epi32(values[k], minusOne), gapFromBad));
	}
	_mm_storeu_si128((__m128i *) mask, _mm_packs_epi16(
		_mm_packs_epi32(reasons[0], reasons[1]),
		_mm_packs_epi32(reasons[2], reasons[3])));
    }
    return _mm_shuffle_epi32(values[3], 0xff);
}

#endif

/* Far enough inside the 32-bit range that sixteen one-byte steps stay in it. */
inline bool
roomForSixteen(int64_t base)
{
    return base > INT32_MIN + 4096 && base < INT32_MAX - 4096;
}

} // namespace

/*
 * decodeByteOffsetPortable --
 *
 *	decodeByteOffset one pixel at a time.
 */

FrameStatus
decodeByteOffsetPortable(const unsigned char *stream, size_t streamBytes,
    int64_t pixels, uint32_t *counts, uint8_t *mask, int64_t *decodedPtr)
{
    const unsigned char *in = stream, *end = stream + streamBytes;
    int64_t base = 0, done = 0;
    FrameStatus status = FRAME_OK;
    bool decoded = decodeRun(&in, end, &base, &done, pixels, counts, mask,
	    &status);
    return finishStream(decoded, status, in, end, done, decodedPtr);
}

/*
 * decodeByteOffset --
 *
 *	Decodes the x-CBF_BYTE_OFFSET stream of streamBytes bytes at stream
 *	into pixels counts and their mask: a value of -1 is a gap (MASK_GAP),
 *	any other below 0 a bad pixel (MASK_BAD), each with the count 0;
 *	the others count as they are, MASK_NONE. Sixteen bytes without the
 *	escape byte 0x80 are sixteen pixels, decoded at once.
 *
 *	Results:
 *	    FRAME_OK when the stream holds exactly the pixels;
 *	    FRAME_CBF_STREAM_SHORT when it ends before the last (within a
 *	    pixel's bytes too), FRAME_CBF_STREAM_LONG when bytes are left
 *	    after it, FRAME_CBF_STREAM_CORRUPT when a value leaves the 32-bit
 *	    range; *decodedPtr is the pixels decoded before the failure.
 *	    On failure the counts and mask are partly written.
 */

FrameStatus
decodeByteOffset(const unsigned char *stream, size_t streamBytes,
    int64_t pixels, uint32_t *counts, uint8_t *mask, int64_t *decodedPtr)
{
#if defined(__SSE2__)
    const unsigned char *in = stream, *end = stream + streamBytes;
    int64_t base = 0, done = 0;
    FrameStatus status = FRAME_OK;
    const __m128i escape = _mm_set1_epi8((char) 0x80);
    __m128i baseLanes = _mm_setzero_si128();
    while (done + 16 <= pixels && end - in >= 16) {
	__m128i bytes = _mm_loadu_si128((const __m128i *) in);
	int escapes = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escape));
	if (escapes == 0 && roomForSixteen(base)) {
	    baseLanes = decodeSixteen(bytes, baseLanes, counts + done, mask + done);
	    base = _mm_cvtsi128_si32(baseLanes);
	    in += 16;
	    done += 16;
	    continue;
	}
	/* The pixels before the first escape, then the escaped one. */
	int run = escapes != 0 ? __builtin_ctz((unsigned) escapes) + 1 : 1;
	if (!decodeRun(&in, end, &base, &done, done + run, counts, mask, &status)) {
	    return finishStream(false, status, in, end, done, decodedPtr);
	}
	baseLanes = _mm_set1_epi32((int) base);
    }
    bool decoded = decodeRun(&in, end, &base, &done, pixels, counts, mask,
	    &status);
    return finishStream(decoded, status, in, end, done, decodedPtr);
#else
    return decodeByteOffsetPortable(stream, streamBytes, pixels, counts, mask,
	    decodedPtr);
#endif
}

/*
 * matchCbf --
 *
 *	Whether the first n bytes of a file begin a CBF: the magic line
 *	"###CBF: VERSION", or, in a file written without it, a CIF data block
 *	("data_") at its start.
 */

bool
matchCbf(const unsigned char *bytes, size_t n)
{
    static const char magic[] = "###CBF: VERSION";
    static const char block[] = "data_";
    return (n >= sizeof(magic) - 1 && memcmp(bytes, magic, sizeof(magic) - 1) == 0)
	    || (n >= sizeof(block) - 1 && memcmp(bytes, block, sizeof(block) - 1) == 0);
}

/*
 * readCbfLayoutMemory --
 *
 *	The layout of the CBF frame that lies in length bytes: its size from
 *	the MIME lines, its geometry and count cutoff from the '#' lines
 *	(each line, or up to 511 characters of a longer one, given to
 *	pieceProc when not NULL, its line end as a newline), the pixels as
 *	32-bit counts with a mask, pixelOffset the stream's first byte.
 *
 *	Results:
 *	    FRAME_OK, or what readCbfHeader finds wrong.
 */

FrameStatus
readCbfLayoutMemory(const char *bytes, size_t length, FrameLayout *layout,
    HeaderPieceProc *pieceProc, void *clientData, FrameDetail *detailPtr)
{
    CbfHeader header;
    FrameStatus status = readCbfHeader(bytes, length, (int64_t) length,
	    pieceProc, clientData, &header, detailPtr);
    if (status == FRAME_OK) {
	fillLayout(header, layout);
    }
    return status;
}

/*
 * readCbfLayout --
 *
 *	readCbfLayoutMemory on the CBF file is open at the start of: its
 *	bytes through the start of the stream are read into memory.
 *
 *	Results:
 *	    As readCbfLayoutMemory's, or FRAME_READ_FAILED with the errno in
 *	    *detailPtr, FRAME_NO_MEMORY when no buffer could be had.
 */

FrameStatus
readCbfLayout(FILE *file, FrameLayout *layout, HeaderPieceProc *pieceProc,
    void *clientData, FrameDetail *detailPtr)
{
    off_t start = ftello(file);
    if (start < 0 || fseeko(file, 0, SEEK_END) != 0) {
	detailPtr->errorNumber = errno;
	return FRAME_READ_FAILED;
    }
    off_t fileBytes = ftello(file);
    if (fileBytes < 0 || fseeko(file, start, SEEK_SET) != 0) {
	detailPtr->errorNumber = errno;
	return FRAME_READ_FAILED;
    }
    /*
     * Pieces of the file until its header is all in: a section's header
     * ended by the start-of-data bytes (which '#' lines may hold too).
     */
    size_t capacity = 0, length = 0;
    char *bytes = NULL;
    CbfHeader header;
    for (;;) {
	if (length == capacity) {
	    size_t larger = capacity == 0 ? 16384 : 2 * capacity;
	    char *grown = (char *) realloc(bytes, larger);
	    if (grown == NULL) {
		free(bytes);
		return FRAME_NO_MEMORY;
	    }
	    bytes = grown;
	    capacity = larger;
	}
	size_t from = length >= 3 ? length - 3 : 0;
	size_t got = fread(bytes + length, 1, capacity - length, file);
	if (got == 0) {
	    if (ferror(file)) {
		detailPtr->errorNumber = errno;
		free(bytes);
		return FRAME_READ_FAILED;
	    }
	    break;
	}
	length += got;
	if (memmem(bytes + from, length - from, dataStart, 4) != NULL) {
	    FrameDetail scratch = FrameDetail();
	    FrameStatus status = readCbfHeader(bytes, length, (int64_t) fileBytes,
		    NULL, NULL, &header, &scratch);
	    if (status != FRAME_CBF_NO_BINARY && status != FRAME_CBF_NO_DATA_START) {
		break;
	    }
	}
    }
    FrameStatus status = readCbfHeader(bytes, length, (int64_t) fileBytes,
	    pieceProc, clientData, &header, detailPtr);
    if (status == FRAME_OK) {
	fillLayout(header, layout);
    }
    free(bytes);
    return status;
}

/*
 * decodeCbfPixels --
 *
 *	The pixels of the CBF frame that lies in length bytes, whose layout
 *	readCbfLayoutMemory gave: width x height counts, and their mask, as
 *	decodeByteOffset makes them from the stream the header states.
 *
 *	Results:
 *	    FRAME_OK; or what readCbfHeader finds wrong; or the stream's
 *	    failure, with the pixels wanted and those decoded in *detailPtr's
 *	    neededBytes and fileBytes (the bytes left, when too long). On
 *	    failure the counts and mask are partly written.
 */

FrameStatus
decodeCbfPixels(const char *bytes, size_t length, const FrameLayout &layout,
    uint32_t *counts, uint8_t *mask, FrameDetail *detailPtr)
{
    CbfHeader header;
    FrameStatus status = readCbfHeader(bytes, length, (int64_t) length, NULL,
	    NULL, &header, detailPtr);
    if (status != FRAME_OK) {
	return status;
    }
    /* A file changed since its layout was read is taken as it is now. */
    int64_t pixels = (int64_t) header.width * header.height;
    if (header.width != layout.width || header.height != layout.height) {
	detailPtr->neededBytes = (int64_t) layout.width * layout.height;
	detailPtr->fileBytes = pixels;
	return FRAME_CBF_ELEMENTS_MISMATCH;
    }
    const unsigned char *stream = (const unsigned char *) bytes + header.streamStart;
    int64_t decoded = 0;
    status = decodeByteOffset(stream, (size_t) header.streamBytes, pixels, counts,
	    mask, &decoded);
    detailPtr->neededBytes = pixels;
    detailPtr->fileBytes = decoded;
    return status;
}
