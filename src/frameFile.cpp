/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameFile.cpp --
 *
 *	ADSC frame files: opening one safely (regular files only, the name in
 *	the system encoding), reading its header and its raw bytes, and runs
 *	of stored pixels for the viewer's read-out.
 */

#include "frameFile.h"

#include <tcl.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

/* Lines are read in pieces of at most this many characters minus one. */
enum { HEADER_LINE_BUFFER = 512 };

/*
 * A header is at most 99999 bytes (HEADER_BYTES has five digits), so it has
 * at most that many lines, or pieces of a long line: reading stops after
 * them, so that an endless device or a huge file of another kind fails at
 * once.
 */
enum { HEADER_MAX_PIECES = 99999 };

/*
 * headerField --
 *
 *	The integer in the fixed columns [start, start + width) of a header
 *	line, converted as atoi does. A line that ends inside the field gives
 *	only the characters it has; one that ends before it gives 0.
 */

static int
headerField(const char *line, size_t start, size_t width)
{
    char field[8];
    size_t length = strlen(line);

    if (start > length) {
	start = length;
    }
    memset(field, 0, sizeof(field));
    strncpy(field, line + start, width);
    return atoi(field);
}

/*
 * openFrameFile --
 *
 *	Opens a frame file for reading. fileName is a Tcl string: it is put
 *	into the system encoding first, as Tcl's own file commands do, so
 *	that a name that is not ASCII opens under any locale. Only regular
 *	files are frames: a FIFO or a terminal would make the reads wait for
 *	a writer, and a device or a directory is no frame either. The open
 *	does not wait, so a FIFO without a writer is refused at once.
 *
 *	Results:
 *	    FRAME_OK with *filePtr open and *infoPtr describing it;
 *	    FRAME_NOT_REGULAR, or FRAME_OPEN_FAILED with errno telling why.
 */

FrameStatus
openFrameFile(const char *fileName, FILE **filePtr, struct stat *infoPtr)
{
    Tcl_DString native;

    Tcl_UtfToExternalDString(NULL, fileName, -1, &native);
    int fd = open(Tcl_DStringValue(&native), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int savedErrno = errno;
    Tcl_DStringFree(&native);
    errno = savedErrno;

    if (fd < 0) {
	return FRAME_OPEN_FAILED;
    }
    if (fstat(fd, infoPtr) != 0) {
	savedErrno = errno;
	close(fd);
	errno = savedErrno;
	return FRAME_OPEN_FAILED;
    }
    if (!S_ISREG(infoPtr->st_mode)) {
	close(fd);
	return FRAME_NOT_REGULAR;
    }
    (void) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "rb");
    if (file == NULL) {
	savedErrno = errno;
	close(fd);
	errno = savedErrno;
	return FRAME_OPEN_FAILED;
    }
    *filePtr = file;
    return FRAME_OK;
}

/*
 * isBigEndianValue --
 *
 *	Whether the value of a BYTE_ORDER line is exactly big_endian (ended
 *	by its semicolon, white space or the end of the line). Frames that
 *	say so store their pixels most significant byte first; any other
 *	value is taken as little-endian, the byte order of most frames.
 */

static bool
isBigEndianValue(const char *value)
{
    static const char bigEndian[] = "big_endian";
    size_t length = sizeof(bigEndian) - 1;
    char after = value[length];

    return strncmp(value, bigEndian, length) == 0
	    && (after == '\0' || after == ';' || isspace((unsigned char) after));
}

/*
 * readHeaderPieces --
 *
 *	Reads the header lines of an ADSC frame file up to the first line
 *	that starts with "}", taking HEADER_BYTES, SIZE1 and SIZE2 from their
 *	fixed columns and, when bigEndianPtr is not NULL, the byte order from
 *	BYTE_ORDER lines (*bigEndianPtr is then set to false first). A key
 *	given twice keeps its last value. Without an end
 *	within HEADER_MAX_PIECES pieces, there is none. When pieceProc is not
 *	NULL it is given every piece before the end of header, so that a
 *	caller that shows the header sees exactly the text read here.
 *
 *	Results:
 *	    FRAME_OK when the end of header was found and all three keys were
 *	    seen before it; otherwise the first thing that went wrong (errno
 *	    is left as the failing call set it).
 *
 *	Side effects:
 *	    Each key seen before the end of header is stored in its
 *	    out-parameter; the others are not written.
 */

