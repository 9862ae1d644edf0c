/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * spotList.cpp --
 *
 *	Spot lists: XDS's SPOT.XDS, one spot a line (X Y Z intensity, then
 *	h k l when indexed), read a block at a time and kept as one small
 *	record per spot, grouped by the image its Z falls on. A list of ten
 *	million spots is a few hundred megabytes, not a Tcl list of lists,
 *	and the viewer asks for the spots of one image at a time. Only a
 *	regular file is read: a FIFO would block the viewer and a device
 *	would never end.
 *
 *	The conventions are spots.tcl's: a spot's display coordinates are
 *	Y-0.5, and Z from n-1 up to n is image n.
 */

#include "spotList.h"
#include "pathArgument.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum {
    MAX_LINE_BYTES = 1024,		/* a SPOT.XDS line holds about 80 */
    READ_BYTES = 1 << 20,
    MAX_PROBLEMS = 1000,		/* malformed lines kept to be named */
    MAX_FIELDS = 7
};

/* Beyond this the records would outgrow one allocation: the list is refused. */
const int64_t MAX_SPOTS = 100000000;

/* Magnitudes at and above this place nothing (and keep Z's image whole). */
const double MAX_MAGNITUDE = 1e15;

/* One spot: its centroid in display coordinates, h k l 0 0 0 when not indexed. */
struct Spot {
    float x, y;
    int32_t h, k, l;
};

struct SpotList {
    Spot *spots;			/* in the file's order */
    int64_t count, indexed;
    uint32_t *order;			/* the spots by image; NULL when in the file's order */
    int64_t *images;			/* the images that have spots, ascending */
    int64_t *starts;			/* image i's spots: order[starts[i]] to order[starts[i+1]-1] */
    int64_t imageCount;
};

/* One line's spot as parsed, before it is kept. */
struct ParsedSpot {
    double x, y;
    int64_t image;
    int32_t hkl[3];
};

struct Field {
    const char *text;
    size_t length;
};

enum LineKind { LINE_BLANK, LINE_SPOT, LINE_MALFORMED };

/* Whether c separates fields: white space as Tcl's \s takes it in ISO 8859-1. */
bool
isFieldSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xa0;
}

bool
isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Appends bytes read as ISO 8859-1 to obj, as Tcl holds them (NUL as C0 80). */
void
appendLatin1(Tcl_Obj *obj, const char *bytes, size_t length)
{
    char utf[512];
    size_t i = 0;
    while (i < length) {
	int n = 0;
	for (; i < length && n < (int) sizeof(utf) - 1; i++) {
	    unsigned char c = (unsigned char) bytes[i];
	    if (c != 0 && c < 0x80) {
		utf[n++] = (char) c;
	    } else {
		utf[n++] = (char) (0xc0 | (c >> 6));
		utf[n++] = (char) (0x80 | (c & 0x3f));
	    }
	}
	Tcl_AppendToObj(obj, utf, n);
    }
}

/* The fields of a line; returns how many there are, keeping the first MAX_FIELDS. */
int
splitFields(const char *line, size_t length, Field fields[MAX_FIELDS])
{
    int count = 0;
    size_t i = 0;
    while (i < length) {
	while (i < length && isFieldSpace((unsigned char) line[i])) {
	    i++;
	}
	if (i == length) {
	    break;
	}
	size_t start = i;
	while (i < length && !isFieldSpace((unsigned char) line[i])) {
	    i++;
	}
	if (count < MAX_FIELDS) {
	    fields[count].text = line + start;
	    fields[count].length = i - start;
	}
	count++;
    }
    return count;
}

/* A "C" locale for strtod, whatever LC_NUMERIC the program runs under. */
locale_t
cLocale()
{
    static locale_t c = (locale_t) 0;
    if (c == (locale_t) 0) {
	c = newlocale(LC_ALL_MASK, "C", (locale_t) 0);
    }
    return c;
}

