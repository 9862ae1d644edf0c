/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * decompress.h --
 *
 *	Compressed frames (.gz, .bz2, .xz) decompressed into memory with
 *	zlib, libbz2 and liblzma (decompress.cpp), as far as the frame in
 *	them reaches. No Tcl: a failure is a reason the caller words.
 */

#ifndef FRAMEVIEW_DECOMPRESS_H
#define FRAMEVIEW_DECOMPRESS_H

#include <cstddef>
#include <cstdint>

enum Compression { COMPRESSION_NONE, COMPRESSION_GZIP, COMPRESSION_BZIP2,
	COMPRESSION_XZ };

/* Why an archive could not be decompressed; reason NULL: it could. */
struct ArchiveFailure {
    const char *reason;		/* "the archive is truncated", ... */
    const char *code;		/* TRUNCATED, CORRUPT, READ, MEMORY */
    int errorNumber;		/* of a failed read */
};

Compression	compressionOfName(const char *name);
bool		decompressFrame(int fd, Compression compression,
		    char **bytesPtr, size_t *lengthPtr,
		    ArchiveFailure *failurePtr);

#endif /* FRAMEVIEW_DECOMPRESS_H */
