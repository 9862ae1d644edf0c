/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * headerKeys.h --
 *
 *	The key of a header's KEY = VALUE; line, found one way for every
 *	reader and command that reads one, and a number in a header
 *	(headerKeys.cpp).
 */

#ifndef HEADER_KEYS_H
#define HEADER_KEYS_H

bool		isHeaderSpace(char c);
const char *	headerKey(const char *line, const char *end,
		    const char **keyPtr, const char **keyEndPtr);

const char *	headerPair(const char *line, const char *end,
		    const char **keyPtr, const char **keyEndPtr,
		    const char **valueEndPtr);
bool		headerNumber(const char *value, const char *end,
		    double *numberPtr);

#endif /* HEADER_KEYS_H */
