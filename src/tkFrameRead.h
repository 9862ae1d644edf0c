/*
 * tkFrameRead.h --
 *
 *	What the frameRead library shares between its files: the command
 *	registration, the photo-block function and the ADSC frame decoding
 *	functions with their status codes, and the implementations of the
 *	pixel passes, for the tests and the benchmark.
 */

#ifndef TK_FRAME_READ_H
#define TK_FRAME_READ_H

#include <tcl.h>
#include <tk.h>

#include <cstdint>

/* Number of histogram bins: clamped intensity v counts in bin v >> 6. */
enum { FRAME_HISTOGRAM_BINS = 512 };

/*
 * Outcome of a decoding function. The decoding functions report nothing
 * themselves; the command layer turns these into messages.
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
    FRAME_NEGATIVE_VALUE	/* a header value below 0 */
};

int		createTkCommands(Tcl_Interp *interp);
void		createTkImage(unsigned char *image, int width, int height,
		    Tk_PhotoImageBlock *blockPtr);

FrameStatus	readHeaderAdsc(const char *fileName, int *headerBytesPtr,
		    int *size1Ptr, int *size2Ptr);
FrameStatus	checkFrameHeader(int headerBytes, int width, int height,
		    int *pixelBytesPtr, const char **keyPtr, int *valuePtr);
FrameStatus	readData(char **bufferPtr, const char *fileName,
		    int headerBytes, int pixelBytes, int64_t *fileBytesPtr);
FrameStatus	scaleData(unsigned char **imagePtr, uint16_t *pixels,
		    int width, int height, int *minPtr, int *maxPtr,
		    int *histogram);

/*
 * One implementation of scaleData's two passes over the pixels: the sum of
 * the raw intensities for the automatic window, and the pass that clamps,
 * looks up the grey level and counts the histogram. There is one for AVX2
 * processors and one for any machine; scaleData takes the fastest that the
 * processor can run, and the tests run each one through scaleDataWith.
 */
struct ScalePasses {
    const char *name;
    uint64_t (*sumIntensities)(const uint16_t *pixels, int64_t n);
    void (*mapPixels)(unsigned char *image, uint16_t *pixels, int64_t n,
	    const unsigned char *table, int *histogram);
};

int		availableScalePasses(const ScalePasses **passesPtr);
FrameStatus	scaleDataWith(const ScalePasses *passes,
		    unsigned char **imagePtr, uint16_t *pixels, int width,
		    int height, int *minPtr, int *maxPtr, int *histogram);

/* Byte offset of the first pixel: the header length rounded down to even. */
inline int64_t
framePixelOffset(int headerBytes)
{
    return (int64_t) (headerBytes / 2) * 2;
}

#endif /* TK_FRAME_READ_H */
