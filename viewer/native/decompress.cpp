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
 *	largest frame could.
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
gunzip(Input *in, Output *out, ArchiveFailure *failure)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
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
	z.next_in = in->bytes;
	z.avail_in = (uInt) in->length;
	size_t room = outputRoom(out);
	z.next_out = (Bytef *) out->bytes + out->length;
	z.avail_out = (uInt) room;
	int code = inflate(&z, Z_NO_FLUSH);
	size_t used = in->length - z.avail_in;
	memmove(in->bytes, in->bytes + used, z.avail_in);
	in->length = z.avail_in;
	if (advanceOutput(out, room - z.avail_out)) {
	    break;
	}
	if (code == Z_STREAM_END) {
	    if (!nextStreamStarts(in, "\x1f\x8b", 2)) {
		break;
	    }
	    inflateReset(&z);
	} else if (code == Z_BUF_ERROR || code == Z_OK) {
	    if (in->ended && in->length == 0) {
		fail(failure, "the archive is truncated", "TRUNCATED");
		ok = false;
		break;
	    }
	} else {
	    fail(failure, gzipReason(code), "CORRUPT");
	    ok = false;
	    break;
	}
    }
    inflateEnd(&z);
    return ok;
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
bunzip2(Input *in, Output *out, ArchiveFailure *failure)
{
    bz_stream b;
    memset(&b, 0, sizeof(b));
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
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
	b.next_in = (char *) in->bytes;
	b.avail_in = (unsigned) in->length;
	size_t room = outputRoom(out);
	b.next_out = out->bytes + out->length;
	b.avail_out = (unsigned) room;
	int code = BZ2_bzDecompress(&b);
	size_t used = in->length - b.avail_in;
	memmove(in->bytes, in->bytes + used, b.avail_in);
	in->length = b.avail_in;
	if (advanceOutput(out, room - b.avail_out)) {
	    break;
	}
	if (code == BZ_STREAM_END) {
	    if (!nextStreamStarts(in, "BZh", 3)) {
		break;
	    }
	    BZ2_bzDecompressEnd(&b);
	    memset(&b, 0, sizeof(b));
	    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
		fail(failure, "not enough memory", "MEMORY");
		return false;
	    }
	} else if (code == BZ_OK) {
	    if (in->ended && in->length == 0) {
		fail(failure, "compressed file ends unexpectedly", "TRUNCATED");
		ok = false;
		break;
	    }
	} else {
	    fail(failure, bzip2Reason(code), "CORRUPT");
	    ok = false;
	    break;
	}
    }
    BZ2_bzDecompressEnd(&b);
    return ok;
}

const char *
xzReason(lzma_ret code)
{
    switch (code) {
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

bool
unxz(Input *in, Output *out, ArchiveFailure *failure)
{
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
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
	s.next_in = in->bytes;
	s.avail_in = in->length;
	size_t room = outputRoom(out);
	s.next_out = (uint8_t *) out->bytes + out->length;
	s.avail_out = room;
	lzma_ret code = lzma_code(&s, in->ended ? LZMA_FINISH : LZMA_RUN);
	size_t used = in->length - s.avail_in;
	memmove(in->bytes, in->bytes + used, s.avail_in);
	in->length = s.avail_in;
	if (advanceOutput(out, room - s.avail_out)) {
	    break;
	}
	if (code == LZMA_STREAM_END) {
	    break;
	}
	if (code != LZMA_OK) {
	    bool cut = code == LZMA_BUF_ERROR;
	    fail(failure, xzReason(code), cut ? "TRUNCATED" : "CORRUPT");
	    ok = false;
	    break;
	}
    }
    lzma_end(&s);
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
    } else if (compression == COMPRESSION_GZIP) {
	ok = gunzip(&in, &out, &failure);
    } else if (compression == COMPRESSION_BZIP2) {
	ok = bunzip2(&in, &out, &failure);
    } else {
	ok = unxz(&in, &out, &failure);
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
