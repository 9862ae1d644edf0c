/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerReader.h --
 *
 *	Eiger frames in HDF5/NeXus files (eigerReader.cpp, eigerChunk.cpp):
 *	a master file (NAME_master.h5) whose /entry/data/data_000001,
 *	data_000002, ... are external links to data files of N frames each,
 *	or one NeXus file holding the same tree with the data inside. Each
 *	frame is one chunk of a frames x rows x columns dataset of 16- or
 *	32-bit counts, compressed with bitshuffle+LZ4 (filter 32008), LZ4
 *	(32004) or not at all.
 *
 *	A frame is read in two steps: readEigerChunk takes its compressed
 *	chunk from the file (libhdf5 is not thread-safe: the calls that take
 *	an EigerFile, open and close included, run on one thread at a time
 *	for all the files of the process, and touch no HDF5 filter); then
 *	decodeEigerChunkPart decodes it, in as many parts as the caller
 *	likes, each on any thread, touching nothing but the chunk and its
 *	own share of the output. Counts come out as uint32 whatever the
 *	stored width; a masked pixel's count is 0 and its mask byte the
 *	reason (frameMask.h).
 */

#ifndef EIGER_READER_H
#define EIGER_READER_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frameLayout.h"

/* What went wrong, naming the file and the HDF5 object. */
struct EigerFailure {
    char message[512];
};

/* How a chunk is stored. */
enum EigerFilter {
    EIGER_FILTER_NONE = 0,
    EIGER_FILTER_LZ4 = 32004,
    EIGER_FILTER_BITSHUFFLE_LZ4 = 32008
};

/*
 * One frame's chunk as stored, and where its compressed blocks start
 * (found once by parseEigerChunk, so that parts decode independently).
 */
struct EigerChunk {
    std::vector<uint8_t> bytes;
    EigerFilter filter = EIGER_FILTER_NONE;
    int elementBytes = 4;		/* 2 or 4 as stored */
    int64_t elements = 0;		/* pixels of the frame */
    int64_t blockElements = 0;		/* of each block but the last */
    std::vector<int64_t> blocks;	/* offset of each block's size word */
    std::string where;			/* "file": object, for messages */
};

struct EigerFile;

bool		matchHdf5(const unsigned char *bytes, size_t n);
bool		openEigerFile(const char *path, EigerFile **filePtr,
		    FrameLayout *layout, EigerFailure *failure);
void		closeEigerFile(EigerFile *file);
int		eigerFramesReady(EigerFile *file);
const uint8_t *	eigerPixelMaskReasons(const EigerFile *file);
bool		eigerFrameOmega(EigerFile *file, int frame, double *omegaPtr,
		    double *stepPtr);
bool		readEigerChunk(EigerFile *file, int frame, EigerChunk *chunk,
		    EigerFailure *failure);
bool		readEigerFrame(EigerFile *file, int frame, uint32_t *counts,
		    uint8_t *mask, EigerFailure *failure);

/* The chunk codec (eigerChunk.cpp): no HDF5, safe on any thread. */
bool		parseEigerChunk(EigerChunk *chunk, EigerFailure *failure);
int		eigerChunkParts(const EigerChunk *chunk);
bool		decodeEigerChunkPart(const EigerChunk *chunk, int part,
		    int parts, uint32_t *counts, uint8_t *mask,
		    const uint8_t *pixelReasons, EigerFailure *failure);
void		freeEigerChunk(EigerChunk *chunk);
bool		setEigerFailure(EigerFailure *failure, const std::string &place,
		    const char *format, va_list args);
uint8_t		eigerMaskReason(uint32_t pixelMaskBits);
void		encodeBitshuffleLz4(const void *elements, int64_t count,
		    int elementBytes, int64_t blockElements,
		    std::vector<uint8_t> *out);
void		bitshuffleBlock(const uint8_t *in, int64_t count,
		    int elementBytes, uint8_t *out);

#endif /* EIGER_READER_H */
