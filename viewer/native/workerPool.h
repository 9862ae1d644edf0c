/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * workerPool.h --
 *
 *	The viewer's one pool of worker threads (workerPool.cpp), for every
 *	pass over a frame: work for what is on screen goes before background
 *	work (reading ahead), and both before idle work (the figures of a
 *	sweep's frames). Plain threads and buffers, no Tcl: workers
 *	never call it; a finished background batch writes a byte to a pipe
 *	that the command layer watches.
 */

#ifndef FRAMEVIEW_WORKER_POOL_H
#define FRAMEVIEW_WORKER_POOL_H

#include <cstddef>

struct PoolBatch;

/* One piece of work; a job embeds it as its first member. */
struct PoolTask {
    void (*run)(PoolTask *task);
    PoolBatch *batch;
    PoolTask *next;
};

/* Tasks that are waited for together. */
struct PoolBatch {
    int pending;		/* submitted and not finished */
    bool background;		/* queued behind all foreground work */
    bool idle;			/* behind background work too; its owner
				 * hears of its tasks itself: never listed
				 * finished */
    bool cancelled;		/* further submissions are dropped */
    bool finished;		/* on the list poolTakeFinished gives */
    PoolBatch *nextFinished;
    void *owner;		/* the command layer's */
};

enum { MAX_POOL_WORKERS = 64 };

int		processWorkers(void);
void		poolSetWorkers(int workers);
int		poolWorkers(void);
void		poolStop(void);
void		poolSetNotify(int fd);
void		poolInitBatch(PoolBatch *batch, bool background);
void		poolSubmit(PoolBatch *batch, void *jobs, size_t jobBytes,
		    int count);
void		poolWait(PoolBatch *batch);
void		poolCancel(PoolBatch *batch);
PoolBatch *	poolTakeFinished(void);
bool		poolBatchDone(PoolBatch *batch);
bool		poolRunQueued(PoolBatch *own);
void		poolHoldIdle(bool hold);
bool		poolIdleHeld(void);
bool		poolGiveWay(PoolBatch *own, const bool *stop);
int		poolWaiting(void);
void		poolRunPass(void (*run)(PoolTask *), void *jobs,
		    size_t jobBytes, int count);
int		poolShares(long long units, long long fewestUnits);

#endif /* FRAMEVIEW_WORKER_POOL_H */
