/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * storeCommands.cpp --
 *
 *	The frame store's commands: frames kept in memory under keys of the
 *	viewer's choosing (the frame on screen, the one read ahead), loaded
 *	in the foreground or read ahead in the background, their header,
 *	histogram and automatic window, the raw intensities of the read-out
 *	and the profile, their overloads, and stacks. A background load ends
 *	in the interpreter's event loop: the pool writes a byte to a pipe
 *	whose file handler delivers it, so nothing polls. The pool's threads
 *	end from an exit handler. No Tk here.
 */

#include "storeCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "eigerSource.h"
#include "headerLines.h"
#include "layoutInfo.h"
#include "storeLoads.h"

namespace {

enum { OVERLOAD_PLACES = 100000 };	/* overloaded pixels listed at most */

/* What a key holds: a frame, what its last load said, a load under way. */
struct Slot {
    struct StoreState *state;
    StoredFrame *frame;
    Tcl_Obj *path;			/* of the frame, or of the stack's first */
    Tcl_Obj *signature;			/* fileIdentityObj's when it was opened */
    Tcl_Obj *lines;			/* made on first use */
    Tcl_Obj *failure, *failureCode;	/* of the last load, when it failed */
    LoadJob *loading;
    Tcl_Obj *loadingPath, *loadingSignature, *callback;
};

struct StoreState {
    Tcl_Interp *interp;
    Tcl_HashTable slots;
    StoreState *next;			/* every interpreter's, in allStates */
};

const char STATE_KEY[] = "frameview::store";
StoreState *allStates = NULL;
int notifyPipe[2] = {-1, -1};

void
setObj(Tcl_Obj **place, Tcl_Obj *value)
{
    if (value != NULL) {
	Tcl_IncrRefCount(value);
    }
    if (*place != NULL) {
	Tcl_DecrRefCount(*place);
    }
    *place = value;
}

int
storeError(Tcl_Interp *interp, const char *code, Tcl_Obj *message)
{
    Tcl_SetObjResult(interp, message);
    Tcl_SetErrorCode(interp, "FRAMEVIEW", "STORE", code, (char *) NULL);
    return TCL_ERROR;
}

/* The slot of key, made when make is set; NULL when there is none. */
Slot *
findSlot(StoreState *state, Tcl_Obj *key, bool make)
{
    int isNew;
    Tcl_HashEntry *entry = make
	    ? Tcl_CreateHashEntry(&state->slots, Tcl_GetString(key), &isNew)
	    : Tcl_FindHashEntry(&state->slots, Tcl_GetString(key));
    if (entry == NULL) {
	return NULL;
    }
    if (make && isNew) {
	Slot *slot = (Slot *) calloc(1, sizeof(Slot));
	slot->state = state;
	Tcl_SetHashValue(entry, slot);
    }
    return (Slot *) Tcl_GetHashValue(entry);
}

void
replaceFrame(Slot *slot, StoredFrame *frame, Tcl_Obj *path, Tcl_Obj *signature)
{
    if (slot->frame != NULL) {
	freeStoredFrame(slot->frame);
    }
    slot->frame = frame;
    setObj(&slot->path, path);
    setObj(&slot->signature, signature);
    setObj(&slot->lines, NULL);
    setObj(&slot->failure, NULL);
    setObj(&slot->failureCode, NULL);
}

void
cancelSlotLoad(Slot *slot)
{
    if (slot->loading != NULL) {
	cancelLoad(slot->loading);
	slot->loading = NULL;
    }
    setObj(&slot->loadingPath, NULL);
    setObj(&slot->loadingSignature, NULL);
    setObj(&slot->callback, NULL);
}

int
getNonNegative(Tcl_Interp *interp, Tcl_Obj *obj, const char *name, int minimum,
    int *valuePtr)
{
    if (Tcl_GetIntFromObj(interp, obj, valuePtr) != TCL_OK) {
	return TCL_ERROR;
    }
    if (*valuePtr < minimum) {
	return storeError(interp, "ARGUMENT", Tcl_ObjPrintf(
		"%s must be %d or more, not %d", name, minimum, *valuePtr));
    }
    return TCL_OK;
}

/* A frame number argument, from 0, into *framePtr; 0 when objPtr is NULL. */
int
getFrameNumber(Tcl_Interp *interp, Tcl_Obj *obj, int *framePtr)
{
    *framePtr = 0;
    return obj == NULL ? TCL_OK : getNonNegative(interp, obj, "frame", 0, framePtr);
}

Tcl_Obj *
histogramList(const StoredFrame *frame)
{
    Tcl_Obj *elements[FRAME_HISTOGRAM_BINS + 2];
    for (int k = 0; k < FRAME_HISTOGRAM_BINS; k++) {
	elements[k] = Tcl_NewIntObj(frame->histogram[k]);
    }
    elements[FRAME_HISTOGRAM_BINS] = Tcl_NewIntObj(0);
    elements[FRAME_HISTOGRAM_BINS + 1] = Tcl_NewIntObj(frame->autoMax);
    return Tcl_NewListObj(FRAME_HISTOGRAM_BINS + 2, elements);
}

/* The header panel's lines of the slot's frame, made once. */
Tcl_Obj *
slotLines(Slot *slot)
{
    if (slot->lines == NULL) {
	HeaderLines lines;
	initHeaderLines(&lines);
	Tcl_DStringInit(&lines.text);
	const HeaderPieces &pieces = slot->frame->header;
	for (size_t at = 0; at < pieces.length; at += strlen(pieces.text + at) + 1) {
	    collectHeaderPiece(&lines, pieces.text + at);
	}
	Tcl_DStringFree(&lines.text);
	Tcl_Obj *none = Tcl_NewObj();
	Tcl_IncrRefCount(none);
	Tcl_Obj *list = headerLinesList(&lines, none);
	setObj(&slot->lines, list);
	Tcl_DecrRefCount(list);
	Tcl_DecrRefCount(none);
    }
    return slot->lines;
}

void
putInt(Tcl_Obj *dict, const char *key, Tcl_WideInt value)
{
    Tcl_DictObjPut(NULL, dict, Tcl_NewStringObj(key, -1), Tcl_NewWideIntObj(value));
}

/* The dict that describes the slot's frame. */
Tcl_Obj *
frameInfo(Slot *slot)
{
    const StoredFrame *frame = slot->frame;
    Tcl_Obj *info = Tcl_NewDictObj();
    Tcl_DictObjPut(NULL, info, Tcl_NewStringObj("path", -1), slot->path);
    Tcl_DictObjPut(NULL, info, Tcl_NewStringObj("signature", -1), slot->signature);
    putLayoutInfo(info, frame->layout);
    Tcl_DictObjPut(NULL, info, Tcl_NewStringObj("format", -1),
	    Tcl_NewStringObj(frame->format, -1));
    putInt(info, "frame", frame->frameIndex);
    putInt(info, "maskedPixels", frame->maskedCount);
    putInt(info, "frameBytes", frame->frameBytes);
    Tcl_DictObjPut(NULL, info, Tcl_NewStringObj("histogram", -1),
	    histogramList(frame));
    Tcl_DictObjPut(NULL, info, Tcl_NewStringObj("lines", -1), slotLines(slot));
    return info;
}

/*
 * Ends the slot's load: the frame replaces the slot's on success; on
 * failure the slot is emptied and keeps the error. Leaves the info or the
 * error in interp.
 */
int
deliverLoad(Tcl_Interp *interp, Slot *slot)
{
    LoadJob *job = slot->loading;
    slot->loading = NULL;
    StoredFrame *frame = NULL;
    LoadFailure failure;
    Tcl_Obj *path = slot->loadingPath, *signature = slot->loadingSignature;
    Tcl_IncrRefCount(path);
    Tcl_IncrRefCount(signature);
    setObj(&slot->loadingPath, NULL);
    setObj(&slot->loadingSignature, NULL);
    int code = TCL_OK;
    if (finishLoad(job, &frame, &failure)) {
	replaceFrame(slot, frame, path, signature);
	Tcl_SetObjResult(interp, frameInfo(slot));
    } else {
	replaceFrame(slot, NULL, path, signature);
	setLoadError(interp, Tcl_GetString(path), failure);
	setObj(&slot->failure, Tcl_GetObjResult(interp));
	setObj(&slot->failureCode, Tcl_GetVar2Ex(interp, "errorCode", NULL,
		TCL_GLOBAL_ONLY));
	code = TCL_ERROR;
    }
    Tcl_DecrRefCount(path);
    Tcl_DecrRefCount(signature);
    return code;
}

/* A slot whose background load has finished; NULL when there is none. */
Slot *
finishedSlot()
{
    for (StoreState *state = allStates; state != NULL; state = state->next) {
	Tcl_HashSearch search;
	for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&state->slots, &search);
		entry != NULL; entry = Tcl_NextHashEntry(&search)) {
	    Slot *slot = (Slot *) Tcl_GetHashValue(entry);
	    if (slot->loading != NULL && poolBatchDone(loadBatch(slot->loading))) {
		return slot;
	    }
	}
    }
    return NULL;
}

