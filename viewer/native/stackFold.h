/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * stackFold.h --
 *
 *	How the stacks fold one frame's pixels into the running values, the
 *	one rule for the stack written to a file and the stack in memory.
 */

#ifndef FRAMEVIEW_STACK_FOLD_H
#define FRAMEVIEW_STACK_FOLD_H

#include <algorithm>
#include <cstdint>

/*
 * What an overloaded pixel adds, and where each running value is clamped:
 * above any sum of stored values that the clamp at 65535 lets through, so
 * that a pixel overloaded in one frame stays overloaded in the stack.
 */
const uint32_t STACK_OVERLOADED = 1u << 24;

/* Plain loops without branches: the compiler vectorises them. */
inline void
foldStackPixels(uint32_t *running, const uint16_t *values, int64_t n,
    uint32_t saturation, bool maximum)
{
    if (maximum) {
	for (int64_t k = 0; k < n; k++) {
	    uint32_t v = values[k] >= saturation ? STACK_OVERLOADED : values[k];
	    running[k] = std::max(running[k], v);
	}
    } else {
	for (int64_t k = 0; k < n; k++) {
	    uint32_t v = values[k] >= saturation ? STACK_OVERLOADED : values[k];
	    running[k] = std::min(running[k] + v, STACK_OVERLOADED);
	}
    }
}

/* The stack's pixels: the running values, 65535 at most. */
inline void
finishStackPixels(uint16_t *out, const uint32_t *running, int64_t n)
{
    for (int64_t k = 0; k < n; k++) {
	out[k] = (uint16_t) std::min(running[k], (uint32_t) 65535);
    }
}

#endif /* FRAMEVIEW_STACK_FOLD_H */
