/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameFile.h --
 *
 *	Reading ADSC frame files: the safe open, the header with its three
 *	values, the raw bytes of a whole frame and runs of stored pixels, with
 *	the status codes all the decoding functions return.
 */

#ifndef FRAME_FILE_H
#define FRAME_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

/*
 * Outcome of a decoding function. The decoding functions report nothing
 * themselves; the command layers turn these into messages.
 */
enum FrameStatus {
    FRAME_OK = 0,
    FRAME_OPEN_FAILED,		/* the open failed; errno tells why */
    FRAME_NOT_REGULAR,		/* a directory, device, FIFO or socket */
    FRAME_READ_FAILED,		/* a read failed; errno tells why */
    FRAME_NO_END_OF_HEADER,	/* text ended before a line starting "}" */
    FRAME_NO_HEADER_BYTES,	/* key missing before the end of header */
    FRAME_NO_SIZE1,
    FRAME_NO_SIZE2,
    FRAME_TRUNCATED,		/* fewer bytes than the pixels need */
    FRAME_NO_MEMORY,		/* a buffer too large, or Tcl_AttemptAlloc failed */
    FRAME_NEGATIVE_VALUE,	/* a header value below 0 */
    /* CBF (cbfReader.cpp): its binary section, and the stream in it. */
    FRAME_CBF_NO_BINARY,	/* no binary section's boundary line */
    FRAME_CBF_NO_DATA_START,	/* its header not ended by the start bytes */
    FRAME_CBF_NO_KEY,		/* a line the reader needs is not there */
    FRAME_CBF_BAD_VALUE,	/* a size that is no whole number above 0 */
    FRAME_CBF_UNSUPPORTED,	/* a type, order or encoding not read */
    FRAME_CBF_ELEMENTS_MISMATCH,	/* elements other than the dimensions' */
    FRAME_CBF_SIZE_TOO_SMALL,	/* fewer stream bytes than pixels */
    FRAME_CBF_STREAM_SHORT,	/* the stream ends before the last pixel */
    FRAME_CBF_STREAM_LONG,	/* bytes of the stream after the last pixel */
    FRAME_CBF_STREAM_CORRUPT	/* a pixel beyond the 32-bit range */
};

/*
 * Called with each piece of header text as it is examined (a line, or up
 * to 511 characters of a longer one, with its newline if it has one), up
 * to but not including the end-of-header line.
 */
typedef void (HeaderPieceProc)(void *clientData, const char *piece);

FrameStatus	openFrameFile(const char *fileName, FILE **filePtr,
		    struct stat *infoPtr);
FrameStatus	readHeaderAdsc(const char *fileName, int *headerBytesPtr,
		    int *size1Ptr, int *size2Ptr);
FrameStatus	readHeaderPieces(const char *fileName, int *headerBytesPtr,
		    int *size1Ptr, int *size2Ptr, bool *bigEndianPtr,
		    HeaderPieceProc *pieceProc, void *clientData);
FrameStatus	readHeaderStream(FILE *file, int *headerBytesPtr, int *size1Ptr,
		    int *size2Ptr, bool *bigEndianPtr, HeaderPieceProc *pieceProc,
		    void *clientData);
FrameStatus	readHeaderMemory(const char *bytes, size_t length,
		    int *headerBytesPtr, int *size1Ptr, int *size2Ptr,
		    bool *bigEndianPtr, HeaderPieceProc *pieceProc,
		    void *clientData, int64_t *headerEndPtr);
FrameStatus	checkFrameHeader(int headerBytes, int width, int height,
		    int *pixelBytesPtr, const char **keyPtr, int *valuePtr);
FrameStatus	readData(char **bufferPtr, const char *fileName,
		    int headerBytes, int pixelBytes, int64_t *fileBytesPtr);
FrameStatus	readPixelRun(FILE *file, int headerBytes, int width,
		    bool bigEndian, int column, int row, int count,
		    uint16_t *values);
void		swapPixelBytes(uint16_t *pixels, int64_t n);
void		adviseHugePages(void *buffer, size_t bytes);

/* Byte offset of the first pixel: the header length rounded down to even. */
inline int64_t
framePixelOffset(int headerBytes)
{
    return (int64_t) (headerBytes / 2) * 2;
}

#endif /* FRAME_FILE_H */
