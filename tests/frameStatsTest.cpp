/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameStatsTest.cpp --
 *
 *	A sweep's parts called directly: a frame's figures with and without a
 *	mask, and the pool's idle work, which waits behind background work
 *	queued after it, and a batch's waiter woken by its tasks queued
 *	while it sleeps.
 */

#include <gtest/gtest.h>

#include "frameMask.h"
#include "frameStats.h"
#include "poolHold.h"
#include "workerPool.h"

#include <unistd.h>

#include <atomic>
#include <vector>

namespace {

struct FiguresCase {
    std::vector<uint16_t> pixels;
    std::vector<uint8_t> mask;		/* empty: none */
    uint32_t saturation, threshold;
    FrameFigures expected;
};

TEST(FrameFigures, CountOnlyThePixelsThatCount)
{
    const FiguresCase cases[] = {
	/* Overloads at the level and above it; above is strictly above. */
	{{0, 10, 20, 65535, 100}, {}, 100, 10, {5, 65665, 65535, 2, 3}},
	/* A level above 65535 is 65535. */
	{{65535, 65534, 1}, {}, 70000, 65535, {3, 131070, 65535, 1, 0}},
	/* Masked pixels are in no figure, whatever their count. */
	{{7, 65535, 9, 3}, {MASK_NONE, MASK_HOT, MASK_NONE, MASK_GAP}, 65535, 8,
		{2, 16, 9, 0, 1}},
	{{5, 6}, {MASK_DEAD, MASK_BAD}, 65535, 0, {0, 0, 0, 0, 0}},
	{{}, {}, 65535, 0, {0, 0, 0, 0, 0}},
    };
    for (const FiguresCase &c : cases) {
	FrameFigures got;
	frameFigures(c.pixels.data(), c.mask.empty() ? NULL : c.mask.data(),
		(int64_t) c.pixels.size(), c.saturation, c.threshold, &got);
	EXPECT_EQ(got.counted, c.expected.counted);
	EXPECT_EQ(got.sum, c.expected.sum);
	EXPECT_EQ(got.maximum, c.expected.maximum);
	EXPECT_EQ(got.overloads, c.expected.overloads);
	EXPECT_EQ(got.above, c.expected.above);
	EXPECT_DOUBLE_EQ(meanIntensity(got), got.counted > 0
		? (double) c.expected.sum / c.expected.counted : 0.0);
    }
}

struct OrderJob {
    PoolTask task;
    std::vector<int> *order;
    int name;
};

void
orderRun(PoolTask *task)
{
    OrderJob *job = (OrderJob *) task;
    job->order->push_back(job->name);
}

TEST(Pool, IdleWorkWaitsBehindBackgroundWorkQueuedAfterIt)
{
    PoolHold hold;
    holdPool(&hold);
    PoolBatch idle, background;
    poolInitBatch(&idle, true);
    idle.idle = true;
    poolInitBatch(&background, true);
    /* The one thread is held while both are queued: idle first. */
    std::vector<int> order;
    OrderJob idleJob = {{orderRun, NULL, NULL}, &order, 1};
    OrderJob backgroundJob = {{orderRun, NULL, NULL}, &order, 2};
    poolSubmit(&idle, &idleJob, sizeof(idleJob), 1);
    poolSubmit(&background, &backgroundJob, sizeof(backgroundJob), 1);
    releasePool(&hold);
    /* Left to the thread, which takes them in the order of their queues. */
    while (!poolBatchDone(&idle) || !poolBatchDone(&background)) {
	usleep(100);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    /* An idle batch is never listed finished: its owner hears of it itself. */
    for (PoolBatch *batch = poolTakeFinished(); batch != NULL; batch = batch->nextFinished) {
	EXPECT_NE(batch, &idle);
    }
}

/* Waits for the batch it names, on whichever thread runs it. */
struct WaitJob {
    PoolTask task;
    PoolBatch *batch;
};

void
waitRun(PoolTask *task)
{
    poolWait(((WaitJob *) task)->batch);
}

/*
 * Run on this thread: hands the pool's one thread a job that waits for
 * this job's own batch, and once that thread is asleep in the wait, adds
 * a task to the batch.
 */
struct LateTaskJob {
    PoolTask task;
    std::atomic<bool> *open;
    PoolBatch *waiterBatch;
    WaitJob *waiter;
    OrderJob *late;
};

void
lateTaskRun(PoolTask *task)
{
    LateTaskJob *job = (LateTaskJob *) task;
    poolSubmit(job->waiterBatch, job->waiter, sizeof(WaitJob), 1);
    *job->open = true;
    while (poolWaiting() == 0) {
	usleep(100);
    }
    poolSubmit(job->late->task.batch, job->late, sizeof(OrderJob), 1);
}

TEST(Pool, AWaiterRunsTheTasksQueuedForItsBatchWhileItSleeps)
{
    poolSetWorkers(2);
    std::atomic<bool> open(false);
    std::atomic<int> started(0);
    GateJob gate = {{gateRun, NULL, NULL}, &open, &started};
    PoolBatch held, own, waiting;
    poolInitBatch(&held, true);
    poolInitBatch(&own, true);
    own.idle = true;
    poolInitBatch(&waiting, true);
    poolSubmit(&held, &gate, sizeof(gate), 1);
    while (started == 0) {
	usleep(100);
    }
    /*
     * The thread, let go, waits for own, whose first task runs here; the
     * task own gets meanwhile is for the waiter to run: this thread
     * waits for the waiter and takes none of own's.
     */
    std::vector<int> order;
    OrderJob late = {{orderRun, &own, NULL}, &order, 1};
    WaitJob waiter = {{waitRun, NULL, NULL}, &own};
    LateTaskJob first = {{lateTaskRun, NULL, NULL}, &open, &waiting, &waiter, &late};
    poolSubmit(&own, &first, sizeof(first), 1);
    ASSERT_TRUE(poolRunQueued(&own));
    poolWait(&waiting);
    EXPECT_TRUE(poolBatchDone(&own));
    EXPECT_EQ(order, (std::vector<int>{1}));
    poolWait(&held);
    poolTakeFinished();
}

} // namespace