/*
 * text as a decimal number: an optional sign, digits with an optional
 * point (a digit on one side of it at least), an optional exponent; not
 * hex, "nan" or "inf", which strtod would take. Up to 19 significant
 * digits and powers of ten up to 22 are computed here with one rounding,
 * as exact as strtod; other numbers go through strtod.
 */
bool
parseDecimal(const char *text, size_t length, double *valuePtr)
{
    static const double powersOfTen[] = {
	1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
	1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22
    };
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
	negative = text[i] == '-';
	i++;
    }
    uint64_t mantissa = 0;
    int significant = 0, digits = 0;
    int64_t exponent = 0;
    bool dropped = false;		/* nonzero digits beyond the 19th */
    for (; i < length && isDigit(text[i]); i++) {
	digits++;
	if (significant < 19) {
	    mantissa = mantissa * 10 + (uint64_t) (text[i] - '0');
	    significant += mantissa != 0;
	} else {
	    exponent++;
	    dropped |= text[i] != '0';
	}
    }
    if (i < length && text[i] == '.') {
	for (i++; i < length && isDigit(text[i]); i++) {
	    digits++;
	    if (significant < 19) {
		mantissa = mantissa * 10 + (uint64_t) (text[i] - '0');
		significant += mantissa != 0;
		exponent--;
	    } else {
		dropped |= text[i] != '0';
	    }
	}
    }
    if (digits == 0) {
	return false;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
	i++;
	bool negativeExponent = false;
	if (i < length && (text[i] == '+' || text[i] == '-')) {
	    negativeExponent = text[i] == '-';
	    i++;
	}
	int64_t power = 0;
	int powerDigits = 0;
	for (; i < length && isDigit(text[i]); i++, powerDigits++) {
	    /* Far beyond any double's range already: stop growing. */
	    if (power < 1000000) {
		power = power * 10 + (text[i] - '0');
	    }
	}
	if (powerDigits == 0) {
	    return false;
	}
	exponent += negativeExponent ? -power : power;
    }
    if (i != length) {
	return false;
    }
    double value;
    if (mantissa == 0) {
	value = 0.0;
    } else if (!dropped && mantissa <= (UINT64_C(1) << 53)
	    && exponent >= -22 && exponent <= 22) {
	value = (double) mantissa;
	value = exponent < 0 ? value / powersOfTen[-exponent]
		: value * powersOfTen[exponent];
    } else {
	/* The caller's fields come from lines of at most MAX_LINE_BYTES. */
	char copy[MAX_LINE_BYTES + 1];
	size_t n = std::min(length, (size_t) MAX_LINE_BYTES);
	memcpy(copy, text, n);
	copy[n] = '\0';
	locale_t c = cLocale();
	value = std::fabs(c != (locale_t) 0 ? strtod_l(copy, NULL, c)
		: strtod(copy, NULL));
    }
    *valuePtr = negative ? -value : value;
    return true;
}

/* text as a whole number of 1 to 9 digits with an optional sign. */
bool
parseWhole(const char *text, size_t length, int32_t *valuePtr)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
	negative = text[i] == '-';
	i++;
    }
    if (length - i < 1 || length - i > 9) {
	return false;
    }
    int32_t value = 0;
    for (; i < length; i++) {
	if (!isDigit(text[i])) {
	    return false;
	}
	value = value * 10 + (text[i] - '0');
    }
    *valuePtr = negative ? -value : value;
    return true;
}

/* The floor of z, which is less than MAX_MAGNITUDE (without libm's floor). */
int64_t
floorToWhole(double z)
{
    int64_t whole = (int64_t) z;
    return z < (double) whole ? whole - 1 : whole;
}

/* A note that field is not a number, naming it. */
Tcl_Obj *
notANumber(const char *name, const Field &field)
{
    Tcl_Obj *reason = Tcl_ObjPrintf("%s is not a number: \"", name);
    appendLatin1(reason, field.text, field.length);
    Tcl_AppendToObj(reason, "\"", 1);
    return reason;
}

