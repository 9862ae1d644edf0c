/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * poolHold.h --
 *
 *	The worker pool's tests hold its one thread besides the caller's
 *	with a task that waits until released, so that what they queue
 *	meanwhile stays queued, in order, until they let it go.
 */

#ifndef POOL_HOLD_H
#define POOL_HOLD_H

#include "workerPool.h"

#include <unistd.h>

#include <atomic>

/* A task that waits until released, to hold a thread. */
struct GateJob {
    PoolTask task;
    std::atomic<bool> *open;
    std::atomic<int> *started;
};

inline void
gateRun(PoolTask *task)
{
    GateJob *job = (GateJob *) task;
    (*job->started)++;
    while (!*job->open) {
	usleep(100);
    }
}

/* The gate holding the pool's thread, and its batch. */
struct PoolHold {
    std::atomic<bool> open;
    std::atomic<int> started;
    GateJob gate;
    PoolBatch held;
};

/*
 * Gives the pool two workers, this thread and one more, and holds that
 * one with hold's gate: returns once the gate runs there.
 */
inline void
holdPool(PoolHold *hold)
{
    poolSetWorkers(2);
    hold->open = false;
    hold->started = 0;
    hold->gate = {{gateRun, NULL, NULL}, &hold->open, &hold->started};
    poolInitBatch(&hold->held, true);
    poolSubmit(&hold->held, &hold->gate, sizeof(hold->gate), 1);
    while (hold->started == 0) {
	usleep(100);
    }
}

/* Lets the held thread go on, and waits for the gate to end. */
inline void
releasePool(PoolHold *hold)
{
    hold->open = true;
    poolWait(&hold->held);
}

#endif /* POOL_HOLD_H */
