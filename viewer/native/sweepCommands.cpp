/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * sweepCommands.cpp --
 *
 *	The figures of every frame of a sweep, worked out behind what is on
 *	screen. Each frame is one idle task of the worker pool: the worker
 *	opens the file, loads it through the frame store's load (its shares
 *	queued as idle work too, so the worker mostly reads its own frame),
 *	counts its figures a share at a time, keeps the header values asked
 *	for and frees the frame. Idle work waits behind every load of the
 *	frame on screen and of the one read ahead, and between its shares a
 *	worker busy with a sweep frame runs any such work queued meanwhile:
 *	a load waits for at most one share (a millisecond or so) a worker,
 *	and a sweep ended stops at the next share. A done frame goes on a list and a byte into a
 *	pipe of the sweep's own, whose file handler calls the sweep's
 *	command from the event loop. Few frames are queued at a time (two a
 *	worker thread), topped up as they finish; without threads one at a
 *	time, run where it is queued, so that the event loop turns between
 *	frames. No Tk.
 */

#include "sweepCommands.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frameError.h"
#include "frameFile.h"
#include "frameStats.h"
#include "frameStore.h"
#include "headerKeys.h"
#include "eigerSource.h"
#include "pathArgument.h"
#include "storeLoads.h"

namespace {

struct Sweep;

/* One frame of a sweep: what the worker needs, and what it found. */
struct SweepFrame {
    PoolTask task;
    Sweep *sweep;
    int index;				/* in the order added, from 0 */
    char *path;				/* native */
    Tcl_Obj *name;			/* as given; the interpreter's thread only */
    int frameInFile;			/* which of the file's frames, from 0 */
    bool openHere;			/* opened on the interpreter's thread (an
					 * Eiger frame's chunk is read there) */
    FrameSource source;			/* so opened, until the load takes it */
    Tcl_Obj *openFailure;		/* why it could not be */
    bool chunkRead;			/* an Eiger chunk read here, in memory */
    bool hasOmega;			/* an Eiger master's goniometer */
    double omega, omegaStep;
    /* Written by the worker. */
    bool loaded;
    FrameStatus openStatus;		/* FRAME_OK: opened */
    int openError;
    LoadFailure failure;
    FrameFigures figures;
    uint32_t saturation;
    int width, height;
    const char *format;
    FrameGeometry geometry;
    char *values;			/* KEY\0VALUE\0 ..., the keys asked for */
    size_t valuesLength;
    SweepFrame *nextDone;
};

struct Sweep {
    struct SweepState *state;
    Tcl_Obj *name, *command;
    uint32_t threshold;
    char **keys;			/* the header keys whose values are kept */
    int keyCount;
    PoolBatch batch;
    SweepFrame **frames;
    int count, room;
    int queued;				/* frames[0, queued) are in the pool */
    int delivered;
    int openInFlight;			/* Eiger chunks read and not delivered */
    bool ending;			/* frames being measured stop (atomic) */
    bool held;				/* gives way to the user's steps */
};

enum { FIGURES_SHARE = 1 << 20 };	/* pixels counted between looks at other work */

struct SweepState {
    Tcl_Interp *interp;
    Tcl_HashTable sweeps;
};

const char STATE_KEY[] = "frameview::sweep";

/* Frames done and not yet delivered, of every sweep; the pipe that says so. */
pthread_mutex_t doneLock = PTHREAD_MUTEX_INITIALIZER;
SweepFrame *doneFrames = NULL;
int wakePipe[2] = {-1, -1};

/*
 * A CBF header line "# Key value unit": the key (up to a space or a
 * colon) and the value after it; NULL when the line is not one.
 */
const char *
cbfHeaderPair(const char *line, const char *end, const char **keyPtr,
    const char **keyEndPtr, const char **valueEndPtr)
{
    if (end - line < 3 || line[0] != '#' || line[1] != ' ') {
	return NULL;
    }
    const char *key = line + 2, *at = key;
    while (at < end && *at != ' ' && *at != ':') {
	at++;
    }
    const char *value = at;
    while (value < end && (*value == ' ' || *value == ':' || *value == '=')) {
	value++;
    }
    const char *valueEnd = end;
    while (valueEnd > value && (valueEnd[-1] == '\r' || valueEnd[-1] == '\n' || valueEnd[-1] == ' ')) {
	valueEnd--;
    }
    if (at == key || value == valueEnd) {
	return NULL;
    }
    *keyPtr = key;
    *keyEndPtr = at;
    *valueEndPtr = valueEnd;
    return value;
}

/* Keeps the values of the keys asked for, the last line of each winning. */
void
keepHeaderValues(SweepFrame *frame, const HeaderPieces &header)
{
    const Sweep *sweep = frame->sweep;
    size_t room = 0, length = 0;
    char *values = NULL;
    for (size_t at = 0; at < header.length; at += strlen(header.text + at) + 1) {
	const char *line = header.text + at;
	const char *key, *keyEnd, *valueEnd;
	const char *lineEnd = line + strlen(line);
	const char *value = headerPair(line, lineEnd, &key, &keyEnd, &valueEnd);
	if (value == NULL) {
	    value = cbfHeaderPair(line, lineEnd, &key, &keyEnd, &valueEnd);
	}
	if (value == NULL) {
	    continue;
	}
	size_t keyLength = (size_t) (keyEnd - key);
	for (int k = 0; k < sweep->keyCount; k++) {
	    if (strlen(sweep->keys[k]) != keyLength
		    || memcmp(sweep->keys[k], key, keyLength) != 0) {
		continue;
	    }
	    size_t valueLength = (size_t) (valueEnd - value);
	    size_t need = length + keyLength + valueLength + 2;
	    if (need > room) {
		room = std::max<size_t>(256, 2 * need);
		char *grown = (char *) realloc(values, room);
		if (grown == NULL) {
		    free(values);
		    return;
		}
		values = grown;
	    }
	    memcpy(values + length, key, keyLength);
	    values[length + keyLength] = '\0';
	    length += keyLength + 1;
	    memcpy(values + length, value, valueLength);
	    values[length + valueLength] = '\0';
	    length += valueLength + 1;
	    break;
	}
    }
    frame->values = values;
    frame->valuesLength = length;
}

bool
sweepEnding(const Sweep *sweep)
{
    return __atomic_load_n(&sweep->ending, __ATOMIC_RELAXED);
}

void
keepForInterpThread(void *)
{
}

/*
 * A copy of decoder for a load on a worker, whose end releases nothing:
 * an Eiger master is let go on the interpreter's thread alone (libhdf5),
 * where the frame is delivered.
 */
PartDecoder *
borrowDecoder(const PartDecoder *decoder)
{
    PartDecoder *copy = (PartDecoder *) malloc(sizeof(PartDecoder));
    if (copy != NULL) {
	*copy = *decoder;
	copy->release = keepForInterpThread;
    }
    return copy;
}

/* The frame's load and figures; on a worker, or where it was queued. */
void
measureFrame(SweepFrame *frame)
{
    FrameSource source = frame->source;
    if (source.decoder != NULL) {
	source.decoder = borrowDecoder(source.decoder);
	if (source.decoder == NULL) {
	    frame->failure.status = FRAME_NO_MEMORY;
	    return;
	}
    } else {
	frame->source = FrameSource();
    }
    if (!frame->openHere) {
	FILE *file;
	struct stat info;
	frame->openStatus = openFrameFile(frame->path, &file, &info);
	if (frame->openStatus != FRAME_OK) {
	    frame->openError = errno;
	    return;
	}
	source.file = file;
	source.fileSize = (int64_t) info.st_size;
	source.compression = compressionOfName(frame->path);
    }
    LoadJob *job = newLoadJob(source);
    if (job == NULL) {
	closeSource(&source);
	frame->failure.status = FRAME_NO_MEMORY;
	return;
    }
    /* The figures are counted here: the store's histogram is not needed. */
    skipFrameCounts(job);
    PoolBatch *batch = loadBatch(job);
    batch->idle = true;
    startLoad(job, true);
    Sweep *sweep = frame->sweep;
    if (!poolGiveWay(batch, &sweep->ending)) {
	cancelLoad(job);
	return;
    }
    StoredFrame *stored;
    if (!finishLoad(job, &stored, &frame->failure)) {
	return;
    }
    int64_t count = framePixelCount(stored);
    frame->figures = FrameFigures();
    for (int64_t at = 0; at < count && !sweepEnding(sweep); at += FIGURES_SHARE) {
	FrameFigures part;
	int64_t share = std::min<int64_t>(FIGURES_SHARE, count - at);
	const uint8_t *mask = stored->mask != NULL ? stored->mask + at : NULL;
	if (stored->pixelType == PIXEL_UINT16) {
	    frameFigures(stored->pixels + at, mask, share,
		    stored->layout.saturation, sweep->threshold, &part);
	} else {
	    wideFrameFigures(stored->counts + at, mask, share,
		    stored->layout.saturation, sweep->threshold, &part);
	}
	addFigures(&frame->figures, part);
	poolGiveWay(NULL, &sweep->ending);
    }
    if (sweepEnding(sweep)) {
	freeStoredFrame(stored);
	return;
    }
    frame->saturation = stored->layout.saturation;
    frame->width = stored->width;
    frame->height = stored->height;
    frame->format = stored->format;
    frame->geometry = stored->layout.geometry;
    keepHeaderValues(frame, stored->header);
    frame->loaded = true;
    freeStoredFrame(stored);
}

void listDone(SweepFrame *frame);

void
runSweepFrame(PoolTask *task)
{
    SweepFrame *frame = (SweepFrame *) task;
    frame->failure.status = FRAME_OK;
    measureFrame(frame);
    listDone(frame);
}

void
listDone(SweepFrame *frame)
{
    pthread_mutex_lock(&doneLock);
    frame->nextDone = doneFrames;
    doneFrames = frame;
    pthread_mutex_unlock(&doneLock);
    char byte = 1;
    /* A full pipe wakes the reader already. */
    ssize_t written = write(wakePipe[1], &byte, 1);
    (void) written;
}

void
freeSweepFrame(SweepFrame *frame)
{
    free(frame->path);
    free(frame->values);
    closeSource(&frame->source);
    if (frame->name != NULL) {
	Tcl_DecrRefCount(frame->name);
    }
    if (frame->openFailure != NULL) {
	Tcl_DecrRefCount(frame->openFailure);
    }
    free(frame);
}

#ifdef __GLIBC__
void
runTrim(PoolTask *)
{
    malloc_trim(0);
}
#endif

/*
 * Each worker's arena keeps the frames it freed, for the next: a sweep at
 * its end has them given back, rather than hold a frame or more a thread
 * while the viewer looks on. On a worker, as idle work: trimming takes a
 * while.
 */
void
trimArenas()
{
#ifdef __GLIBC__
    static PoolTask trim = {runTrim, NULL, NULL};
    static PoolBatch batch;
    static bool made = false;
    if (!made) {
	poolInitBatch(&batch, true);
	batch.idle = true;
	made = true;
    }
    if (poolBatchDone(&batch)) {
	poolSubmit(&batch, &trim, sizeof(trim), 1);
    }
#endif
}

/* Frames queued at a time: a few for each thread, one without threads. */
int
framesQueuedAtOnce()
{
    int threads = poolWorkers() - 1;
    return threads > 0 ? 2 * threads : 1;
}

enum { OPENED_AT_ONCE = 2 };	/* Eiger chunks read ahead of their decoding */

/*
 * Opens a frame that is opened on the interpreter's thread (reading an
 * Eiger frame's chunk): false when it could not be, the message kept.
 */
bool
openFrameHere(Sweep *sweep, SweepFrame *frame)
{
    Tcl_Interp *interp = sweep->state->interp;
    /* The result of the command that queues it stays. */
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_Obj *signature;
    bool opened = openSource(interp, frame->name, frame->frameInFile,
	    &frame->source, &signature) == TCL_OK;
    if (!opened) {
	frame->openFailure = Tcl_GetObjResult(interp);
	Tcl_IncrRefCount(frame->openFailure);
    } else {
	Tcl_DecrRefCount(signature);
    }
    Tcl_RestoreInterpState(interp, state);
    if (!opened) {
	return false;
    }
    if (frame->source.decoder != NULL) {
	frame->hasOmega = eigerOmega(frame->path, frame->frameInFile,
		&frame->omega, &frame->omegaStep);
    }
    return true;
}

/* Queues the sweep's frames added and not queued, as many as may be. */
void
queueFrames(Sweep *sweep)
{
    if (sweep->held && poolWorkers() == 1) {
	/* They would run here, now: once released. */
	return;
    }
    int most = framesQueuedAtOnce();
    while (sweep->queued < sweep->count && sweep->queued - sweep->delivered < most) {
	SweepFrame *frame = sweep->frames[sweep->queued];
	if (frame->openHere && (sweep->held || sweep->openInFlight >= OPENED_AT_ONCE)) {
	    /* The thread is the user's now; or enough chunks wait. */
	    break;
	}
	sweep->queued++;
	if (frame->openHere) {
	    if (!openFrameHere(sweep, frame)) {
		listDone(frame);
		continue;
	    }
	    frame->chunkRead = frame->source.decoder != NULL;
	    sweep->openInFlight += frame->chunkRead;
	}
	frame->task.run = runSweepFrame;
	poolSubmit(&sweep->batch, frame, sizeof(SweepFrame), 1);
	if (poolWorkers() == 1) {
	    /* Run here already: the next one after the event loop turns. */
	    break;
	}
    }
}

/* Takes the sweep's frames off the list of those done. */
void
forgetDoneFrames(Sweep *sweep)
{
    pthread_mutex_lock(&doneLock);
    for (SweepFrame **at = &doneFrames; *at != NULL;) {
	if ((*at)->sweep == sweep) {
	    *at = (*at)->nextDone;
	} else {
	    at = &(*at)->nextDone;
	}
    }
    pthread_mutex_unlock(&doneLock);
}

/*
 * Holds the sweep's work or lets it go on: held, no worker starts a
 * frame or a share of one, and those measuring wait between shares.
 */
void
holdSweep(Sweep *sweep, bool hold)
{
    if (sweep->held == hold) {
	return;
    }
    sweep->held = hold;
    poolHoldIdle(hold);
    if (!hold) {
	queueFrames(sweep);
    }
}

/* Ends the sweep's work (waiting for frames being measured) and frees it. */
void
deleteSweep(Sweep *sweep)
{
    __atomic_store_n(&sweep->ending, true, __ATOMIC_RELAXED);
    poolCancel(&sweep->batch);
    if (sweep->held) {
	poolHoldIdle(false);
    }
    forgetDoneFrames(sweep);
    for (int k = 0; k < sweep->count; k++) {
	freeSweepFrame(sweep->frames[k]);
    }
    for (int k = 0; k < sweep->keyCount; k++) {
	free(sweep->keys[k]);
    }
    free(sweep->keys);
    free(sweep->frames);
    Tcl_DecrRefCount(sweep->name);
    Tcl_DecrRefCount(sweep->command);
    free(sweep);
}

/* The message of a frame that could not be measured, in interp. */
void
setFrameFailure(Tcl_Interp *interp, const SweepFrame *frame)
{
    const char *name = Tcl_GetString(frame->name);
    if (frame->openStatus != FRAME_OK) {
	FrameDetail detail = FrameDetail();
	detail.errorNumber = frame->openError;
	setFrameError(interp, frame->openStatus, name, detail);
    } else {
	setLoadError(interp, name, frame->failure);
    }
}

void
putWide(Tcl_Obj *dict, const char *key, Tcl_WideInt value)
{
    Tcl_DictObjPut(NULL, dict, Tcl_NewStringObj(key, -1), Tcl_NewWideIntObj(value));
}

/* A header's bytes as characters of the same codes, as a binary channel reads them. */
Tcl_Obj *
byteString(const char *bytes)
{
    Tcl_DString text;
    Tcl_DStringInit(&text);
    for (const unsigned char *c = (const unsigned char *) bytes; *c != '\0'; c++) {
	char pair[2] = {(char) (0xc0 | *c >> 6), (char) (0x80 | (*c & 0x3f))};
	Tcl_DStringAppend(&text, *c < 0x80 ? (const char *) c : pair, *c < 0x80 ? 1 : 2);
    }
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&text), Tcl_DStringLength(&text));
    Tcl_DStringFree(&text);
    return obj;
}