Tcl_Obj *
notWholeNumbers(const Field fields[MAX_FIELDS])
{
    Tcl_Obj *reason = Tcl_NewStringObj("h k l are not whole numbers: \"", -1);
    for (int i = 4; i < 7; i++) {
	appendLatin1(reason, fields[i].text, fields[i].length);
	Tcl_AppendToObj(reason, i < 6 ? " " : "\"", 1);
    }
    return reason;
}

/*
 * One line of a SPOT.XDS, without its newline: LINE_SPOT with *spot
 * filled in, LINE_BLANK, or LINE_MALFORMED with *reasonPtr (a new object)
 * saying what is wrong.
 */
LineKind
parseSpotLine(const char *line, size_t length, ParsedSpot *spot,
    Tcl_Obj **reasonPtr)
{
    if (length > MAX_LINE_BYTES) {
	*reasonPtr = Tcl_ObjPrintf("longer than %d bytes", (int) MAX_LINE_BYTES);
	return LINE_MALFORMED;
    }
    Field fields[MAX_FIELDS];
    int count = splitFields(line, length, fields);
    if (count == 0) {
	return LINE_BLANK;
    }
    if (count != 4 && count != 7) {
	*reasonPtr = Tcl_ObjPrintf(
		"%d fields, not X Y Z intensity or X Y Z intensity h k l", count);
	return LINE_MALFORMED;
    }
    static const char *const names[] = {"X", "Y", "Z", "intensity"};
    double values[4];
    for (int i = 0; i < 4; i++) {
	if (!parseDecimal(fields[i].text, fields[i].length, &values[i])
		|| !(std::fabs(values[i]) < MAX_MAGNITUDE)) {
	    *reasonPtr = notANumber(names[i], fields[i]);
	    return LINE_MALFORMED;
	}
    }
    for (int i = 0; i < 3; i++) {
	spot->hkl[i] = 0;
	if (count == 7 && !parseWhole(fields[4 + i].text, fields[4 + i].length,
		&spot->hkl[i])) {
	    *reasonPtr = notWholeNumbers(fields);
	    return LINE_MALFORMED;
	}
    }
    spot->x = values[0] - 0.5;
    spot->y = values[1] - 0.5;
    spot->image = floorToWhole(values[2]) + 1;
    return LINE_SPOT;
}

bool
isIndexed(const int32_t hkl[3])
{
    return hkl[0] != 0 || hkl[1] != 0 || hkl[2] != 0;
}

/* h k l as a list, "" when not indexed. */
Tcl_Obj *
hklObj(int32_t h, int32_t k, int32_t l)
{
    if (h == 0 && k == 0 && l == 0) {
	return Tcl_NewObj();
    }
    Tcl_Obj *values[3] = {Tcl_NewIntObj(h), Tcl_NewIntObj(k), Tcl_NewIntObj(l)};
    return Tcl_NewListObj(3, values);
}

/* A list being read: the spots so far, their images, the lines skipped. */
struct SpotReader {
    SpotList *list;
    int64_t *spotImages;		/* each spot's image, while reading */
    int64_t capacity;
    Tcl_Obj *problems;			/* {number reason} of the first lines skipped */
    int64_t skipped;
    int64_t lineNumber;
};

int
readError(Tcl_Interp *interp, const char *code, Tcl_Obj *message)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "SPOTS", code, (char *) NULL);
    return TCL_ERROR;
}

/* Room for one more spot, the records growing by half. */
int
makeRoom(Tcl_Interp *interp, SpotReader *reader)
{
    SpotList *list = reader->list;
    if (list->count < reader->capacity) {
	return TCL_OK;
    }
    if (list->count >= MAX_SPOTS) {
	return readError(interp, "TOO_MANY", Tcl_ObjPrintf(
		"more than %lld spots", (long long) MAX_SPOTS));
    }
    int64_t capacity = std::min(MAX_SPOTS,
	    std::max<int64_t>(4096, reader->capacity + reader->capacity / 2));
    Spot *spots = (Spot *) Tcl_AttemptRealloc((char *) list->spots,
	    (unsigned) (capacity * sizeof(Spot)));
    if (spots != NULL) {
	list->spots = spots;
    }
    int64_t *images = (int64_t *) Tcl_AttemptRealloc((char *) reader->spotImages,
	    (unsigned) (capacity * sizeof(int64_t)));
    if (images != NULL) {
	reader->spotImages = images;
    }
    if (spots == NULL || images == NULL) {
	return readError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		"not enough memory for %lld spots", (long long) capacity));
    }
    reader->capacity = capacity;
    return TCL_OK;
}

