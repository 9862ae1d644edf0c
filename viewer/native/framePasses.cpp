/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * framePasses.cpp --
 *
 *	The viewer's passes over a whole frame (findOverloads, stackFrames)
 *	or photo (shrinkPhoto) read every byte of it once, and one core
 *	alone cannot draw memory that fast: a large pass is shared out among
 *	a few threads, each taking a run of rows or pixels of its own.
 */

#include "framePasses.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "scaleData.h"

/*
 * passWorkers --
 *
 *	How many workers share a pass over pixels cut into units (rows, or
 *	pixels): one per core up to MAX_PASS_WORKERS, but only one when there
 *	are fewer than fewestPixels (the threads would cost more than they
 *	save) or fewer than two units for each.
 */

int
passWorkers(int64_t pixels, int64_t fewestPixels, int64_t units)
{
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    int workers = (int) std::max(1L, std::min(cores, (long) MAX_PASS_WORKERS));
    if (pixels < fewestPixels || units < 2 * workers) {
	workers = 1;
    }
    return workers;
}

/*
 * passShare --
 *
 *	Worker k's share, units *firstPtr up to *lastPtr (exclusive), of total
 *	units shared out among workers in runs of whole granules, so that only
 *	the last share can end inside one. A share may be empty.
 */

void
passShare(int64_t total, int workers, int k, int64_t granule,
    int64_t *firstPtr, int64_t *lastPtr)
{
    int64_t each = (total + workers - 1) / workers;
    each = (each + granule - 1) / granule * granule;
    *firstPtr = std::min(total, k * each);
    *lastPtr = std::min(total, *firstPtr + each);
}

/*
 * runPassJobs --
 *
 *	Runs run on each of count jobs (count at most MAX_PASS_WORKERS), laid
 *	out jobBytes apart from jobs: the first on this thread, the others on
 *	threads of their own; one whose thread cannot be started runs here.
 *	Returns once all are done.
 */

void
runPassJobs(void *(*run)(void *), void *jobs, size_t jobBytes, int count)
{
    pthread_t threads[MAX_PASS_WORKERS];
    bool started[MAX_PASS_WORKERS] = {false};
    char *first = (char *) jobs;

    for (int k = 1; k < count; k++) {
	started[k] = pthread_create(&threads[k], NULL, run,
		first + k * jobBytes) == 0;
    }
    for (int k = 0; k < count; k++) {
	if (!started[k]) {
	    run(first + k * jobBytes);
	}
    }
    for (int k = 1; k < count; k++) {
	if (started[k]) {
	    pthread_join(threads[k], NULL);
	}
    }
}

/*
 * readFully --
 *
 *	Reads all of count bytes at offset of fd into buffer, again after an
 *	interrupted or short read. Returns false when it cannot, with
 *	*errorPtr the errno of the failed read, or 0 when the file ends first.
 */

bool
readFully(int fd, void *buffer, size_t count, int64_t offset, int *errorPtr)
{
    char *at = (char *) buffer;
    while (count > 0) {
	ssize_t got = pread(fd, at, count, (off_t) offset);
	if (got < 0 && errno == EINTR) {
	    continue;
	}
	if (got <= 0) {
	    *errorPtr = (got < 0) ? errno : 0;
	    return false;
	}
	at += got;
	offset += got;
	count -= (size_t) got;
    }
    return true;
}

/*
 * countWideIntensities --
 *
 *	Adds n 32-bit counts to histogram as frameRead counts 16-bit ones
 *	(clamped at 32767, bins of 64), leaving out the pixels mask (when
 *	not NULL) marks; *sumPtr gets the sum of the counts, *maskedPtr the
 *	masked pixels. A masked pixel's count is 0, so every pixel is
 *	counted without a branch and the masked ones are taken out of the
 *	first bin after; four copies of the bins keep one count from
 *	waiting on the one before.
 */

void
countWideIntensities(const uint32_t *__restrict counts,
    const uint8_t *__restrict mask, int64_t n, int *histogram,
    uint64_t *sumPtr, int64_t *maskedPtr)
{
    enum { COPIES = 4, TOP = FRAME_GREY_LEVELS - 1 };
    uint32_t bins[COPIES][FRAME_HISTOGRAM_BINS];
    memset(bins, 0, sizeof(bins));
    uint64_t sum = 0;
    int64_t k = 0;
    for (; k + COPIES <= n; k += COPIES) {
	for (int c = 0; c < COPIES; c++) {
	    uint32_t v = counts[k + c];
	    sum += v;
	    bins[c][std::min<uint32_t>(v, TOP) >> 6]++;
	}
    }
    for (; k < n; k++) {
	sum += counts[k];
	bins[0][std::min<uint32_t>(counts[k], TOP) >> 6]++;
    }
    int64_t masked = 0;
    for (int64_t j = 0; mask != NULL && j < n; j++) {
	masked += mask[j] != 0;
    }
    for (int b = 0; b < FRAME_HISTOGRAM_BINS; b++) {
	uint32_t total = 0;
	for (int c = 0; c < COPIES; c++) {
	    total += bins[c][b];
	}
	histogram[b] += (int) total;
    }
    histogram[0] -= (int) masked;
    *sumPtr = sum;
    *maskedPtr = masked;
}

/*
 * wideAutomaticMax --
 *
 *	The upper end of the automatic window of n pixels (those left in)
 *	whose counts add up to sum: four times their mean, as frameRead's,
 *	held to what a window takes.
 */

int
wideAutomaticMax(uint64_t sum, int64_t n)
{
    if (n <= 0) {
	return 0;
    }
    return (int) std::min<uint64_t>(4 * (sum / (uint64_t) n)
	    + 4 * (sum % (uint64_t) n) / (uint64_t) n, INT_MAX);
}