/* The dict of a measured frame's figures and header values. */
Tcl_Obj *
frameFiguresDict(const SweepFrame *frame)
{
    const FrameFigures &figures = frame->figures;
    Tcl_Obj *dict = Tcl_NewDictObj();
    Tcl_DictObjPut(NULL, dict, Tcl_NewStringObj("mean", -1),
	    Tcl_NewDoubleObj(meanIntensity(figures)));
    putWide(dict, "maximum", figures.maximum);
    putWide(dict, "overloads", figures.overloads);
    putWide(dict, "above", figures.above);
    putWide(dict, "pixels", figures.counted);
    putWide(dict, "saturation", frame->saturation);
    putWide(dict, "width", frame->width);
    putWide(dict, "height", frame->height);
    Tcl_Obj *values = Tcl_NewListObj(0, NULL);
    for (size_t at = 0; at < frame->valuesLength; at += strlen(frame->values + at) + 1) {
	Tcl_ListObjAppendElement(NULL, values, byteString(frame->values + at));
    }
    if (frame->hasOmega) {
	Tcl_ListObjAppendElement(NULL, values, Tcl_NewStringObj("Omega", -1));
	Tcl_ListObjAppendElement(NULL, values, Tcl_ObjPrintf("%.4f", frame->omega));
	Tcl_ListObjAppendElement(NULL, values, Tcl_NewStringObj("Omega_increment", -1));
	Tcl_ListObjAppendElement(NULL, values, Tcl_ObjPrintf("%.4f", frame->omegaStep));
    }
    Tcl_DictObjPut(NULL, dict, Tcl_NewStringObj("header", -1), values);
    Tcl_DictObjPut(NULL, dict, Tcl_NewStringObj("format", -1),
	    Tcl_NewStringObj(frame->format != NULL ? frame->format : "", -1));
    const FrameGeometry &g = frame->geometry;
    Tcl_Obj *geometry = Tcl_NewDictObj();
    const char *names[] = {"distance", "wavelength", "beamColumn", "beamRow"};
    const double numbers[] = {g.distance, g.wavelength, g.beamColumn, g.beamRow};
    for (int k = 0; k < 4; k++) {
	Tcl_DictObjPut(NULL, geometry, Tcl_NewStringObj(names[k], -1), std::isnan(numbers[k])
		? Tcl_NewObj() : Tcl_ObjPrintf("%.6g", numbers[k]));
    }
    Tcl_DictObjPut(NULL, dict, Tcl_NewStringObj("geometry", -1), geometry);
    return dict;
}

