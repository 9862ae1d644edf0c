/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * workerPool.cpp --
 *
 *	One pool of threads serves every pass of the viewer. The caller of a
 *	foreground pass takes its share of the tasks too, so a pass never
 *	waits for a thread busy elsewhere, and a one-core machine runs no
 *	thread at all. Workers take foreground tasks before background ones,
 *	and those before idle ones; background and idle work come in small
 *	tasks, so a step waits for at most one of them per worker; idle work
 *	can be held while the user steps, and then waits between its tasks.
 *	A finished background batch is put on a list
 *	and a byte written to the notify pipe, which wakes the interpreter's
 *	event loop; no worker ever calls Tcl.
 */

#include "workerPool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace {

struct TaskQueue {
    PoolTask *first, *last;
};

struct Pool {
    pthread_mutex_t lock;
    pthread_cond_t work;	/* a task was queued, or the pool stops */
    pthread_cond_t done;	/* a batch ran its last task, a task was
				 * queued while someone waits here, or idle
				 * work may go on */
    TaskQueue foreground, background, idle;
    pthread_t threads[MAX_POOL_WORKERS];
    int threadCount;
    int workers;		/* wanted, with the caller; 0: not set yet */
    bool stopping;
    int notifyFd;
    PoolBatch *finished;
    int waiting;		/* threads waiting on done */
    int idleHolds;		/* idle work waits while above 0 */
};

PoolTask *popTask(TaskQueue &queue);

Pool pool = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER,
	PTHREAD_COND_INITIALIZER, {NULL, NULL}, {NULL, NULL}, {NULL, NULL}, {}, 0, 0,
	false,
	-1, NULL, 0, 0};

/*
 * Whether idle work waits: held, unless the pool is stopping (its threads
 * must finish what they run to end) or has no threads (idle work then
 * runs on the interpreter's thread, which alone could let it go on).
 * With the lock held.
 */
bool
idleHeld()
{
    return pool.idleHolds > 0 && !pool.stopping && pool.threadCount > 0;
}

/* Waits on done, counted, so that work queued meanwhile wakes the waiter. */
void
waitForChange()
{
    pool.waiting++;
    pthread_cond_wait(&pool.done, &pool.lock);
    pool.waiting--;
}

/* A task taken from the queues that work on screen and read ahead use. */
PoolTask *
popUrgentTask()
{
    PoolTask *task = popTask(pool.foreground);
    return task != NULL ? task : popTask(pool.background);
}

void
pushTask(TaskQueue &queue, PoolTask *task)
{
    task->next = NULL;
    if (queue.last != NULL) {
	queue.last->next = task;
    } else {
	queue.first = task;
    }
    queue.last = task;
}

PoolTask *
popTask(TaskQueue &queue)
{
    PoolTask *task = queue.first;
    if (task != NULL) {
	queue.first = task->next;
	if (queue.first == NULL) {
	    queue.last = NULL;
	}
    }
    return task;
}

/* Takes out of queue the first task of batch; NULL when there is none. */
PoolTask *
takeBatchTask(TaskQueue &queue, PoolBatch *batch)
{
    PoolTask *before = NULL;
    for (PoolTask *task = queue.first; task != NULL; task = task->next) {
	if (task->batch == batch) {
	    if (before == NULL) {
		queue.first = task->next;
	    } else {
		before->next = task->next;
	    }
	    if (queue.last == task) {
		queue.last = before;
	    }
	    return task;
	}
	before = task;
    }
    return NULL;
}

/* Takes batch off the finished list, where it is on it. With the lock held. */
void
forgetFinished(PoolBatch *batch)
{
    if (!batch->finished) {
	return;
    }
    for (PoolBatch **at = &pool.finished; *at != NULL; at = &(*at)->nextFinished) {
	if (*at == batch) {
	    *at = batch->nextFinished;
	    break;
	}
    }
    batch->finished = false;
}

/* One task of batch is done. With the lock held. */
void
finishTask(PoolBatch *batch)
{
    if (--batch->pending > 0) {
	return;
    }
    pthread_cond_broadcast(&pool.done);
    if (batch->background && !batch->cancelled && !batch->idle) {
	batch->finished = true;
	batch->nextFinished = pool.finished;
	pool.finished = batch;
	if (pool.notifyFd >= 0) {
	    char byte = 1;
	    /* A full pipe wakes the reader already. */
	    ssize_t written = write(pool.notifyFd, &byte, 1);
	    (void) written;
	}
    }
}