FrameStatus
readHeaderPieces(const char *fileName, int *headerBytesPtr, int *size1Ptr,
    int *size2Ptr, bool *bigEndianPtr, HeaderPieceProc *pieceProc,
    void *clientData)
{
    FILE *file = NULL;
    struct stat info;

    FrameStatus opened = openFrameFile(fileName, &file, &info);
    if (opened != FRAME_OK) {
	return opened;
    }
    FrameStatus status = readHeaderStream(file, headerBytesPtr, size1Ptr,
	    size2Ptr, bigEndianPtr, pieceProc, clientData);
    int savedErrno = errno;
    fclose(file);
    errno = savedErrno;
    return status;
}

/*
 * readHeaderStream --
 *
 *	readHeaderPieces on a stream open at the start of a frame's bytes
 *	(a file, or bytes in memory). The stream is left just after the
 *	piece that ends the header when there is one.
 */

FrameStatus
readHeaderStream(FILE *file, int *headerBytesPtr, int *size1Ptr,
    int *size2Ptr, bool *bigEndianPtr, HeaderPieceProc *pieceProc,
    void *clientData)
{
    char line[HEADER_LINE_BUFFER];
    bool haveHeaderBytes = false, haveSize1 = false, haveSize2 = false;
    bool ended = false;

    if (bigEndianPtr != NULL) {
	*bigEndianPtr = false;
    }
    for (int pieces = 0; pieces < HEADER_MAX_PIECES
	    && fgets(line, sizeof(line), file) != NULL; pieces++) {
	if (strncmp(line, "HEADER_BYTES", 12) == 0) {
	    *headerBytesPtr = headerField(line, 13, 5);
	    haveHeaderBytes = true;
	} else if (strncmp(line, "SIZE", 4) == 0) {
	    if (line[4] == '1') {
		*size1Ptr = headerField(line, 6, 4);
		haveSize1 = true;
	    } else if (line[4] == '2') {
		*size2Ptr = headerField(line, 6, 4);
		haveSize2 = true;
	    }
	} else if (line[0] == '}') {
	    ended = true;
	    break;
	} else if (bigEndianPtr != NULL && strncmp(line, "BYTE_ORDER=", 11) == 0) {
	    *bigEndianPtr = isBigEndianValue(line + 11);
	}
	if (pieceProc != NULL) {
	    pieceProc(clientData, line);
	}
    }

    FrameStatus status = FRAME_OK;
    if (!ended) {
	status = ferror(file) ? FRAME_READ_FAILED : FRAME_NO_END_OF_HEADER;
    } else if (!haveHeaderBytes) {
	status = FRAME_NO_HEADER_BYTES;
    } else if (!haveSize1) {
	status = FRAME_NO_SIZE1;
    } else if (!haveSize2) {
	status = FRAME_NO_SIZE2;
    }
    return status;
}

/*
 * readHeaderMemory --
 *
 *	readHeaderStream on length bytes in memory (a frame decompressed
 *	there), through the very same walk, so that a frame reads the same
 *	from memory as from a file. *headerEndPtr is set to the bytes walked:
 *	through the piece that ends the header when there is one.
 */

FrameStatus
readHeaderMemory(const char *bytes, size_t length, int *headerBytesPtr,
    int *size1Ptr, int *size2Ptr, bool *bigEndianPtr,
    HeaderPieceProc *pieceProc, void *clientData, int64_t *headerEndPtr)
{
    if (bigEndianPtr != NULL) {
	*bigEndianPtr = false;
    }
    *headerEndPtr = 0;
    /* No bytes are an empty file: no end of header, as for a file. */
    FILE *stream = length > 0 ? fmemopen((void *) bytes, length, "rb") : NULL;
    if (stream == NULL) {
	return length > 0 ? FRAME_NO_MEMORY : FRAME_NO_END_OF_HEADER;
    }
    FrameStatus status = readHeaderStream(stream, headerBytesPtr, size1Ptr,
	    size2Ptr, bigEndianPtr, pieceProc, clientData);
    *headerEndPtr = (int64_t) ftell(stream);
    fclose(stream);
    return status;
}

