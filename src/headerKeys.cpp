/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * headerKeys.cpp --
 *
 *	The keys of a header's KEY = VALUE; lines, for the ADSC reader, which
 *	takes the layout's geometry and saturation from them, and for the
 *	viewer's headerPairs, which lists them: both find a key one way; and
 *	the numbers of the ADSC and CBF readers, read one way.
 */

#include "headerKeys.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <pthread.h>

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

namespace {

locale_t numberLocale;
pthread_once_t numberLocaleOnce = PTHREAD_ONCE_INIT;

void
makeNumberLocale()
{
    numberLocale = newlocale(LC_NUMERIC_MASK, "C", (locale_t) 0);
}

/* White space around a number: the header's, and the two Latin-1 spaces. */
bool
isNumberSpace(char c)
{
    return isHeaderSpace(c) || (unsigned char) c == 0x85
	    || (unsigned char) c == 0xa0;
}

const char *
skipDigits(const char *c, const char *end)
{
    while (c < end && *c >= '0' && *c <= '9') {
	c++;
    }
    return c;
}

} // namespace

/*
 * headerNumber --
 *
 *	Whether value (up to end) is a finite decimal number, [-+]digits[.digits]
 *	or [-+].digits with an optional exponent, white space around it: no
 *	NaN, infinity or hexadecimal, which strtod would take. The number is
 *	read in the C locale, whatever the process's is. What follows end
 *	must end a number (the text is a NUL-terminated piece of a header).
 */

bool
headerNumber(const char *value, const char *end, double *numberPtr)
{
    while (value < end && isNumberSpace(*value)) {
	value++;
    }
    while (end > value && isNumberSpace(end[-1])) {
	end--;
    }
    const char *c = value;
    if (c < end && (*c == '+' || *c == '-')) {
	c++;
    }
    const char *digits = c;
    c = skipDigits(c, end);
    bool whole = c > digits;
    if (c < end && *c == '.') {
	const char *fraction = ++c;
	c = skipDigits(c, end);
	if (!whole && c == fraction) {
	    return false;
	}
    } else if (!whole) {
	return false;
    }
    if (c < end && (*c == 'e' || *c == 'E')) {
	c++;
	if (c < end && (*c == '+' || *c == '-')) {
	    c++;
	}
	const char *exponent = c;
	c = skipDigits(c, end);
	if (c == exponent) {
	    return false;
	}
    }
    if (c != end) {
	return false;
    }
    /* What follows end (spaces, semicolons, a line end) ends the number. */
    pthread_once(&numberLocaleOnce, makeNumberLocale);
    char *stop;
    double number = numberLocale != (locale_t) 0
	    ? strtod_l(value, &stop, numberLocale) : strtod(value, &stop);
    if (stop != end || !std::isfinite(number)) {
	return false;
    }
    *numberPtr = number;
    return true;
}