/*
 * Runs task with the lock let go (held on entry and on return), then
 * counts it done in its batch, taken first: a task may free itself.
 */
void
runTask(PoolTask *task)
{
    PoolBatch *batch = task->batch;
    pthread_mutex_unlock(&pool.lock);
    task->run(task);
    pthread_mutex_lock(&pool.lock);
    finishTask(batch);
}

void *
workerMain(void *)
{
    pthread_mutex_lock(&pool.lock);
    while (!pool.stopping) {
	PoolTask *task = popUrgentTask();
	if (task == NULL && !idleHeld()) {
	    task = popTask(pool.idle);
	}
	if (task == NULL) {
	    pthread_cond_wait(&pool.work, &pool.lock);
	    continue;
	}
	runTask(task);
    }
    pthread_mutex_unlock(&pool.lock);
    return NULL;
}

/* Starts the threads the workers wanted need, if not running. */
void
startThreads()
{
    if (pool.workers == 0) {
	pool.workers = processWorkers();
    }
    int wanted = std::min(pool.workers - 1, (int) MAX_POOL_WORKERS);
    while (pool.threadCount < wanted) {
	if (pthread_create(&pool.threads[pool.threadCount], NULL, workerMain,
		NULL) != 0) {
	    /* Fewer threads: the caller does the rest. */
	    break;
	}
	pool.threadCount++;
    }
}

} // namespace

/*
 * processWorkers --
 *
 *	How many threads this process may run at once: the processors of its
 *	affinity mask (a container or taskset may allow fewer than the
 *	machine has), at least 1.
 */

int
processWorkers(void)
{
    cpu_set_t set;
    int count = 1;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
	count = CPU_COUNT(&set);
    } else {
	count = (int) sysconf(_SC_NPROCESSORS_ONLN);
    }
    return std::max(1, std::min(count, (int) MAX_POOL_WORKERS));
}

/*
 * poolSetWorkers, poolWorkers --
 *
 *	The workers that share a pass, the caller among them: workers - 1
 *	threads run. A change stops the threads and starts as many as are
 *	wanted now; queued work stays queued.
 */

void
poolSetWorkers(int workers)
{
    poolStop();
    pthread_mutex_lock(&pool.lock);
    pool.workers = std::max(1, std::min(workers, (int) MAX_POOL_WORKERS));
    /* At once: background work queued meanwhile must go on. */
    startThreads();
    pthread_cond_broadcast(&pool.work);
    pthread_mutex_unlock(&pool.lock);
}

int
poolWorkers(void)
{
    pthread_mutex_lock(&pool.lock);
    if (pool.workers == 0) {
	pool.workers = processWorkers();
    }
    int workers = pool.workers;
    pthread_mutex_unlock(&pool.lock);
    return workers;
}

/*
 * poolStop --
 *
 *	Ends the threads once each has finished the task it runs; queued
 *	tasks stay, for threads started later or for the caller that waits
 *	on them. Called from an exit handler, so that exit never waits on a
 *	thread blocked on a condition that is going away.
 */

void
poolStop(void)
{
    pthread_mutex_lock(&pool.lock);
    pool.stopping = true;
    pthread_cond_broadcast(&pool.work);
    /* Idle work held goes on to its end. */
    pthread_cond_broadcast(&pool.done);
    int count = pool.threadCount;
    pthread_mutex_unlock(&pool.lock);
    for (int k = 0; k < count; k++) {
	pthread_join(pool.threads[k], NULL);
    }
    pthread_mutex_lock(&pool.lock);
    pool.threadCount = 0;
    pool.stopping = false;
    pthread_mutex_unlock(&pool.lock);
}

/* The pipe end a finished background batch writes a byte to; -1: none. */
void
poolSetNotify(int fd)
{
    pthread_mutex_lock(&pool.lock);
    pool.notifyFd = fd;
    pthread_mutex_unlock(&pool.lock);
}

void
poolInitBatch(PoolBatch *batch, bool background)
{
    batch->pending = 0;
    batch->background = background;
    batch->idle = false;
    batch->cancelled = false;
    batch->finished = false;
    batch->nextFinished = NULL;
    batch->owner = NULL;
}