/*
 * The pool's pipe is readable: background loads finished; each is
 * delivered. The slots are looked at rather than the batches the pool
 * lists, as a command called here may replace or drop the loads of
 * others.
 */
void
loadsFinished(ClientData, int)
{
    char bytes[64];
    while (read(notifyPipe[0], bytes, sizeof(bytes)) > 0) {
    }
    poolTakeFinished();
    for (Slot *slot = finishedSlot(); slot != NULL; slot = finishedSlot()) {
	Tcl_Interp *interp = slot->state->interp;
	Tcl_Obj *callback = slot->callback;
	slot->callback = NULL;
	Tcl_Preserve(interp);
	int code = deliverLoad(interp, slot);
	if (callback != NULL) {
	    Tcl_Obj *command = Tcl_DuplicateObj(callback);
	    Tcl_IncrRefCount(command);
	    Tcl_Obj *outcome[2] = {Tcl_NewStringObj(code == TCL_OK ? "ok" : "error", -1),
		    Tcl_GetObjResult(interp)};
	    Tcl_ListObjReplace(NULL, command, INT_MAX, 0, 2, outcome);
	    if (Tcl_EvalObjEx(interp, command, TCL_EVAL_GLOBAL) != TCL_OK) {
		Tcl_BackgroundError(interp);
	    }
	    Tcl_DecrRefCount(command);
	    Tcl_DecrRefCount(callback);
	}
	Tcl_ResetResult(interp);
	Tcl_Release(interp);
    }
}