/* Notes a line skipped; the first MAX_PROBLEMS are kept to be named. */
void
noteProblem(SpotReader *reader, Tcl_Obj *reason)
{
    if (reader->skipped++ >= MAX_PROBLEMS) {
	Tcl_IncrRefCount(reason);
	Tcl_DecrRefCount(reason);
	return;
    }
    Tcl_Obj *problem[2] = {Tcl_NewWideIntObj(reader->lineNumber), reason};
    Tcl_ListObjAppendElement(NULL, reader->problems, Tcl_NewListObj(2, problem));
}

/* Takes one line (tooLong: its bytes beyond MAX_LINE_BYTES were not kept). */
int
takeLine(Tcl_Interp *interp, SpotReader *reader, const char *line,
    size_t length, bool tooLong)
{
    reader->lineNumber++;
    ParsedSpot parsed;
    Tcl_Obj *reason = NULL;
    LineKind kind = parseSpotLine(line, tooLong ? MAX_LINE_BYTES + 1 : length,
	    &parsed, &reason);
    if (kind == LINE_MALFORMED) {
	noteProblem(reader, reason);
	return TCL_OK;
    }
    if (kind == LINE_BLANK) {
	return TCL_OK;
    }
    if (makeRoom(interp, reader) != TCL_OK) {
	return TCL_ERROR;
    }
    SpotList *list = reader->list;
    list->spots[list->count] = Spot{(float) parsed.x, (float) parsed.y,
	    parsed.hkl[0], parsed.hkl[1], parsed.hkl[2]};
    reader->spotImages[list->count] = parsed.image;
    list->count++;
    list->indexed += isIndexed(parsed.hkl);
    return TCL_OK;
}

/*
 * Reads the lines of fd a block at a time; a line that spans blocks is
 * gathered in a buffer of its own, up to MAX_LINE_BYTES.
 */
int
readLines(Tcl_Interp *interp, int fd, SpotReader *reader)
{
    char *block = Tcl_AttemptAlloc(READ_BYTES);
    if (block == NULL) {
	return readError(interp, "NO_MEMORY",
		Tcl_NewStringObj("not enough memory to read", -1));
    }
    char carry[MAX_LINE_BYTES];
    size_t carried = 0;
    bool tooLong = false;
    int code = TCL_OK;
    while (code == TCL_OK) {
	ssize_t got = read(fd, block, READ_BYTES);
	if (got < 0 && errno == EINTR) {
	    continue;
	}
	if (got < 0) {
	    code = readError(interp, "READ", Tcl_NewStringObj(Tcl_ErrnoMsg(errno), -1));
	    break;
	}
	if (got == 0) {
	    if (carried > 0 || tooLong) {
		code = takeLine(interp, reader, carry, carried, tooLong);
	    }
	    break;
	}
	const char *at = block, *end = block + got;
	while (at < end && code == TCL_OK) {
	    const char *newline = (const char *) memchr(at, '\n', (size_t) (end - at));
	    const char *stop = newline != NULL ? newline : end;
	    size_t length = (size_t) (stop - at);
	    if (newline != NULL && carried == 0 && !tooLong) {
		code = takeLine(interp, reader, at, length, length > MAX_LINE_BYTES);
	    } else {
		if (!tooLong && carried + length <= MAX_LINE_BYTES) {
		    memcpy(carry + carried, at, length);
		    carried += length;
		} else {
		    tooLong = true;
		}
		if (newline != NULL) {
		    code = takeLine(interp, reader, carry, carried, tooLong);
		    carried = 0;
		    tooLong = false;
		}
	    }
	    at = newline != NULL ? newline + 1 : end;
	}
    }
    Tcl_Free(block);
    return code;
}

