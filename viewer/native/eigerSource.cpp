/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerSource.cpp --
 *
 *	Eiger frames for the frame store. Opening a master reads its links,
 *	its geometry and a pixel mask of one byte a pixel, which would cost
 *	more than the frame itself on every step of a series: the last
 *	master opened stays open, and is opened again only when its file
 *	changed (another inode, size or time). Every HDF5 call is made on
 *	the main thread; the workers only decode the chunk read there. A
 *	load holds the open file until it ends, so that the mask its parts
 *	read stays.
 */

#include "eigerSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef FRAMEVIEW_EIGER
#include "eigerReader.h"
#endif

namespace {

const unsigned char HDF5_SIGNATURE[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

/* Words a failure of path: "": the reader's message already names it. */
void
failWith(LoadFailure *failure, const char *code, const char *message)
{
    failure->status = FRAME_OK;
    failure->archive = ArchiveFailure();
    failure->code = code;
    snprintf(failure->message, sizeof(failure->message), "%s", message);
}

#ifdef FRAMEVIEW_EIGER

/* An open master, shared by the loads that read it. */
struct OpenMaster {
    EigerFile *file;
    FrameLayout layout;
    std::string path;
    struct stat info;
    int users;			/* loads under way, and the cache itself */
};

OpenMaster *cached = NULL;

void
releaseMaster(OpenMaster *master)
{
    if (--master->users == 0) {
	closeEigerFile(master->file);
	delete master;
    }
}

bool
sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
	    && a.st_mtim.tv_sec == b.st_mtim.tv_sec
	    && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

/* The open master at path, opened when the cache holds another; NULL with the failure. */
OpenMaster *
openMaster(const char *path, LoadFailure *failure)
{
    struct stat info;
    if (stat(path, &info) == 0 && cached != NULL && cached->path == path
	    && sameFile(info, cached->info)) {
	return cached;
    }
    OpenMaster *master = new OpenMaster();
    EigerFailure why;
    why.message[0] = '\0';
    if (!openEigerFile(path, &master->file, &master->layout, &why)) {
	delete master;
	failWith(failure, "EIGER", why.message);
	return NULL;
    }
    master->path = path;
    master->info = info;
    master->users = 1;
    if (cached != NULL) {
	releaseMaster(cached);
    }
    cached = master;
    return master;
}

/* A frame's chunk, read, and the master it came from. */
struct EigerLoad {
    OpenMaster *master;
    EigerChunk chunk;
};

bool
decodePart(void *data, int part, int parts, uint32_t *counts, uint8_t *mask,
    LoadFailure *failure)
{
    EigerLoad *load = (EigerLoad *) data;
    EigerFailure why;
    why.message[0] = '\0';
    if (!decodeEigerChunkPart(&load->chunk, part, parts, counts, mask,
	    eigerPixelMaskReasons(load->master->file), &why)) {
	failWith(failure, "EIGER", why.message);
	return false;
    }
    return true;
}

/* On the main thread, as the load ends there. */
void
releaseLoad(void *data)
{
    EigerLoad *load = (EigerLoad *) data;
    releaseMaster(load->master);
    delete load;
}

#endif /* FRAMEVIEW_EIGER */

} // namespace

/* Whether a file's first bytes are HDF5's signature. */
bool
isHdf5File(const unsigned char *firstBytes, size_t n)
{
    return n >= sizeof(HDF5_SIGNATURE)
	    && memcmp(firstBytes, HDF5_SIGNATURE, sizeof(HDF5_SIGNATURE)) == 0;
}

/*
 * eigerPartDecoder --
 *
 *	On the main thread: frame (from 0) of the Eiger master or NeXus file
 *	at path, its chunk read, as a decoder of parts for a load, in
 *	*decoderPtr. False with the reader's message (naming the file and
 *	the object) in *failure: a frame that is not there, or not whole
 *	yet, among others.
 */

bool
eigerPartDecoder(const char *path, int frame, PartDecoder **decoderPtr,
    LoadFailure *failure)
{
#ifdef FRAMEVIEW_EIGER
    OpenMaster *master = openMaster(path, failure);
    if (master == NULL) {
	return false;
    }
    EigerLoad *load = new EigerLoad();
    load->master = master;
    EigerFailure why;
    why.message[0] = '\0';
    if (!readEigerChunk(master->file, frame, &load->chunk, &why)) {
	delete load;
	failWith(failure, "EIGER", why.message);
	return false;
    }
    PartDecoder *decoder = (PartDecoder *) calloc(1, sizeof(PartDecoder));
    if (decoder == NULL) {
	delete load;
	failure->status = FRAME_NO_MEMORY;
	return false;
    }
    master->users++;
    decoder->layout = master->layout;
    decoder->format = "Eiger";
    decoder->parts = std::max(1, std::min(eigerChunkParts(&load->chunk),
	    4 * poolWorkers()));
    decoder->decodePart = decodePart;
    decoder->release = releaseLoad;
    decoder->data = load;
    *decoderPtr = decoder;
    return true;
#else
    (void) frame;
    (void) decoderPtr;
    char message[1100];
    snprintf(message, sizeof(message), "\"%s\": Eiger HDF5 files are not read"
	    " by this build (libhdf5 or liblz4 was missing)", path);
    failWith(failure, "EIGER", message);
    return false;
#endif
}

/*
 * eigerFrameCounts --
 *
 *	The frames of the master at path that can be read now (the data
 *	files there and whole, from the first) and the frames of the whole
 *	collection. False with the reader's message.
 */

bool
eigerFrameCounts(const char *path, int *readyPtr, int *framesPtr,
    LoadFailure *failure)
{
#ifdef FRAMEVIEW_EIGER
    OpenMaster *master = openMaster(path, failure);
    if (master == NULL) {
	return false;
    }
    *readyPtr = eigerFramesReady(master->file);
    *framesPtr = master->layout.frames;
    return true;
#else
    *readyPtr = *framesPtr = 0;
    return eigerPartDecoder(path, 0, NULL, failure);
#endif
}

/*
 * eigerOmega --
 *
 *	The omega of frame of the master at path and its step (degrees);
 *	false when the master gives none, or cannot be opened.
 */

bool
eigerOmega(const char *path, int frame, double *omegaPtr, double *stepPtr)
{
#ifdef FRAMEVIEW_EIGER
    LoadFailure failure;
    OpenMaster *master = openMaster(path, &failure);
    return master != NULL && eigerFrameOmega(master->file, frame, omegaPtr, stepPtr);
#else
    (void) path;
    (void) frame;
    (void) omegaPtr;
    (void) stepPtr;
    return false;
#endif
}

/* Closes the master kept open (once its loads are done). */
void
closeEigerSources(void)
{
#ifdef FRAMEVIEW_EIGER
    if (cached != NULL) {
	releaseMaster(cached);
	cached = NULL;
    }
#endif
}