/* Calls the sweep's command for a frame done: index ok figures, or index error message. */
void
deliverFrame(SweepFrame *frame)
{
    Sweep *sweep = frame->sweep;
    Tcl_Interp *interp = sweep->state->interp;
    sweep->delivered++;
    if (frame->chunkRead) {
	sweep->openInFlight--;
    }
    closeSource(&frame->source);
    Tcl_Obj *outcome;
    const char *word;
    if (frame->loaded) {
	word = "ok";
	outcome = frameFiguresDict(frame);
    } else if (frame->openFailure != NULL) {
	word = "error";
	outcome = frame->openFailure;
    } else {
	word = "error";
	setFrameFailure(interp, frame);
	outcome = Tcl_GetObjResult(interp);
    }
    Tcl_Obj *command = Tcl_DuplicateObj(sweep->command);
    Tcl_IncrRefCount(command);
    Tcl_Obj *words[3] = {Tcl_NewIntObj(frame->index), Tcl_NewStringObj(word, -1),
	    outcome};
    Tcl_ListObjReplace(NULL, command, INT_MAX, 0, 3, words);
    /* The frame is done with: the command may end the sweep. */
    free(frame->values);
    frame->values = NULL;
    frame->valuesLength = 0;
    queueFrames(sweep);
    if (sweep->delivered == sweep->count) {
	trimArenas();
    }
    if (Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL) != TCL_OK) {
	Tcl_BackgroundError(interp);
    }
    Tcl_DecrRefCount(command);
    Tcl_ResetResult(interp);
}

