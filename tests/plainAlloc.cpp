/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * plainAlloc.cpp --
 *
 *	For programs that link the decoding code directly (the C++ tests and
 *	the fuzz target) with -Wl,--wrap=Tcl_AttemptAlloc,--wrap=Tcl_Free:
 *	the package's buffers then come straight from malloc, so that the
 *	sanitizers and valgrind see each one's exact bounds, which Tcl's own
 *	pooling allocator hides from them. The tests may also make one
 *	allocation fail, and count the buffers still held.
 */

#include "plainAlloc.h"

#include <cstdlib>

int plainAllocFailAt = 0;
int plainAllocLive = 0;

extern "C" char *
__wrap_Tcl_AttemptAlloc(unsigned int size)
{
    if (plainAllocFailAt > 0 && --plainAllocFailAt == 0) {
	return NULL;
    }
    char *buffer = (char *) malloc(size);
    if (buffer != NULL) {
	plainAllocLive++;
    }
    return buffer;
}

extern "C" void
__wrap_Tcl_Free(char *ptr)
{
    if (ptr != NULL) {
	plainAllocLive--;
    }
    free(ptr);
}