/* The pipe the pool wakes the event loop through, made once. */
void
watchPool()
{
    if (notifyPipe[0] >= 0) {
	return;
    }
    if (pipe(notifyPipe) != 0) {
	return;
    }
    for (int end : notifyPipe) {
	fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
	fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    poolSetNotify(notifyPipe[1]);
    Tcl_CreateFileHandler(notifyPipe[0], TCL_READABLE, loadsFinished, NULL);
}

void
stopPool(ClientData)
{
    poolStop();
    closeEigerSources();
}

void
deleteState(ClientData clientData, Tcl_Interp *)
{
    StoreState *state = (StoreState *) clientData;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *entry = Tcl_FirstHashEntry(&state->slots, &search);
	    entry != NULL; entry = Tcl_NextHashEntry(&search)) {
	Slot *slot = (Slot *) Tcl_GetHashValue(entry);
	cancelSlotLoad(slot);
	replaceFrame(slot, NULL, NULL, NULL);
	free(slot);
    }
    Tcl_DeleteHashTable(&state->slots);
    for (StoreState **at = &allStates; *at != NULL; at = &(*at)->next) {
	if (*at == state) {
	    *at = state->next;
	    break;
	}
    }
    free(state);
}

StoreState *
storeState(Tcl_Interp *interp)
{
    return (StoreState *) Tcl_GetAssocData(interp, STATE_KEY, NULL);
}

/* The slot holding a frame under key; NULL with an error when there is none. */
Slot *
frameSlot(Tcl_Interp *interp, Tcl_Obj *key)
{
    Slot *slot = findSlot(storeState(interp), key, false);
    if (slot != NULL && slot->frame != NULL) {
	return slot;
    }
    if (slot != NULL && slot->failure != NULL) {
	Tcl_SetObjResult(interp, slot->failure);
	Tcl_SetObjErrorCode(interp, slot->failureCode);
	return NULL;
    }
    storeError(interp, "NO_FRAME", Tcl_ObjPrintf(
	    "no frame \"%s\" in the store", Tcl_GetString(key)));
    return NULL;
}