/* Takes the oldest frame off the list of those done; NULL when none is. */
SweepFrame *
takeOldestDone(int *leftPtr)
{
    pthread_mutex_lock(&doneLock);
    SweepFrame **oldest = NULL;
    int count = 0;
    for (SweepFrame **at = &doneFrames; *at != NULL; at = &(*at)->nextDone) {
	oldest = at;
	count++;
    }
    SweepFrame *frame = oldest != NULL ? *oldest : NULL;
    if (frame != NULL) {
	*oldest = NULL;
    }
    pthread_mutex_unlock(&doneLock);
    *leftPtr = std::max(0, count - 1);
    return frame;
}

/*
 * The pipe is readable: frames are done. Those done by now are
 * delivered, one at a time off the list (a command called here may end
 * any sweep, which takes its frames off it); those done meanwhile (the
 * next frame, run here without threads) wait for the next turn of the
 * event loop.
 */
void
framesDone(ClientData, int)
{
    char bytes[64];
    while (read(wakePipe[0], bytes, sizeof(bytes)) > 0) {
    }
    int left;
    SweepFrame *frame = takeOldestDone(&left);
    for (int due = left; frame != NULL; due--) {
	Tcl_Interp *interp = frame->sweep->state->interp;
	Tcl_Preserve(interp);
	deliverFrame(frame);
	Tcl_Release(interp);
	if (due == 0) {
	    break;
	}
	frame = takeOldestDone(&left);
    }
}