void
freeSpotList(SpotList *list)
{
    Tcl_Free((char *) list->spots);
    Tcl_Free((char *) list->order);
    Tcl_Free((char *) list->images);
    Tcl_Free((char *) list->starts);
    Tcl_Free((char *) list);
}

/*
 * Groups the spots by image: the order of their indices by image, then
 * line (none when the file lists them so, as XDS writes them), and where
 * each image's spots start in it.
 */
bool
indexByImage(SpotList *list, const int64_t *spotImages)
{
    int64_t count = list->count;
    if (!std::is_sorted(spotImages, spotImages + count)) {
	list->order = (uint32_t *) Tcl_AttemptAlloc(
		(unsigned) (std::max<int64_t>(count, 1) * sizeof(uint32_t)));
	if (list->order == NULL) {
	    return false;
	}
	for (int64_t i = 0; i < count; i++) {
	    list->order[i] = (uint32_t) i;
	}
	std::sort(list->order, list->order + count, [spotImages](uint32_t a, uint32_t b) {
	    return spotImages[a] < spotImages[b] || (spotImages[a] == spotImages[b] && a < b);
	});
    }
    auto imageAt = [list, spotImages](int64_t k) {
	return spotImages[list->order != NULL ? list->order[k] : k];
    };
    int64_t imageCount = 0;
    for (int64_t k = 0; k < count; k++) {
	imageCount += k == 0 || imageAt(k) != imageAt(k - 1);
    }
    list->images = (int64_t *) Tcl_AttemptAlloc(
	    (unsigned) (std::max<int64_t>(imageCount, 1) * sizeof(int64_t)));
    list->starts = (int64_t *) Tcl_AttemptAlloc(
	    (unsigned) ((imageCount + 1) * sizeof(int64_t)));
    if (list->images == NULL || list->starts == NULL) {
	return false;
    }
    int64_t i = 0;
    for (int64_t k = 0; k < count; k++) {
	if (k == 0 || imageAt(k) != imageAt(k - 1)) {
	    list->images[i] = imageAt(k);
	    list->starts[i] = k;
	    i++;
	}
    }
    list->starts[imageCount] = count;
    list->imageCount = imageCount;
    return true;
}

/*
 * Opens name for reading when it is a regular file: checked before the
 * open, so that a FIFO or a device is never opened, and again on what was
 * opened, without blocking, in case one took its place meanwhile.
 */
int
openRegularFile(Tcl_Interp *interp, const char *name, int *fdPtr)
{
    struct stat info;
    if (stat(name, &info) != 0) {
	return readError(interp, "OPEN", Tcl_NewStringObj(Tcl_ErrnoMsg(errno), -1));
    }
    if (!S_ISREG(info.st_mode)) {
	return readError(interp, "NOT_FILE", Tcl_NewStringObj("not a regular file", -1));
    }
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
	return readError(interp, "OPEN", Tcl_NewStringObj(Tcl_ErrnoMsg(errno), -1));
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
	close(fd);
	return readError(interp, "NOT_FILE", Tcl_NewStringObj("not a regular file", -1));
    }
    *fdPtr = fd;
    return TCL_OK;
}