/* store load key path ?frame? */
int
loadCommand(Tcl_Interp *interp, Slot *slot, Tcl_Obj *path, int frameNumber)
{
    Tcl_Obj *signature;
    cancelSlotLoad(slot);
    StoredFrame *frame = loadStoredFrame(interp, path, frameNumber, &signature);
    if (frame == NULL) {
	return TCL_ERROR;
    }
    replaceFrame(slot, frame, path, signature);
    Tcl_SetObjResult(interp, frameInfo(slot));
    return TCL_OK;
}

/* store readAhead key path ?command? ?frame? */
int
readAheadCommand(Tcl_Interp *interp, Slot *slot, Tcl_Obj *path, Tcl_Obj *callback,
    int frame)
{
    Tcl_Obj *signature;
    cancelSlotLoad(slot);
    LoadJob *job = openLoad(interp, path, frame, &signature);
    if (job == NULL) {
	return TCL_ERROR;
    }
    watchPool();
    slot->loading = job;
    setObj(&slot->loadingPath, path);
    setObj(&slot->loadingSignature, signature);
    setObj(&slot->callback, callback != NULL && Tcl_GetCharLength(callback) > 0
	    ? callback : NULL);
    loadBatch(job)->owner = slot;
    startLoad(job, true);
    return TCL_OK;
}

/* store wait key */
int
waitCommand(Tcl_Interp *interp, Slot *slot, Tcl_Obj *key)
{
    if (slot->loading != NULL) {
	poolWait(loadBatch(slot->loading));
	setObj(&slot->callback, NULL);
	return deliverLoad(interp, slot);
    }
    if (frameSlot(interp, key) == NULL) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, frameInfo(slot));
    return TCL_OK;
}

/* A run of intensities asked for lies outside the frame. */
int
outsideFrame(Tcl_Interp *interp, Slot *slot, int column, int row)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf(
	    "frame file \"%s\" ends before column %d, row %d",
	    Tcl_GetString(slot->path), column, row));
    Tcl_SetErrorCode(interp, "FRAMEREAD", "TRUNCATED", (char *) NULL);
    return TCL_ERROR;
}

/*
 * A pixel as the read-out and the profile take it: its true count, or
 * for a masked pixel the list {masked REASON} (gap, dead, hot, noisy,
 * bad).
 */
Tcl_Obj *
pixelValueObj(const StoredFrame *frame, int64_t index)
{
    uint8_t reason = storedMask(frame, index);
    if (reason != MASK_NONE) {
	Tcl_Obj *words[2] = {Tcl_NewStringObj("masked", -1),
		Tcl_NewStringObj(maskReasonName(reason), -1)};
	return Tcl_NewListObj(2, words);
    }
    return Tcl_NewWideIntObj(storedCount(frame, index));
}

/*
 * Appends count intensities from column, row on, stored one after
 * another as the file has them (a run past the row's end goes on into
 * the next row), to list.
 */
int
appendStoredRun(Tcl_Interp *interp, Slot *slot, int column, int row,
    int count, Tcl_Obj *list)
{
    const StoredFrame *frame = slot->frame;
    int64_t first = (int64_t) row * frame->width + column;
    if (column < 0 || row < 0 || count < 0
	    || first + count > framePixelCount(frame)) {
	return outsideFrame(interp, slot, column, row);
    }
    for (int k = 0; k < count; k++) {
	Tcl_ListObjAppendElement(NULL, list, pixelValueObj(frame, first + k));
    }
    return TCL_OK;
}


