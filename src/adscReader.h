/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * adscReader.h --
 *
 *	The ADSC format's reader (adscReader.cpp): whether a file's first
 *	bytes are an ADSC header, and the frame's layout from that header.
 */

#ifndef ADSC_READER_H
#define ADSC_READER_H

#include <cstddef>
#include <cstdio>

#include "decodeFrame.h"
#include "frameLayout.h"

bool		matchAdsc(const unsigned char *bytes, size_t n);
FrameStatus	readAdscLayout(FILE *file, FrameLayout *layout,
		    HeaderPieceProc *pieceProc, void *clientData,
		    FrameDetail *detailPtr);
FrameStatus	readAdscLayoutMemory(const char *bytes, size_t length,
		    FrameLayout *layout, HeaderPieceProc *pieceProc,
		    void *clientData, FrameDetail *detailPtr);

#endif /* ADSC_READER_H */