/* Reads the list of the open fd into *listPtr, with the lines skipped. */
int
readSpotList(Tcl_Interp *interp, int fd, SpotList **listPtr, SpotReader *reader)
{
    SpotList *list = (SpotList *) Tcl_AttemptAlloc(sizeof(SpotList));
    if (list == NULL) {
	return readError(interp, "NO_MEMORY",
		Tcl_NewStringObj("not enough memory to read", -1));
    }
    memset(list, 0, sizeof(*list));
    reader->list = list;
    int code = readLines(interp, fd, reader);
    if (code == TCL_OK) {
	/* Only the records are kept: give back the room to grow. */
	if (list->count > 0 && list->count < reader->capacity) {
	    Spot *spots = (Spot *) Tcl_AttemptRealloc((char *) list->spots,
		    (unsigned) (list->count * sizeof(Spot)));
	    list->spots = spots != NULL ? spots : list->spots;
	}
	if (!indexByImage(list, reader->spotImages)) {
	    code = readError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		    "not enough memory for %lld spots", (long long) list->count));
	}
    }
    Tcl_Free((char *) reader->spotImages);
    reader->spotImages = NULL;
    if (code != TCL_OK) {
	freeSpotList(list);
	return code;
    }
    *listPtr = list;
    return TCL_OK;
}

/* The index in list->images of image, or -1 when it has no spots. */
int64_t
findImage(const SpotList *list, int64_t image)
{
    const int64_t *begin = list->images, *end = begin + list->imageCount;
    const int64_t *at = std::lower_bound(begin, end, image);
    return at != end && *at == image ? at - list->images : -1;
}

/*
 * $list spots image ?left top right bottom? --
 *	The spots of image, each {x y hkl} in display coordinates (hkl ""
 *	when not indexed), in the file's order; with an area, only those in
 *	it (edges included).
 */
int
listSpots(Tcl_Interp *interp, const SpotList *list, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3 && objc != 7) {
	Tcl_WrongNumArgs(interp, 2, objv, "image ?left top right bottom?");
	return TCL_ERROR;
    }
    double area[4] = {-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL};
    for (int i = 0; objc == 7 && i < 4; i++) {
	if (Tcl_GetDoubleFromObj(interp, objv[3 + i], &area[i]) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    Tcl_WideInt image;
    double beyond;
    int64_t at = -1;
    if (Tcl_GetWideIntFromObj(NULL, objv[2], &image) == TCL_OK) {
	at = findImage(list, image);
    } else if (Tcl_GetDoubleFromObj(interp, objv[2], &beyond) != TCL_OK) {
	/* A number beyond 64 bits names no image of the list; a word is wrong. */
	return TCL_ERROR;
    }
    Tcl_Obj *result = Tcl_NewObj();
    Tcl_SetObjResult(interp, result);
    if (at < 0) {
	return TCL_OK;
    }
    for (int64_t k = list->starts[at]; k < list->starts[at + 1]; k++) {
	const Spot &spot = list->spots[list->order != NULL ? list->order[k] : k];
	if (spot.x < area[0] || spot.y < area[1] || spot.x > area[2] || spot.y > area[3]) {
	    continue;
	}
	Tcl_Obj *values[3] = {Tcl_NewDoubleObj(spot.x), Tcl_NewDoubleObj(spot.y),
		hklObj(spot.h, spot.k, spot.l)};
	Tcl_ListObjAppendElement(NULL, result, Tcl_NewListObj(3, values));
    }
    return TCL_OK;
}

/* $list images --: the images that have spots, ascending. */
int
listImages(Tcl_Interp *interp, const SpotList *list)
{
    Tcl_Obj *result = Tcl_NewObj();
    for (int64_t i = 0; i < list->imageCount; i++) {
	Tcl_ListObjAppendElement(NULL, result, Tcl_NewWideIntObj(list->images[i]));
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

/* A read list's command: "spots" and "images"; deleting it frees the list. */
int
spotListCommand(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {"images", "spots", NULL};
    int index;
    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "images|spots ?arg ...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "subcommand", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }
    const SpotList *list = (const SpotList *) data;
    if (index == 0) {
	if (objc != 2) {
	    Tcl_WrongNumArgs(interp, 2, objv, NULL);
	    return TCL_ERROR;
	}
	return listImages(interp, list);
    }
    return listSpots(interp, list, objc, objv);
}

void
deleteSpotList(ClientData data)
{
    freeSpotList((SpotList *) data);
}

/*
 * ::frameview::readSpotList path --
 *
 *	Reads the SPOT.XDS at path (a regular file) and returns a dict:
 *	list, the name of a new command that holds its spots by image
 *	(deleted with rename when done), count and indexed, how many spots
 *	and how many of them are indexed, problems, the first lines skipped
 *	as {number reason}, and skipped, how many were. A file that cannot
 *	be read is an error that says why (the caller names the file).
 */
int
readSpotListCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static unsigned long lists = 0;
    Tcl_DString native;
    if (!onePathArgument(interp, objc, objv, &native)) {
	return TCL_ERROR;
    }
    int fd;
    int code = openRegularFile(interp, Tcl_DStringValue(&native), &fd);
    Tcl_DStringFree(&native);
    if (code != TCL_OK) {
	return code;
    }
    SpotReader reader = {NULL, NULL, 0, Tcl_NewObj(), 0, 0};
    Tcl_IncrRefCount(reader.problems);
    SpotList *list = NULL;
    code = readSpotList(interp, fd, &list, &reader);
    close(fd);
    if (code != TCL_OK) {
	Tcl_DecrRefCount(reader.problems);
	return code;
    }
    Tcl_Obj *name = Tcl_ObjPrintf("::frameview::spotList%lu", ++lists);
    Tcl_CreateObjCommand(interp, Tcl_GetString(name), spotListCommand, list,
	    deleteSpotList);
    Tcl_Obj *result = Tcl_NewDictObj();
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("list", -1), name);
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("count", -1),
	    Tcl_NewWideIntObj(list->count));
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("indexed", -1),
	    Tcl_NewWideIntObj(list->indexed));
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("problems", -1), reader.problems);
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("skipped", -1),
	    Tcl_NewWideIntObj(reader.skipped));
    Tcl_DecrRefCount(reader.problems);
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

