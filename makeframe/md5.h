/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * md5.h --
 *
 *	The MD5 digest of a run of bytes (RFC 1321), for the Content-MD5 that
 *	a CBF states for its stream, and its base64 form as MIME writes it.
 */

#ifndef MD5_H
#define MD5_H

#include <cstddef>
#include <string>

void		md5Digest(const unsigned char *bytes, size_t length,
		    unsigned char digest[16]);
std::string	base64Digest(const unsigned char digest[16]);

#endif /* MD5_H */
