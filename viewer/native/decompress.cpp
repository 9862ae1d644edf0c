/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * decompress.cpp --
 *
 *	A compressed frame decompressed into memory, in this process: gzip
 *	(members one after another make one stream, as gunzip reads them;
 *	anything else after a member is ignored), bzip2 and xz (streams one
 *	after another too). Decompressing stops where frameRead would stop
 *	reading: once the header's end is seen, at the header length and
 *	pixels it gives; a stream that is no frame goes no further than the
 *	largest frame could. A frame of another format (CBF) is
 *	decompressed whole.
 */

#include "decompress.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frameFile.h"
#include "frameFormats.h"

namespace {

enum {
    INPUT_BYTES = 1 << 20,		/* archive bytes read at a time */
    HEADER_LIMIT = 99999,		/* the largest header length */
    FIRST_ROOM = 1 << 20
};

/* The most of a stream frameRead could read: the largest header and frame. */
const int64_t MOST_BYTES = 99999 + 2 * (int64_t) 9999 * 9999;

/* The decompressed bytes, and where they are to end. */
struct Output {
    char *bytes;
    int64_t length, room;
    int64_t limit;		/* MOST_BYTES until the header says */
    bool limitKnown;
};

/* The archive as it is read. */
struct Input {
    int fd;
    int64_t offset;
    unsigned char *bytes;
    size_t length;		/* unread bytes at bytes */
    bool ended;
    int errorNumber;
};

bool
readInput(Input *in)
{
    if (in->length > 0 || in->ended) {
	return true;
    }
    for (;;) {
	ssize_t got = pread(in->fd, in->bytes, INPUT_BYTES, (off_t) in->offset);
	if (got < 0 && errno == EINTR) {
	    continue;
	}
	if (got < 0) {
	    in->errorNumber = errno;
	    return false;
	}
	in->offset += got;
	in->length = (size_t) got;
	in->ended = got == 0;
	return true;
    }
}

/*
 * Where the frame in the first bytes ends, as frameRead reads it: through
 * the piece that ends the header and through header and pixels; the limit
 * is settled once the header's end is seen within HEADER_LIMIT bytes, or
 * that many were seen without it.
 */
void
settleLimit(Output *out)
{
    if (out->limitKnown) {
	return;
    }
    int64_t seen = std::min<int64_t>(out->length, HEADER_LIMIT);
    /* The pixels of another format (CBF) lie where its decoder finds them: all of it is read. */
    const FrameFormat *format = findFrameFormat((const unsigned char *) out->bytes,
	    (size_t) seen);
    if (format != NULL && format != &frameFormats[0]) {
	out->limitKnown = true;
	return;
    }
    int headerBytes = 0, width = 0, height = 0;
    int64_t headerEnd = 0;
    FrameStatus status = readHeaderMemory(out->bytes, (size_t) seen,
	    &headerBytes, &width, &height, NULL, NULL, NULL, &headerEnd);
    if (status != FRAME_NO_END_OF_HEADER && status != FRAME_READ_FAILED
	    && status != FRAME_NO_MEMORY) {
	int64_t pixelBytes = 2 * (int64_t) std::max(width, 0) * std::max(height, 0);
	int64_t extent = std::max(headerEnd,
		(int64_t) std::max(headerBytes, 0) + pixelBytes);
	out->limit = std::min(extent, MOST_BYTES);
	out->limitKnown = true;
    } else if (seen >= HEADER_LIMIT) {
	out->limitKnown = true;
    }
}

/* Room for more output; false when there is no memory for it. */
bool
makeRoom(Output *out)
{
    if (out->length < out->room || out->length >= out->limit) {
	return true;
    }
    int64_t room = out->limitKnown ? out->limit
	    : std::min(out->limit, std::max<int64_t>(FIRST_ROOM, 2 * out->room));
    char *bytes = (char *) realloc(out->bytes, (size_t) room);
    if (bytes == NULL) {
	return false;
    }
    out->bytes = bytes;
    out->room = room;
    return true;
}

/* What the next call may write; 0 once the frame is whole. */
size_t
outputRoom(const Output *out)
{
    int64_t end = std::min(out->room, out->limit);
    return (size_t) std::min<int64_t>(end - out->length, 1 << 30);
}

/* count more bytes were written; true once the frame is whole. */
bool
advanceOutput(Output *out, size_t count)
{
    out->length += (int64_t) count;
    settleLimit(out);
    if (out->length > out->limit) {
	out->length = out->limit;
    }
    return out->length >= out->limit;
}

void
fail(ArchiveFailure *failure, const char *reason, const char *code)
{
    failure->reason = reason;
    failure->code = code;
}

bool
readFailed(Input *in, ArchiveFailure *failure)
{
    failure->errorNumber = in->errorNumber;
    fail(failure, NULL, "READ");
    return false;
}

/* Whether the unread input starts with magic, reading more for it. */
bool
nextStreamStarts(Input *in, const char *magic, size_t magicLength)
{
    if (in->length == 0 && !readInput(in)) {
	return false;
    }
    if (in->length < magicLength && !in->ended) {
	/* The magic may be cut by the read: move what is left to the front. */
	unsigned char kept[8];
	size_t have = in->length;
	memcpy(kept, in->bytes, have);
	ssize_t got;
	do {
	    got = pread(in->fd, in->bytes + have, INPUT_BYTES - have,
		    (off_t) in->offset);
	} while (got < 0 && errno == EINTR);
	memcpy(in->bytes, kept, have);
	if (got > 0) {
	    in->offset += got;
	    in->length = have + (size_t) got;
	}
    }
    return in->length >= magicLength && memcmp(in->bytes, magic, magicLength) == 0;
}

/* Any codec's stream: each codec uses its own member. */
union CodecStream {
    z_stream z;
    bz_stream b;
    lzma_stream s;
};

/* One step's input and output; the step leaves what it did not use. */
struct Pass {
    unsigned char *in;
    size_t inLeft;
    char *out;
    size_t outLeft;
    bool finish;		/* no more input will come */
};

/* What a codec's step came to. */
enum StepResult {
    STEP_GOING,			/* more input or room wanted */
    STEP_END,			/* a stream ended */
    STEP_CUT,			/* the codec says the input ends too soon */
    STEP_CORRUPT
};

/*
 * A codec's own operations; decodeStreams drives them all the same way.
 * magic is how a following member starts (NULL: the codec reads following
 * streams itself), and truncated the reason when input runs out while the
 * codec wants more (NULL: the codec says so itself, as STEP_CUT).
 */
struct Codec {
    const char *magic;
    size_t magicLength;
    const char *truncated;
    bool (*init)(CodecStream *stream);
    StepResult (*step)(CodecStream *stream, Pass *pass, int *code);
    bool (*reset)(CodecStream *stream);
    void (*end)(CodecStream *stream);
    const char *(*reason)(int code);
};

bool
gzipInit(CodecStream *stream)
{
    memset(&stream->z, 0, sizeof(stream->z));
    return inflateInit2(&stream->z, 16 + MAX_WBITS) == Z_OK;
}

StepResult
gzipStep(CodecStream *stream, Pass *pass, int *code)
{
    z_stream *z = &stream->z;
    z->next_in = pass->in;
    z->avail_in = (uInt) pass->inLeft;
    z->next_out = (Bytef *) pass->out;
    z->avail_out = (uInt) pass->outLeft;
    *code = inflate(z, Z_NO_FLUSH);
    pass->inLeft = z->avail_in;
    pass->outLeft = z->avail_out;
    if (*code == Z_STREAM_END) {
	return STEP_END;
    }
    return *code == Z_BUF_ERROR || *code == Z_OK ? STEP_GOING : STEP_CORRUPT;
}

bool
gzipReset(CodecStream *stream)
{
    inflateReset(&stream->z);
    return true;
}

void
gzipEnd(CodecStream *stream)
{
    inflateEnd(&stream->z);
}

/* zlib's failure as gunzip through Tcl's zlib words it. */
const char *
gzipReason(int code)
{
    switch (code) {
    case Z_DATA_ERROR:
	return "the archive is corrupt (data error)";
    case Z_NEED_DICT:
	return "the archive is corrupt (need dictionary)";
    case Z_MEM_ERROR:
	return "not enough memory";
    default:
	return "the archive is corrupt (stream error)";
    }
}

bool
bzip2Init(CodecStream *stream)
{
    memset(&stream->b, 0, sizeof(stream->b));
    return BZ2_bzDecompressInit(&stream->b, 0, 0) == BZ_OK;
}

StepResult
bzip2Step(CodecStream *stream, Pass *pass, int *code)
{
    bz_stream *b = &stream->b;
    b->next_in = (char *) pass->in;
    b->avail_in = (unsigned) pass->inLeft;
    b->next_out = pass->out;
    b->avail_out = (unsigned) pass->outLeft;
    *code = BZ2_bzDecompress(b);
    pass->inLeft = b->avail_in;
    pass->outLeft = b->avail_out;
    if (*code == BZ_STREAM_END) {
	return STEP_END;
    }
    return *code == BZ_OK ? STEP_GOING : STEP_CORRUPT;
}

void
bzip2End(CodecStream *stream)
{
    BZ2_bzDecompressEnd(&stream->b);
}

/* libbz2 has no reset: the next stream gets a decoder of its own. */
bool
bzip2Reset(CodecStream *stream)
{
    bzip2End(stream);
    return bzip2Init(stream);
}

const char *
bzip2Reason(int code)
{
    switch (code) {
    case BZ_DATA_ERROR_MAGIC:
	return "the archive is not a bzip2 file";
    case BZ_MEM_ERROR:
	return "not enough memory";
    default:
	return "data integrity error when decompressing";
    }
}

bool
xzInit(CodecStream *stream)
{
    lzma_stream fresh = LZMA_STREAM_INIT;
    stream->s = fresh;
    return lzma_stream_decoder(&stream->s, UINT64_MAX, LZMA_CONCATENATED)
	    == LZMA_OK;
}

StepResult
xzStep(CodecStream *stream, Pass *pass, int *code)
{
    lzma_stream *s = &stream->s;
    s->next_in = pass->in;
    s->avail_in = pass->inLeft;
    s->next_out = (uint8_t *) pass->out;
    s->avail_out = pass->outLeft;
    lzma_ret ret = lzma_code(s, pass->finish ? LZMA_FINISH : LZMA_RUN);
    *code = (int) ret;
    pass->inLeft = s->avail_in;
    pass->outLeft = s->avail_out;
    if (ret == LZMA_STREAM_END) {
	return STEP_END;
    } else if (ret == LZMA_OK) {
	return STEP_GOING;
    }
    return ret == LZMA_BUF_ERROR ? STEP_CUT : STEP_CORRUPT;
}

void
xzEnd(CodecStream *stream)
{
    lzma_end(&stream->s);
}

const char *
xzReason(int code)
{
    switch ((lzma_ret) code) {
    case LZMA_FORMAT_ERROR:
	return "file format not recognized";
    case LZMA_OPTIONS_ERROR:
	return "unsupported options";
    case LZMA_MEM_ERROR:
	return "not enough memory";
    case LZMA_BUF_ERROR:
	return "unexpected end of input";
    default:
	return "compressed data is corrupt";
    }
}

const Codec GZIP = {
    "\x1f\x8b", 2, "the archive is truncated",
    gzipInit, gzipStep, gzipReset, gzipEnd, gzipReason
};

const Codec BZIP2 = {
    "BZh", 3, "compressed file ends unexpectedly",
    bzip2Init, bzip2Step, bzip2Reset, bzip2End, bzip2Reason
};

/* liblzma reads concatenated streams itself and says when input is cut. */
const Codec XZ = {
    NULL, 0, NULL,
    xzInit, xzStep, NULL, xzEnd, xzReason
};

/*
 * One step of codec: as much of the unread input as it takes into the room
 * there is. Results: the step's outcome; true in *wholePtr once the frame
 * is whole.
 */
StepResult
stepCodec(const Codec *codec, CodecStream *stream, Input *in, Output *out,
    int *code, bool *wholePtr)
{
    size_t room = outputRoom(out);
    Pass pass = {in->bytes, in->length, out->bytes + out->length, room,
	    in->ended};
    StepResult result = codec->step(stream, &pass, code);
    size_t used = in->length - pass.inLeft;
    memmove(in->bytes, in->bytes + used, pass.inLeft);
    in->length = pass.inLeft;
    *wholePtr = advanceOutput(out, room - pass.outLeft);
    return result;
}

/* Decompresses in into out with codec, member after member. */
bool
decodeStreams(const Codec *codec, Input *in, Output *out,
    ArchiveFailure *failure)
{
    CodecStream stream;
    if (!codec->init(&stream)) {
	fail(failure, "not enough memory", "MEMORY");
	return false;
    }
    bool ok = true;
    for (;;) {
	if (!readInput(in)) {
	    ok = readFailed(in, failure);
	    break;
	}
	if (!makeRoom(out)) {
	    fail(failure, "not enough memory", "MEMORY");
	    ok = false;
	    break;
	}
	int code;
	bool whole;
	StepResult result = stepCodec(codec, &stream, in, out, &code, &whole);
	if (whole) {
	    break;
	}
	if (result == STEP_END) {
	    if (codec->magic == NULL
		    || !nextStreamStarts(in, codec->magic, codec->magicLength)) {
		break;
	    }
	    if (!codec->reset(&stream)) {
		fail(failure, "not enough memory", "MEMORY");
		ok = false;
		break;
	    }
	} else if (result == STEP_GOING) {
	    if (codec->truncated != NULL && in->ended && in->length == 0) {
		fail(failure, codec->truncated, "TRUNCATED");
		ok = false;
		break;
	    }
	} else {
	    bool cut = result == STEP_CUT;
	    fail(failure, codec->reason(code), cut ? "TRUNCATED" : "CORRUPT");
	    ok = false;
	    break;
	}
    }
    codec->end(&stream);
    return ok;
}

bool
hasSuffix(const char *name, const char *suffix)
{
    size_t length = strlen(name), suffixLength = strlen(suffix);
    return length >= suffixLength
	    && strcmp(name + length - suffixLength, suffix) == 0;
}

} // namespace