/* The pipe done frames wake the event loop through, made once. */
bool
watchSweeps()
{
    if (wakePipe[0] >= 0) {
	return true;
    }
    if (pipe(wakePipe) != 0) {
	return false;
    }
    for (int end : wakePipe) {
	fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
	fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    Tcl_CreateFileHandler(wakePipe[0], TCL_READABLE, framesDone, NULL);
    return true;
}

void
deleteState(ClientData clientData, Tcl_Interp *)
{
    SweepState *state = (SweepState *) clientData;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&state->sweeps, &search);
	    entry != NULL; entry = Tcl_NextHashEntry(&search)) {
	deleteSweep((Sweep *) Tcl_GetHashValue(entry));
    }
    Tcl_DeleteHashTable(&state->sweeps);
    free(state);
}

int
sweepError(Tcl_Interp *interp, const char *code, Tcl_Obj *message)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "SWEEP", code, (char *) NULL);
    return TCL_ERROR;
}

/* The sweep called name; NULL with an error when there is none. */
Sweep *
findSweep(Tcl_Interp *interp, SweepState *state, Tcl_Obj *name)
{
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&state->sweeps, Tcl_GetString(name));
    if (entry == NULL) {
	sweepError(interp, "NO_SWEEP", Tcl_ObjPrintf("no sweep \"%s\"",
		Tcl_GetString(name)));
	return NULL;
    }
    return (Sweep *) Tcl_GetHashValue(entry);
}