/*
 * readHeaderAdsc --
 *
 *	readHeaderPieces for the three values alone.
 */

FrameStatus
readHeaderAdsc(const char *fileName, int *headerBytesPtr, int *size1Ptr,
    int *size2Ptr)
{
    return readHeaderPieces(fileName, headerBytesPtr, size1Ptr, size2Ptr,
	    NULL, NULL, NULL);
}

/*
 * adviseHugePages --
 *
 *	Asks the kernel to back the 2 MiB pages that lie wholly inside a
 *	freshly allocated buffer with huge pages, so that filling a frame
 *	takes one fault per 2 MiB instead of one per 4 KiB. Only a hint: the
 *	buffer works the same whether or not the kernel takes it. Only
 *	buffers of MAPPED_BUFFER_BYTES and more are advised: the C library
 *	maps blocks that large by themselves and unmaps them on release, so
 *	the advice ends with the buffer instead of staying on the heap.
 */

enum { HUGE_PAGE_BYTES = 2 << 20, MAPPED_BUFFER_BYTES = 32 << 20 };

void
adviseHugePages(void *buffer, size_t bytes)
{
    if (bytes < (size_t) MAPPED_BUFFER_BYTES) {
	return;
    }
    uintptr_t mask = (uintptr_t) HUGE_PAGE_BYTES - 1;
    uintptr_t first = ((uintptr_t) buffer + mask) & ~mask;
    uintptr_t end = ((uintptr_t) buffer + bytes) & ~mask;

    if (end > first) {
	(void) madvise((void *) first, end - first, MADV_HUGEPAGE);
    }
}

/*
 * checkFrameHeader --
 *
 *	Whether the header values describe a frame that readData can be
 *	asked for: none of them negative, and header and pixels together
 *	within an int. Four-digit sizes keep that so; the check is cheap
 *	insurance.
 *
 *	Results:
 *	    FRAME_OK with *pixelBytesPtr set to 2 x width x height;
 *	    FRAME_NEGATIVE_VALUE with *keyPtr and *valuePtr naming the first
 *	    negative value; FRAME_NO_MEMORY when the frame is too large.
 */

FrameStatus
checkFrameHeader(int headerBytes, int width, int height, int *pixelBytesPtr,
    const char **keyPtr, int *valuePtr)
{
    const char *keys[3] = {"HEADER_BYTES", "SIZE1", "SIZE2"};
    int values[3] = {headerBytes, width, height};

    for (int k = 0; k < 3; k++) {
	if (values[k] < 0) {
	    *keyPtr = keys[k];
	    *valuePtr = values[k];
	    return FRAME_NEGATIVE_VALUE;
	}
    }
    int64_t pixelBytes = 2 * (int64_t) width * height;
    if (pixelBytes > INT_MAX - (int64_t) headerBytes) {
	return FRAME_NO_MEMORY;
    }
    *pixelBytesPtr = (int) pixelBytes;
    return FRAME_OK;
}

/*
 * readData --
 *
 *	Reads a frame file from its start through its last pixel into one
 *	buffer of headerBytes + pixelBytes bytes. The pixels, pixelBytes of
 *	them, begin at the header length rounded down to even, so a file is
 *	complete once it reaches that offset plus pixelBytes.
 *
 *	Results:
 *	    FRAME_OK, or why the frame could not be had; *fileBytesPtr is set
 *	    to the bytes the file was found to hold when it is truncated.
 *
 *	Side effects:
 *	    On FRAME_OK, *bufferPtr receives a buffer from Tcl_AttemptAlloc
 *	    that the caller releases with Tcl_Free. On failure nothing is
 *	    left allocated and *bufferPtr is not written.
 */

