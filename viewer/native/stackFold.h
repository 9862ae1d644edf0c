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

/*
 * The same for stacks of 32-bit frames: an overloaded pixel is
 * WIDE_STACK_OVERLOADED, the stack's saturation level, and sums stop just
 * below it; they are added in 64 bits, so that nothing wraps. A pixel
 * masked in any member is masked in the stack (its first reason), with a
 * count of 0 once the stack is finished.
 */
const uint32_t WIDE_STACK_OVERLOADED = UINT32_MAX - 1;

template <typename Count>
inline void
foldWideStackPixels(uint32_t *running, const Count *values, int64_t n,
    uint32_t saturation, bool maximum)
{
    if (maximum) {
	for (int64_t k = 0; k < n; k++) {
	    uint32_t v = values[k] >= saturation ? WIDE_STACK_OVERLOADED : values[k];
	    running[k] = std::max(running[k], v);
	}
    } else {
	for (int64_t k = 0; k < n; k++) {
	    bool over = values[k] >= saturation || running[k] == WIDE_STACK_OVERLOADED;
	    uint64_t total = (uint64_t) running[k] + values[k];
	    running[k] = over ? WIDE_STACK_OVERLOADED
		    : (uint32_t) std::min<uint64_t>(total, WIDE_STACK_OVERLOADED - 1);
	}
    }
}

/* Keeps the first reason any member gives for each pixel. */
inline void
foldStackMask(uint8_t *running, const uint8_t *mask, int64_t n)
{
    for (int64_t k = 0; k < n; k++) {
	running[k] = running[k] != 0 ? running[k] : mask[k];
    }
}

/* A finished wide stack's masked pixels count 0. */
inline void
finishWideStackPixels(uint32_t *running, const uint8_t *mask, int64_t n)
{
    for (int64_t k = 0; k < n; k++) {
	running[k] = mask[k] != 0 ? 0 : running[k];
    }
}

#endif /* FRAMEVIEW_STACK_FOLD_H */