/* sweep start name threshold keys command */
int
startCommand(Tcl_Interp *interp, SweepState *state, Tcl_Obj *const objv[])
{
    Tcl_WideInt threshold;
    int keyCount;
    Tcl_Obj **keys;
    if (Tcl_GetWideIntFromObj(interp, objv[1], &threshold) != TCL_OK
	    || Tcl_ListObjGetElements(interp, objv[2], &keyCount, &keys) != TCL_OK) {
	return TCL_ERROR;
    }
    if (threshold < 0 || threshold > UINT32_MAX) {
	return sweepError(interp, "ARGUMENT", Tcl_ObjPrintf(
		"threshold must be 0 to %u, not %s", UINT32_MAX,
		Tcl_GetString(objv[1])));
    }
    if (!watchSweeps()) {
	return sweepError(interp, "PIPE", Tcl_ObjPrintf(
		"couldn't make the sweep's pipe: %s", Tcl_PosixError(interp)));
    }
    Sweep *sweep = (Sweep *) calloc(1, sizeof(Sweep));
    char **keyCopies = (char **) calloc((size_t) std::max(keyCount, 1), sizeof(char *));
    if (sweep == NULL || keyCopies == NULL) {
	free(sweep);
	free(keyCopies);
	return sweepError(interp, "NO_MEMORY", Tcl_NewStringObj(
		"not enough memory for a sweep", -1));
    }
    sweep->keys = keyCopies;
    for (int k = 0; k < keyCount; k++) {
	sweep->keys[k] = strdup(Tcl_GetString(keys[k]));
    }
    sweep->keyCount = keyCount;
    sweep->state = state;
    sweep->threshold = (uint32_t) threshold;
    sweep->name = objv[0];
    sweep->command = objv[3];
    Tcl_IncrRefCount(sweep->name);
    Tcl_IncrRefCount(sweep->command);
    poolInitBatch(&sweep->batch, true);
    sweep->batch.idle = true;
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&state->sweeps,
	    Tcl_GetString(objv[0]), &isNew);
    if (!isNew) {
	deleteSweep((Sweep *) Tcl_GetHashValue(entry));
    }
    Tcl_SetHashValue(entry, sweep);
    return TCL_OK;
}

