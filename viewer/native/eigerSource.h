/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerSource.h --
 *
 *	Eiger HDF5/NeXus frames as loads of the frame store (eigerSource.cpp):
 *	the master kept open between loads (its pixel mask and links read
 *	once), a frame's chunk read on the main thread, as libhdf5 wants,
 *	and decoded in parts on the pool's workers. No Tcl.
 */

#ifndef FRAMEVIEW_EIGER_SOURCE_H
#define FRAMEVIEW_EIGER_SOURCE_H

#include <cstddef>

#include "frameStore.h"

bool	isHdf5File(const unsigned char *firstBytes, size_t n);
bool	eigerPartDecoder(const char *path, int frame, PartDecoder **decoderPtr,
	    LoadFailure *failure);
bool	eigerFrameCounts(const char *path, int *readyPtr, int *framesPtr,
	    LoadFailure *failure);
bool	eigerOmega(const char *path, int frame, double *omegaPtr, double *stepPtr);
void	closeEigerSources(void);

#endif /* FRAMEVIEW_EIGER_SOURCE_H */
