/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * plainAlloc.h --
 *
 *	What the tests can ask of the malloc'd buffers of plainAlloc.cpp.
 */

#ifndef PLAIN_ALLOC_H
#define PLAIN_ALLOC_H

/* When above 0, the allocation that many calls from now fails. */
extern "C" int plainAllocFailAt;
/* Buffers handed out and not yet given back. */
extern "C" int plainAllocLive;

#endif /* PLAIN_ALLOC_H */