/*
 * compressionOfName --
 *
 *	How a frame file is compressed, from its name's last suffix.
 */

Compression
compressionOfName(const char *name)
{
    if (hasSuffix(name, ".gz")) {
	return COMPRESSION_GZIP;
    } else if (hasSuffix(name, ".bz2")) {
	return COMPRESSION_BZIP2;
    } else if (hasSuffix(name, ".xz")) {
	return COMPRESSION_XZ;
    }
    return COMPRESSION_NONE;
}

/*
 * decompressFrame --
 *
 *	Decompresses the archive open as fd (read with pread from its start)
 *	into a buffer of its own, as far as the frame in it reaches (or the
 *	stream, when it ends first).
 *
 *	Results:
 *	    true with *bytesPtr (released with free) and *lengthPtr; false
 *	    with *failurePtr saying why (reason NULL and errorNumber set: the
 *	    archive could not be read).
 */

bool
decompressFrame(int fd, Compression compression, char **bytesPtr,
    size_t *lengthPtr, ArchiveFailure *failurePtr)
{
    ArchiveFailure failure = {NULL, NULL, 0};
    Input in = {fd, 0, (unsigned char *) malloc(INPUT_BYTES), 0, false, 0};
    Output out = {NULL, 0, 0, MOST_BYTES, false};
    bool ok = false;
    if (in.bytes == NULL) {
	fail(&failure, "not enough memory", "MEMORY");
    } else {
	const Codec *codec = compression == COMPRESSION_GZIP ? &GZIP
		: compression == COMPRESSION_BZIP2 ? &BZIP2 : &XZ;
	ok = decodeStreams(codec, &in, &out, &failure);
    }
    free(in.bytes);
    if (!ok) {
	free(out.bytes);
	*failurePtr = failure;
	return false;
    }
    *bytesPtr = out.bytes;
    *lengthPtr = (size_t) out.length;
    return true;
}