/* sweep add name path ?path ...?: the index of the first, in order added */
int
addCommand(Tcl_Interp *interp, Sweep *sweep, int objc, Tcl_Obj *const objv[])
{
    /* Each path's frame in its file: -frames, for frames opened here. */
    Tcl_Obj **frameNumbers = NULL;
    if (objc >= 2 && strcmp(Tcl_GetString(objv[0]), "-frames") == 0) {
	int listed;
	if (Tcl_ListObjGetElements(interp, objv[1], &listed, &frameNumbers) != TCL_OK) {
	    return TCL_ERROR;
	}
	objc -= 2;
	objv += 2;
	if (listed != objc) {
	    return sweepError(interp, "ARGUMENT", Tcl_ObjPrintf(
		    "-frames must give a frame for each of the %d paths, not %d",
		    objc, listed));
	}
	for (int k = 0; k < objc; k++) {
	    int number;
	    if (Tcl_GetIntFromObj(interp, frameNumbers[k], &number) != TCL_OK) {
		return TCL_ERROR;
	    }
	    if (number < 0) {
		return sweepError(interp, "ARGUMENT", Tcl_ObjPrintf(
			"frame must be 0 or more, not %d", number));
	    }
	}
    }
    if (sweep->count + objc > sweep->room) {
	int room = std::max(64, 2 * (sweep->count + objc));
	SweepFrame **frames = (SweepFrame **) realloc(sweep->frames,
		(size_t) room * sizeof(SweepFrame *));
	if (frames == NULL) {
	    return sweepError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		    "not enough memory for a sweep of %d frames", sweep->count + objc));
	}
	sweep->frames = frames;
	sweep->room = room;
    }
    int first = sweep->count;
    for (int k = 0; k < objc; k++) {
	const char *native = pathArgument(interp, objv[k]);
	if (native == NULL) {
	    /* The frames before it stay added. */
	    queueFrames(sweep);
	    return TCL_ERROR;
	}
	SweepFrame *frame = (SweepFrame *) calloc(1, sizeof(SweepFrame));
	char *path = strdup(native);
	if (frame == NULL || path == NULL) {
	    free(frame);
	    free(path);
	    queueFrames(sweep);
	    return sweepError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		    "not enough memory for a sweep of %d frames", sweep->count + 1));
	}
	frame->sweep = sweep;
	frame->index = sweep->count;
	frame->path = path;
	frame->name = objv[k];
	Tcl_IncrRefCount(frame->name);
	if (frameNumbers != NULL) {
	    Tcl_GetIntFromObj(NULL, frameNumbers[k], &frame->frameInFile);
	    frame->openHere = true;
	}
	sweep->frames[sweep->count++] = frame;
    }
    queueFrames(sweep);
    Tcl_SetObjResult(interp, Tcl_NewIntObj(first));
    return TCL_OK;
}

/*
 * ::frameview::sweep subcommand name ?arg ...?
 *
 *	See createSweepCommands.
 */