/* store intensities key column row count ?rows? */
int
intensitiesCommand(Tcl_Interp *interp, Slot *slot, int objc, Tcl_Obj *const objv[])
{
    static const char *const names[] = {"column", "row", "count", "rows"};
    static const int minimums[] = {0, 0, 0, 1};
    int values[4] = {0, 0, 0, 1};
    for (int k = 0; k < objc; k++) {
	if (getNonNegative(interp, objv[k], names[k], minimums[k], &values[k]) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
    Tcl_Obj *list = Tcl_NewListObj(0, NULL);
    for (int r = 0; r < values[3]; r++) {
	if (appendStoredRun(interp, slot, values[0], values[1] + r, values[2],
		list) != TCL_OK) {
	    Tcl_DecrRefCount(list);
	    return TCL_ERROR;
	}
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/* store pixels key pixels */
int
pixelsCommand(Tcl_Interp *interp, Slot *slot, Tcl_Obj *pixelList)
{
    int count;
    Tcl_Obj **pixels;
    if (Tcl_ListObjGetElements(interp, pixelList, &count, &pixels) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_Obj *list = Tcl_NewListObj(0, NULL);
    for (int k = 0; k < count; k++) {
	Tcl_Obj **pair;
	int length, column, row;
	if (Tcl_ListObjGetElements(NULL, pixels[k], &length, &pair) != TCL_OK
		|| length != 2
		|| Tcl_GetIntFromObj(NULL, pair[0], &column) != TCL_OK
		|| Tcl_GetIntFromObj(NULL, pair[1], &row) != TCL_OK) {
	    Tcl_DecrRefCount(list);
	    return storeError(interp, "ARGUMENT", Tcl_ObjPrintf(
		    "a pixel must be a column and a row, not \"%s\"",
		    Tcl_GetString(pixels[k])));
	}
	if (appendStoredRun(interp, slot, column, row, 1, list) != TCL_OK) {
	    Tcl_DecrRefCount(list);
	    return TCL_ERROR;
	}
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/* store overloads key: {count places}, as findOverloads gives them. */
int
overloadsCommand(Tcl_Interp *interp, Slot *slot)
{
    Tcl_Obj *places = Tcl_NewByteArrayObj(NULL, 0);
    uint32_t *room = (uint32_t *) Tcl_SetByteArrayLength(places,
	    (int) (2 * sizeof(uint32_t) * OVERLOAD_PLACES));
    int64_t placed;
    int64_t count = countOverloads(slot->frame, room, OVERLOAD_PLACES, &placed);
    Tcl_SetByteArrayLength(places, (int) (2 * sizeof(uint32_t) * placed));
    Tcl_Obj *result[2] = {Tcl_NewWideIntObj(count), places};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, result));
    return TCL_OK;
}

/* The stack's failure: a member of another size than the first. */
int
sizeError(Tcl_Interp *interp, Tcl_Obj *member, int width, int height,
    Tcl_Obj *first, int firstWidth, int firstHeight)
{
    return storeError(interp, "SIZE", Tcl_ObjPrintf(
	    "can't stack frame file \"%s\": it is %d x %d pixels,"
	    " \"%s\" is %d x %d", Tcl_GetString(member), width, height,
	    Tcl_GetString(first), firstWidth, firstHeight));
}

/*
 * The stack of 32-bit frames (CBF, Eiger): each member loaded as a frame
 * is, folded in and freed, so that at most two are in memory; into the
 * slot. frames gives each member's frame in its file.
 */
int
stackWideFrames(Tcl_Interp *interp, Slot *slot, StackMode mode, int count,
    Tcl_Obj *const paths[], const int *frames)
{
    StoredFrame *stack = NULL;
    Tcl_Obj *signature = NULL;
    for (int i = 0; i < count; i++) {
	Tcl_Obj *memberSignature;
	StoredFrame *member = loadStoredFrame(interp, paths[i], frames[i], &memberSignature);
	if (member == NULL) {
	    break;
	}
	if (i == 0) {
	    signature = memberSignature;
	    Tcl_IncrRefCount(signature);
	    stack = startWideStack(member);
	    if (stack == NULL) {
		freeStoredFrame(member);
		storeError(interp, "NO_MEMORY", Tcl_ObjPrintf(
			"not enough memory to stack \"%s\"", Tcl_GetString(paths[0])));
		break;
	    }
	    stack->frameIndex = member->frameIndex;
	} else {
	    Tcl_DecrRefCount(memberSignature);
	}
	bool folded = foldIntoStack(stack, member, mode);
	if (!folded) {
	    sizeError(interp, paths[i], member->width, member->height, paths[0],
		    stack->width, stack->height);
	}
	freeStoredFrame(member);
	if (!folded) {
	    break;
	}
	if (i == count - 1) {
	    finishWideStack(stack);
	    replaceFrame(slot, stack, paths[0], signature);
	    Tcl_DecrRefCount(signature);
	    Tcl_SetObjResult(interp, frameInfo(slot));
	    return TCL_OK;
	}
    }
    if (stack != NULL) {
	freeStoredFrame(stack);
    }
    if (signature != NULL) {
	Tcl_DecrRefCount(signature);
    }
    return TCL_ERROR;
}

/* store stack key mode ?-frames list? path ?path ...? */
int
stackCommand(Tcl_Interp *interp, Slot *slot, int objc, Tcl_Obj *const objv[])
{
    static const char *const modes[] = {"sum", "max", NULL};
    int mode;
    if (Tcl_GetIndexFromObj(interp, objv[0], modes, "mode", 0, &mode) != TCL_OK) {
	return TCL_ERROR;
    }
    StackMode stackMode = mode == 1 ? STACK_MAXIMUM : STACK_SUM;
    objc--;
    objv++;
    /* Each member's frame in its file: -frames, or 0 for every one. */
    Tcl_Obj *frameList = NULL;
    if (objc >= 3 && strcmp(Tcl_GetString(objv[0]), "-frames") == 0) {
	frameList = objv[1];
	objc -= 2;
	objv += 2;
    }
    int count = objc;
    int *frames = (int *) calloc((size_t) std::max(count, 1), sizeof(int));
    StackMember *members = (StackMember *) calloc((size_t) std::max(count, 1),
	    sizeof(StackMember));
    if (members == NULL || frames == NULL) {
	free(frames);
	free(members);
	return storeError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		"not enough memory to stack %d frames", count));
    }
    int code = TCL_OK;
    if (frameList != NULL) {
	int listed;
	Tcl_Obj **numbers;
	code = Tcl_ListObjGetElements(interp, frameList, &listed, &numbers);
	if (code == TCL_OK && listed != count) {
	    code = storeError(interp, "ARGUMENT", Tcl_ObjPrintf(
		    "-frames must give a frame for each of the %d paths, not %d",
		    count, listed));
	}
	for (int i = 0; code == TCL_OK && i < count; i++) {
	    code = getFrameNumber(interp, numbers[i], &frames[i]);
	}
    }
    if (code != TCL_OK) {
	free(frames);
	free(members);
	return TCL_ERROR;
    }
    cancelSlotLoad(slot);
    Tcl_Obj *signature = NULL;
    int opened = 0;
    bool wide = false;
    for (; opened < count && code == TCL_OK; opened++) {
	Tcl_Obj *memberSignature;
	code = openSource(interp, objv[opened], frames[opened],
		&members[opened].source, &memberSignature);
	if (code == TCL_OK && members[opened].source.decoder != NULL) {
	    /* An Eiger member: the whole stack is of 32-bit frames. */
	    Tcl_DecrRefCount(memberSignature);
	    wide = true;
	    opened++;
	    break;
	}
	if (code == TCL_OK && opened == 0) {
	    signature = memberSignature;
	    Tcl_IncrRefCount(signature);
	} else if (code == TCL_OK) {
	    Tcl_DecrRefCount(memberSignature);
	}
    }
    if (code != TCL_OK) {
	opened--;
    }
    StoredFrame *frame = NULL;
    if (code == TCL_OK && !wide) {
	int failed = stackFrames(members, count, stackMode, &frame);
	if (failed == count) {
	    code = storeError(interp, "NO_MEMORY", Tcl_ObjPrintf(
		    "not enough memory to stack \"%s\"", Tcl_GetString(objv[0])));
	} else if (failed >= 0 && members[failed].decoded) {
	    wide = true;
	} else if (failed >= 0 && members[failed].sizeDiffers) {
	    code = sizeError(interp, objv[failed], members[failed].width,
		    members[failed].height, objv[0], members[0].width,
		    members[0].height);
	} else if (failed >= 0) {
	    setLoadError(interp, Tcl_GetString(objv[failed]),
		    members[failed].failure);
	    code = TCL_ERROR;
	}
    }
    for (int i = 0; i < opened; i++) {
	closeSource(&members[i].source);
    }
    free(members);
    if (code == TCL_OK && wide) {
	code = stackWideFrames(interp, slot, stackMode, count, objv, frames);
    } else if (code == TCL_OK) {
	replaceFrame(slot, frame, objv[0], signature);
	Tcl_SetObjResult(interp, frameInfo(slot));
    }
    free(frames);
    if (signature != NULL) {
	Tcl_DecrRefCount(signature);
    }
    return code;
}

/*
 * ::frameview::store subcommand key ?arg ...?
 *
 *	The frame store; see createStoreCommands.
 */
int
storeCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {"load", "readAhead", "wait",
	    "pending", "info", "exists", "move", "drop", "intensities",
	    "pixels", "overloads", "stack", NULL};
    enum { LOAD, READ_AHEAD, WAIT, PENDING, INFO, EXISTS, MOVE, DROP,
	    INTENSITIES, PIXELS, OVERLOADS, STACK };
    /* Arguments after the key: fewest and most (-1: any). */
    static const int fewest[] = {1, 1, 0, 0, 0, 0, 1, 0, 3, 1, 0, 2};
    static const int most[] = {2, 3, 0, 0, 0, 0, 1, 0, 4, 1, 0, -1};
    static const char *const usage[] = {"path ?frame?", "path ?command? ?frame?",
	    "", "", "", "", "to", "", "column row count ?rows?", "pixels", "",
	    "mode ?-frames list? path ?path ...?"};
    int index;
    if (objc < 3) {
	Tcl_WrongNumArgs(interp, 1, objv, "subcommand key ?arg ...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "subcommand", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }
    int extra = objc - 3;
    if (extra < fewest[index] || (most[index] >= 0 && extra > most[index])) {
	Tcl_Obj *words = Tcl_ObjPrintf("%s key%s%s", subcommands[index],
		usage[index][0] != '\0' ? " " : "", usage[index]);
	Tcl_WrongNumArgs(interp, 1, objv, Tcl_GetString(words));
	Tcl_DecrRefCount(words);
	return TCL_ERROR;
    }
    StoreState *state = storeState(interp);
    Tcl_Obj *key = objv[2];
    Tcl_Obj *const *rest = objv + 3;
    Slot *slot;
    int frame;
    switch (index) {
    case LOAD:
	if (getFrameNumber(interp, extra > 1 ? rest[1] : NULL, &frame) != TCL_OK) {
	    return TCL_ERROR;
	}
	return loadCommand(interp, findSlot(state, key, true), rest[0], frame);
    case READ_AHEAD:
	if (getFrameNumber(interp, extra > 2 ? rest[2] : NULL, &frame) != TCL_OK) {
	    return TCL_ERROR;
	}
	return readAheadCommand(interp, findSlot(state, key, true), rest[0],
		extra > 1 ? rest[1] : NULL, frame);
    case WAIT:
	slot = findSlot(state, key, false);
	if (slot == NULL) {
	    return frameSlot(interp, key) == NULL ? TCL_ERROR : TCL_OK;
	}
	return waitCommand(interp, slot, key);
    case PENDING:
	slot = findSlot(state, key, false);
	Tcl_SetObjResult(interp, slot != NULL && slot->loadingPath != NULL
		? slot->loadingPath : Tcl_NewObj());
	return TCL_OK;
    case EXISTS:
	slot = findSlot(state, key, false);
	Tcl_SetObjResult(interp, Tcl_NewBooleanObj(slot != NULL && slot->frame != NULL));
	return TCL_OK;
    case DROP:
	slot = findSlot(state, key, false);
	if (slot != NULL) {
	    cancelSlotLoad(slot);
	    replaceFrame(slot, NULL, NULL, NULL);
	}
	return TCL_OK;
    case STACK:
	return stackCommand(interp, findSlot(state, key, true), extra, rest);
    }
    slot = frameSlot(interp, key);
    if (slot == NULL) {
	return TCL_ERROR;
    }
    switch (index) {
    case INFO:
	Tcl_SetObjResult(interp, frameInfo(slot));
	return TCL_OK;
    case MOVE: {
	Slot *to = findSlot(state, rest[0], true);
	if (to != slot) {
	    cancelSlotLoad(to);
	    replaceFrame(to, slot->frame, slot->path, slot->signature);
	    setObj(&to->lines, slot->lines);
	    slot->frame = NULL;
	    replaceFrame(slot, NULL, NULL, NULL);
	}
	return TCL_OK;
    }
    case INTENSITIES:
	return intensitiesCommand(interp, slot, extra, rest);
    case PIXELS:
	return pixelsCommand(interp, slot, rest[0]);
    case OVERLOADS:
	return overloadsCommand(interp, slot);
    }
    return TCL_OK;
}

/*
 * ::frameview::framesInFile path
 *
 *	{ready frames}: how many of the file's frames can be read now, from
 *	the first, and how many it holds. An Eiger master's data files are
 *	looked at (those not there yet, or not whole, are not ready); a file
 *	of another format holds one frame, ready once it can be opened.
 */
int
framesInFileCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "path");
	return TCL_ERROR;
    }
    const char *name;
    struct stat info;
    FILE *file;
    if (openFrameArgument(interp, objv[1], &name, &file, &info) != TCL_OK) {
	return TCL_ERROR;
    }
    bool hdf5 = compressionOfName(name) == COMPRESSION_NONE && startsAsHdf5(file);
    fclose(file);
    int ready = 1, frames = 1;
    LoadFailure failure = LoadFailure();
    if (hdf5 && !eigerFrameCounts(name, &ready, &frames, &failure)) {
	setLoadError(interp, name, failure);
	return TCL_ERROR;
    }
    Tcl_Obj *counts[2] = {Tcl_NewIntObj(ready), Tcl_NewIntObj(frames)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, counts));
    return TCL_OK;
}