FrameStatus
readData(char **bufferPtr, const char *fileName, int headerBytes,
    int pixelBytes, int64_t *fileBytesPtr)
{
    int64_t needed = framePixelOffset(headerBytes) + (int64_t) pixelBytes;
    int64_t capacity = (int64_t) headerBytes + pixelBytes;
    FILE *file = NULL;
    struct stat info;

    FrameStatus opened = openFrameFile(fileName, &file, &info);
    if (opened != FRAME_OK) {
	return opened;
    }

    /* Refuse a short file before asking for a buffer its header claims. */
    if ((int64_t) info.st_size < needed) {
	*fileBytesPtr = (int64_t) info.st_size;
	fclose(file);
	return FRAME_TRUNCATED;
    }
    if (capacity > (int64_t) UINT_MAX) {
	fclose(file);
	return FRAME_NO_MEMORY;
    }

    /* Asking for at least one byte keeps an empty frame from looking like a failure. */
    char *buffer = Tcl_AttemptAlloc((unsigned) (capacity > 0 ? capacity : 1));
    if (buffer == NULL) {
	fclose(file);
	return FRAME_NO_MEMORY;
    }
    adviseHugePages(buffer, (size_t) capacity);
    size_t got = fread(buffer, 1, (size_t) capacity, file);
    FrameStatus status = FRAME_OK;
    if ((int64_t) got < needed) {
	/* The file may have shrunk since it was measured. */
	status = ferror(file) ? FRAME_READ_FAILED : FRAME_TRUNCATED;
	*fileBytesPtr = (int64_t) got;
    }
    int savedErrno = errno;
    fclose(file);
    errno = savedErrno;
    if (status != FRAME_OK) {
	Tcl_Free(buffer);
	return status;
    }
    *bufferPtr = buffer;
    return FRAME_OK;
}

/*
 * readPixelRun --
 *
 *	Reads count stored intensities along a row, from column, row on, of
 *	the frame open in file, whose header, width and byte order are given;
 *	the pixels lie where readData finds them.
 *
 *	Results:
 *	    FRAME_OK with values filled; FRAME_TRUNCATED when the file ends
 *	    before them (or they would lie before its pixels), FRAME_READ_FAILED
 *	    with errno telling why.
 */

FrameStatus
readPixelRun(FILE *file, int headerBytes, int width, bool bigEndian,
    int column, int row, int count, uint16_t *values)
{
    int64_t offset = framePixelOffset(headerBytes)
	    + 2 * ((int64_t) row * width + column);
    unsigned char bytes[2 * 256];

    if (count < 0 || column < 0 || row < 0 || offset < 0) {
	return FRAME_TRUNCATED;
    }
    if (fseeko(file, (off_t) offset, SEEK_SET) != 0) {
	return FRAME_READ_FAILED;
    }
    for (int done = 0; done < count; ) {
	int chunk = count - done < 256 ? count - done : 256;
	size_t got = fread(bytes, 2, (size_t) chunk, file);
	if ((int) got < chunk) {
	    return ferror(file) ? FRAME_READ_FAILED : FRAME_TRUNCATED;
	}
	int low = bigEndian ? 1 : 0;
	for (int k = 0; k < chunk; k++) {
	    values[done + k] = (uint16_t) (bytes[2 * k + low]
		    | bytes[2 * k + 1 - low] << 8);
	}
	done += chunk;
    }
    return FRAME_OK;
}

/*
 * swapPixelBytes --
 *
 *	Turns n pixels stored most significant byte first into the machine's
 *	little-endian order, in place: one pass, which the compiler
 *	vectorises, for a big-endian frame only.
 */

void
swapPixelBytes(uint16_t *pixels, int64_t n)
{
    for (int64_t k = 0; k < n; k++) {
	pixels[k] = (uint16_t) (pixels[k] >> 8 | pixels[k] << 8);
    }
}