/*
 * ::frameview::parseSpotLine line --
 *
 *	One line of a SPOT.XDS, as the reader takes it: {x y image hkl}, x
 *	and y the centroid in display coordinates, image the number of the
 *	image its Z falls on and hkl "" when not indexed; "" for a blank
 *	line; an error saying what is wrong with a malformed one.
 */
int
parseSpotLineCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "line");
	return TCL_ERROR;
    }
    /* As the reader takes a file's bytes: ISO 8859-1. */
    Tcl_Encoding latin1 = Tcl_GetEncoding(NULL, "iso8859-1");
    int length;
    const char *text = Tcl_GetStringFromObj(objv[1], &length);
    Tcl_DString bytes;
    Tcl_UtfToExternalDString(latin1, text, length, &bytes);
    Tcl_FreeEncoding(latin1);
    ParsedSpot spot;
    Tcl_Obj *reason = NULL;
    LineKind kind = parseSpotLine(Tcl_DStringValue(&bytes),
	    (size_t) Tcl_DStringLength(&bytes), &spot, &reason);
    Tcl_DStringFree(&bytes);
    if (kind == LINE_MALFORMED) {
	Tcl_SetObjResult(interp, reason);
	Tcl_SetErrorCode(interp, "FRAMEVIEW", "SPOTS", "MALFORMED", (char *) NULL);
	return TCL_ERROR;
    }
    if (kind == LINE_SPOT) {
	Tcl_Obj *values[4] = {Tcl_NewDoubleObj(spot.x), Tcl_NewDoubleObj(spot.y),
		Tcl_NewWideIntObj(spot.image),
		hklObj(spot.hkl[0], spot.hkl[1], spot.hkl[2])};
	Tcl_SetObjResult(interp, Tcl_NewListObj(4, values));
    }
    return TCL_OK;
}

} // namespace

/*
 * createSpotListCommands --
 *
 *	Adds ::frameview::readSpotList and ::frameview::parseSpotLine to
 *	interp.
 */

void
createSpotListCommands(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, "::frameview::readSpotList", readSpotListCommand,
	    NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::parseSpotLine",
	    parseSpotLineCommand, NULL, NULL);
}