int
sweepCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {"start", "add", "pending",
	    "cancel", "exists", "hold", "release", "held", NULL};
    enum { START, ADD, PENDING, CANCEL, EXISTS, HOLD, RELEASE, HELD };
    int index;
    if (objc < 3) {
	Tcl_WrongNumArgs(interp, 1, objv, "subcommand name ?arg ...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "subcommand", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }
    SweepState *state = (SweepState *) Tcl_GetAssocData(interp, STATE_KEY, NULL);
    if (index == START) {
	if (objc != 6) {
	    Tcl_WrongNumArgs(interp, 1, objv, "start name threshold keys command");
	    return TCL_ERROR;
	}
	return startCommand(interp, state, objv + 2);
    }
    if (index == ADD ? objc < 3 : objc != 3) {
	Tcl_Obj *words = Tcl_ObjPrintf(index == ADD ? "add name ?-frames list? ?path ...?"
		: "%s name", subcommands[index]);
	Tcl_WrongNumArgs(interp, 1, objv, Tcl_GetString(words));
	Tcl_DecrRefCount(words);
	return TCL_ERROR;
    }
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&state->sweeps, Tcl_GetString(objv[2]));
    if (index == EXISTS) {
	Tcl_SetObjResult(interp, Tcl_NewBooleanObj(entry != NULL));
	return TCL_OK;
    }
    if (index == CANCEL) {
	if (entry != NULL) {
	    Sweep *sweep = (Sweep *) Tcl_GetHashValue(entry);
	    Tcl_DeleteHashEntry(entry);
	    deleteSweep(sweep);
	}
	return TCL_OK;
    }
    Sweep *sweep = findSweep(interp, state, objv[2]);
    if (sweep == NULL) {
	return TCL_ERROR;
    }
    if (index == ADD) {
	return addCommand(interp, sweep, objc - 3, objv + 3);
    }
    if (index == HOLD || index == RELEASE) {
	holdSweep(sweep, index == HOLD);
	return TCL_OK;
    }
    if (index == HELD) {
	Tcl_SetObjResult(interp, Tcl_NewBooleanObj(sweep->held));
	return TCL_OK;
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(sweep->count - sweep->delivered));
    return TCL_OK;
}

} // namespace

/*
 * createSweepCommands --
 *
 *	Adds ::frameview::sweep to interp:
 *
 *	sweep start name threshold keys command: a new sweep called name
 *	    (one of that name is ended first), counting the pixels above
 *	    threshold and keeping the values of the header keys listed.
 *	sweep add name ?-frames list? path ?path ...?: frames to measure, in
 *	    order, from index count-so-far on (returned); with -frames, frame
 *	    N (from 0) of each path, opened on this thread (an Eiger
 *	    master's chunk is read here, a frame or two ahead of the
 *	    workers, never while held). As each is done, from the
 *	    event loop, command is called with its index and "ok" and a
 *	    dict of mean, maximum, overloads, above, pixels, saturation,
 *	    width, height, format, geometry (distance, wavelength,
 *	    beamColumn, beamRow; "" where unknown) and header (the keys'
 *	    values as a key value list: ADSC's KEY=VALUE and CBF's "# Key
 *	    value" lines, and an Eiger master's Omega and Omega_increment
 *	    of the frame), or "error" and the message naming the file.
 *	sweep pending name: the frames added and not delivered yet.
 *	sweep hold name, sweep release name: no frame or share of one is
 *	    started while held (the user is stepping: the frame on screen
 *	    goes first); frames being measured wait between shares.
 *	sweep held name: whether it is held.
 *	sweep cancel name: ends it; its command is not called again.
 *	sweep exists name.
 */

void
createSweepCommands(Tcl_Interp *interp)
{
    SweepState *state = (SweepState *) calloc(1, sizeof(SweepState));
    state->interp = interp;
    Tcl_InitHashTable(&state->sweeps, TCL_STRING_KEYS);
    Tcl_SetAssocData(interp, STATE_KEY, deleteState, state);
    Tcl_CreateObjCommand(interp, "::frameview::sweep", sweepCommand, NULL, NULL);
}
