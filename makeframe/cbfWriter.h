/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfWriter.h --
 *
 *	Synthetic frames of a Pilatus 6M, written as its CBF files
 *	(cbfWriter.cpp): the same crystal and background as the ADSC frames,
 *	counted by a photon counter of 5 x 12 modules with gaps between them.
 */

#ifndef CBF_WRITER_H
#define CBF_WRITER_H

#include <string>

#include "syntheticFrame.h"

/* A Pilatus 6M's frame. */
enum { PILATUS_6M_WIDTH = 2463, PILATUS_6M_HEIGHT = 2527 };

void		usePilatus(SyntheticOptions *options, bool sizeGiven);
std::string	cbfFrameName(const std::string &name, int frameNumber);
bool		writeCbfSeries(const std::string &name,
		    const SyntheticOptions &options, std::string *errorPtr);

#endif /* CBF_WRITER_H */
