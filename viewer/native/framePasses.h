/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * framePasses.h --
 *
 *	What the viewer's passes over a whole frame or photo share
 *	(framePasses.cpp): how many workers take part, each one's share, running
 *	them on threads, and reading a share of a file with pread; and the
 *	count of a 32-bit frame's histogram.
 */

#ifndef FRAMEVIEW_FRAME_PASSES_H
#define FRAMEVIEW_FRAME_PASSES_H

#include <cstddef>
#include <cstdint>

enum { MAX_PASS_WORKERS = 8 };

int	passWorkers(int64_t pixels, int64_t fewestPixels, int64_t units);
void	passShare(int64_t total, int workers, int k, int64_t granule,
	    int64_t *firstPtr, int64_t *lastPtr);
void	runPassJobs(void *(*run)(void *), void *jobs, size_t jobBytes,
	    int count);
bool	readFully(int fd, void *buffer, size_t count, int64_t offset,
	    int *errorPtr);
void	countWideIntensities(const uint32_t *counts, const uint8_t *mask,
	    int64_t n, int *histogram, uint64_t *sumPtr, int64_t *maskedPtr);
int	wideAutomaticMax(uint64_t sum, int64_t n);

/* runPassJobs on an array of jobs of one type. */
template <typename Job>
inline void
runPass(void *(*run)(void *), Job *jobs, int count)
{
    runPassJobs(run, jobs, sizeof(Job), count);
}

#endif /* FRAMEVIEW_FRAME_PASSES_H */
