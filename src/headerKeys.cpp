/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * headerKeys.cpp --
 *
 *	The keys of a header's KEY = VALUE; lines, for the ADSC reader, which
 *	takes the layout's geometry and saturation from them, and for the
 *	viewer's headerPairs, which lists them: both find a key one way.
 */

#include "headerKeys.h"

#include <cstring>

/*
 * isHeaderSpace --
 *
 *	Whether c is white space as a header's KEY = VALUE; line has it: the
 *	C locale's, whatever the locale is.
 */

bool
isHeaderSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'
	    || c == '\r';
}

/*
 * headerKey --
 *
 *	The key of the header line from line up to end: the text before its
 *	first "=" without the white space around it, from *keyPtr up to
 *	*keyEndPtr.
 *
 *	Results:
 *	    Where the line's value starts, just after that "="; NULL when the
 *	    line has no "=", or its key is empty or holds white space, and
 *	    so is no KEY=VALUE line.
 */

const char *
headerKey(const char *line, const char *end, const char **keyPtr,
    const char **keyEndPtr)
{
    const char *equals = (const char *) memchr(line, '=', end - line);
    if (equals == NULL) {
	return NULL;
    }
    const char *key = line, *keyEnd = equals;
    while (key < keyEnd && isHeaderSpace(*key)) {
	key++;
    }
    while (keyEnd > key && isHeaderSpace(keyEnd[-1])) {
	keyEnd--;
    }
    const char *c = key;
    while (c < keyEnd && !isHeaderSpace(*c)) {
	c++;
    }
    if (key == keyEnd || c != keyEnd) {
	return NULL;
    }
    *keyPtr = key;
    *keyEndPtr = keyEnd;
    return equals + 1;
}

/*
 * headerPair --
 *
 *	The key and value of a KEY=VALUE; line from line up to end: the key
 *	as headerKey finds it, the value the rest without white space and
 *	the semicolons that end it. Returns the value's start, with its end
 *	in *valueEndPtr; NULL when the line has no key.
 */

const char *
headerPair(const char *line, const char *end, const char **keyPtr,
    const char **keyEndPtr, const char **valueEndPtr)
{
    const char *value = headerKey(line, end, keyPtr, keyEndPtr);
    if (value == NULL) {
	return NULL;
    }
    const char *valueEnd = end;
    while (valueEnd > value && isHeaderSpace(valueEnd[-1])) {
	valueEnd--;
    }
    while (valueEnd > value && valueEnd[-1] == ';') {
	valueEnd--;
    }
    while (valueEnd > value && isHeaderSpace(valueEnd[-1])) {
	valueEnd--;
    }
    while (value < valueEnd && isHeaderSpace(*value)) {
	value++;
    }
    *valueEndPtr = valueEnd;
    return value;
}