/*
 * poolSubmit --
 *
 *	Queues count jobs of batch, jobBytes apart from jobs, each starting
 *	with its PoolTask (run set). A task may submit further tasks of its
 *	own batch, which then stays pending until they finish too. Without
 *	threads, background tasks run here at once: there is no one else.
 */

void
poolSubmit(PoolBatch *batch, void *jobs, size_t jobBytes, int count)
{
    char *job = (char *) jobs;
    pthread_mutex_lock(&pool.lock);
    if (batch->cancelled || count <= 0) {
	pthread_mutex_unlock(&pool.lock);
	return;
    }
    startThreads();
    bool later = batch->background || batch->idle;
    bool inline_ = later && pool.threadCount == 0;
    batch->pending += count;
    if (!inline_) {
	TaskQueue &queue = batch->idle ? pool.idle
		: batch->background ? pool.background : pool.foreground;
	for (int k = 0; k < count; k++) {
	    PoolTask *task = (PoolTask *) (job + k * jobBytes);
	    task->batch = batch;
	    pushTask(queue, task);
	}
	if (count == 1) {
	    pthread_cond_signal(&pool.work);
	} else {
	    pthread_cond_broadcast(&pool.work);
	}
	if (pool.waiting > 0) {
	    /*
	     * A thread waiting for a batch runs its tasks itself, and one
	     * giving way runs work on screen: a task of a batch whose first
	     * task another thread ran is never left for busy threads.
	     */
	    pthread_cond_broadcast(&pool.done);
	}
	pthread_mutex_unlock(&pool.lock);
	return;
    }
    pthread_mutex_unlock(&pool.lock);
    for (int k = 0; k < count; k++) {
	PoolTask *task = (PoolTask *) (job + k * jobBytes);
	task->batch = batch;
	task->run(task);
	pthread_mutex_lock(&pool.lock);
	finishTask(batch);
	pthread_mutex_unlock(&pool.lock);
    }
}

/*
 * poolWait --
 *
 *	Returns once every task of batch has run, running its queued tasks
 *	on this thread meanwhile (a background batch waited for is on screen
 *	now). The batch is then no longer on the finished list.
 */

void
poolWait(PoolBatch *batch)
{
    pthread_mutex_lock(&pool.lock);
    while (batch->pending > 0) {
	PoolTask *task = takeBatchTask(pool.foreground, batch);
	if (task == NULL) {
	    task = takeBatchTask(pool.background, batch);
	}
	if (task == NULL) {
	    task = takeBatchTask(pool.idle, batch);
	}
	if (task == NULL) {
	    waitForChange();
	    continue;
	}
	runTask(task);
    }
    forgetFinished(batch);
    pthread_mutex_unlock(&pool.lock);
}

/*
 * poolCancel --
 *
 *	Drops the queued tasks of batch and waits for those running; the
 *	batch is not reported finished.
 */

void
poolCancel(PoolBatch *batch)
{
    pthread_mutex_lock(&pool.lock);
    batch->cancelled = true;
    /* Idle work giving way looks at its stop flag again. */
    pthread_cond_broadcast(&pool.done);
    PoolTask *task;
    while ((task = takeBatchTask(pool.foreground, batch)) != NULL
	    || (task = takeBatchTask(pool.background, batch)) != NULL
	    || (task = takeBatchTask(pool.idle, batch)) != NULL) {
	batch->pending--;
    }
    while (batch->pending > 0) {
	waitForChange();
    }
    forgetFinished(batch);
    pthread_mutex_unlock(&pool.lock);
}

/*
 * poolRunQueued --
 *
 *	For idle work that waits on tasks of its own: runs one queued task on
 *	this thread, foreground work first, then background work, then a
 *	task of own (NULL: none; none while idle work is held), so that a
 *	worker busy with idle work takes what is on screen between its small
 *	tasks. Returns false when there was none of these to run.
 */

bool
poolRunQueued(PoolBatch *own)
{
    pthread_mutex_lock(&pool.lock);
    PoolTask *task = popUrgentTask();
    if (task == NULL && own != NULL && !idleHeld()) {
	task = takeBatchTask(pool.idle, own);
    }
    if (task == NULL) {
	pthread_mutex_unlock(&pool.lock);
	return false;
    }
    runTask(task);
    pthread_mutex_unlock(&pool.lock);
    return true;
}