/*
 * ::frameview::workers ?count?
 *
 *	The workers that share each pass (this thread among them): as many
 *	as the process may run at once unless set. Returns the count.
 */
int
workersCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "?count?");
	return TCL_ERROR;
    }
    if (objc == 2) {
	int count;
	if (getNonNegative(interp, objv[1], "count", 1, &count) != TCL_OK) {
	    return TCL_ERROR;
	}
	poolSetWorkers(count);
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(poolWorkers()));
    return TCL_OK;
}

} // namespace

/* The frame kept under key; NULL with an error in interp. */
StoredFrame *
findStoredFrame(Tcl_Interp *interp, Tcl_Obj *key)
{
    Slot *slot = frameSlot(interp, key);
    return slot != NULL ? slot->frame : NULL;
}

/*
 * createStoreCommands --
 *
 *	Adds ::frameview::store and ::frameview::workers to interp, with the
 *	interpreter's store, and makes exit end the pool's threads first.
 *
 *	store load key path ?frame?: loads the frame file (ADSC or CBF,
 *	    plain, .gz, .bz2 or .xz; or frame N, from 0, of an Eiger master
 *	    or NeXus file) into key; the result is its info. On failure,
 *	    frameRead's message (or the archive's, or the reader's naming
 *	    the file and the HDF5 object) and key keeps what it had.
 *	store readAhead key path ?command? ?frame?: the same in the
 *	    background; once done, command (none when "") is called with
 *	    "ok" and the info or "error" and the message appended.
 *	store wait key: the background load of key finished now (its
 *	    command is not called), or the info of key.
 *	store pending key: the path being read ahead into key, or "".
 *	store info key: a dict of path, signature {size mtime}, the
 *	    layout's fields (putLayoutInfo's: width, height, headerBytes,
 *	    bigEndian, pixelType, pixelOffset, saturation, masked, frames,
 *	    geometry, geometryProblem), format (the table's name), frame
 *	    (which of the file's frames, from 0), maskedPixels, frameBytes,
 *	    histogram (frameRead's result for the window 0 0, masked pixels
 *	    not counted) and lines.
 *	store exists key, store move key to, store drop key.
 *	store intensities key column row count ?rows?, store pixels key
 *	    pixels: raw intensities, as readIntensities and readPixels; the
 *	    true 32-bit counts of frames that have them, and {masked
 *	    REASON} for a masked pixel.
 *	store overloads key: {count places}, as findOverloads.
 *	store stack key mode ?-frames list? path ?path ...?: the sum or
 *	    maximum of the frames (-frames: each path's frame), as
 *	    stackFrames makes it for 16-bit frames, or of 32-bit counts
 *	    (uint32, masked where any member is) for the other formats.
 *
 *	::frameview::framesInFile path gives {ready frames} of a file.
 */

void
createStoreCommands(Tcl_Interp *interp)
{
    static bool exitHandled = false;
    if (!exitHandled) {
	Tcl_CreateExitHandler(stopPool, NULL);
	exitHandled = true;
    }
    StoreState *state = (StoreState *) calloc(1, sizeof(StoreState));
    state->interp = interp;
    Tcl_InitHashTable(&state->slots, TCL_STRING_KEYS);
    state->next = allStates;
    allStates = state;
    Tcl_SetAssocData(interp, STATE_KEY, deleteState, state);
    Tcl_CreateObjCommand(interp, "::frameview::store", storeCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::workers", workersCommand, NULL, NULL);
    Tcl_CreateObjCommand(interp, "::frameview::framesInFile", framesInFileCommand,
	    NULL, NULL);
}
