/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerWriter.h --
 *
 *	makeframe's Eiger collections (eigerWriter.cpp): a synthetic series
 *	written as an Eiger 16M writes it, a master NAME_master.h5 linking
 *	data files NAME_data_000001.h5, ... (or one NeXus file NAME.nxs),
 *	with the module gaps, a pixel mask and the geometry of the series.
 */

#ifndef EIGER_WRITER_H
#define EIGER_WRITER_H

#include "syntheticFrame.h"

#include <string>

/* An Eiger 16M: 4 x 8 modules of 1030 x 514 pixels of 75 um. */
enum { EIGER_WIDTH = 4150, EIGER_HEIGHT = 4371 };

struct EigerWriterOptions {
    int framesPerFile = 100;
    int bits = 32;			/* 16 or 32 */
    bool nexus = false;			/* one file, the data inside */
};

bool	writeEigerCollection(const std::string &name, const SyntheticSeries &series,
	    const EigerWriterOptions &options, std::string *errorPtr);

#endif /* EIGER_WRITER_H */