/*
 * poolHoldIdle --
 *
 *	Holds idle work (hold true) or lets it go on (false), counted: while
 *	held, no thread starts an idle task, and idle work giving way
 *	(poolGiveWay) waits, running any other work meanwhile.
 */

void
poolHoldIdle(bool hold)
{
    pthread_mutex_lock(&pool.lock);
    pool.idleHolds += hold ? 1 : -1;
    if (pool.idleHolds <= 0) {
	pool.idleHolds = 0;
	pthread_cond_broadcast(&pool.work);
	pthread_cond_broadcast(&pool.done);
    }
    pthread_mutex_unlock(&pool.lock);
}

/* Whether idle work is held now. */
bool
poolIdleHeld(void)
{
    pthread_mutex_lock(&pool.lock);
    bool held = idleHeld();
    pthread_mutex_unlock(&pool.lock);
    return held;
}

/*
 * poolGiveWay --
 *
 *	For idle work between its small steps: runs the work on screen and
 *	read ahead queued meanwhile, waits while idle work is held, and,
 *	with own (NULL: none), runs the queued tasks of own and waits for
 *	the others until own is done. Returns true then, false as soon as
 *	*stop is set (read atomically; poolCancel of any batch has it looked
 *	at again).
 */

bool
poolGiveWay(PoolBatch *own, const bool *stop)
{
    pthread_mutex_lock(&pool.lock);
    for (;;) {
	if (stop != NULL && __atomic_load_n(stop, __ATOMIC_RELAXED)) {
	    pthread_mutex_unlock(&pool.lock);
	    return false;
	}
	PoolTask *task = popUrgentTask();
	if (task == NULL && own != NULL && !idleHeld()) {
	    task = takeBatchTask(pool.idle, own);
	}
	if (task != NULL) {
	    runTask(task);
	    continue;
	}
	if (!idleHeld() && (own == NULL || own->pending == 0)) {
	    pthread_mutex_unlock(&pool.lock);
	    return true;
	}
	waitForChange();
    }
}

/* Threads waiting for a batch or giving way, asleep (for tests that drive a race). */
int
poolWaiting(void)
{
    pthread_mutex_lock(&pool.lock);
    int waiting = pool.waiting;
    pthread_mutex_unlock(&pool.lock);
    return waiting;
}

/* Whether every task of batch has run. */
bool
poolBatchDone(PoolBatch *batch)
{
    pthread_mutex_lock(&pool.lock);
    bool done = batch->pending == 0;
    pthread_mutex_unlock(&pool.lock);
    return done;
}

/*
 * poolTakeFinished --
 *
 *	The background batches finished since the last call, linked through
 *	nextFinished, for the interpreter's thread to deliver.
 */

PoolBatch *
poolTakeFinished(void)
{
    pthread_mutex_lock(&pool.lock);
    PoolBatch *list = pool.finished;
    for (PoolBatch *batch = list; batch != NULL; batch = batch->nextFinished) {
	batch->finished = false;
    }
    pool.finished = NULL;
    pthread_mutex_unlock(&pool.lock);
    return list;
}

/*
 * poolRunPass --
 *
 *	A foreground pass: runs run on count jobs (each starting with its
 *	PoolTask) over the pool and this thread; returns once all are done.
 */

void
poolRunPass(void (*run)(PoolTask *), void *jobs, size_t jobBytes, int count)
{
    PoolBatch batch;
    poolInitBatch(&batch, false);
    for (int k = 0; k < count; k++) {
	((PoolTask *) ((char *) jobs + k * jobBytes))->run = run;
    }
    poolSubmit(&batch, jobs, jobBytes, count);
    poolWait(&batch);
}

/*
 * poolShares --
 *
 *	Into how many tasks a pass over units (pixels, rows) is cut: a few
 *	per worker, so that workers that start late or run slower even out,
 *	none smaller than fewestUnits; at least 1.
 */

int
poolShares(long long units, long long fewestUnits)
{
    long long most = (long long) poolWorkers() * 4;
    long long shares = fewestUnits > 0 ? units / fewestUnits : units;
    return (int) std::max(1LL, std::min(most, shares));
}
