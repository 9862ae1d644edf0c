/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameMask.h --
 *
 *	Why a pixel of a frame is left out. Readers of formats that mark
 *	pixels (CBF's -1 and -2, an Eiger file's pixel_mask and its
 *	all-bits-set values) give one byte a pixel alongside the counts:
 *	MASK_NONE for a pixel to count, else the reason; a masked pixel's
 *	count is 0, so that sums and maxima over a frame never see it.
 */

#ifndef FRAME_MASK_H
#define FRAME_MASK_H

#include <cstdint>

enum MaskReason : uint8_t {
    MASK_NONE = 0,
    MASK_GAP,			/* between modules: no sensor there */
    MASK_DEAD,			/* gives no counts */
    MASK_HOT,			/* counts with no X-rays */
    MASK_NOISY,
    MASK_BAD,			/* bad, without a reason given */
    MASK_REASONS
};

/* The word the read-out gives for a reason. */
inline const char *
maskReasonName(uint8_t reason)
{
    static const char *const names[MASK_REASONS] = {
	"", "gap", "dead", "hot", "noisy", "bad"
    };
    return reason < MASK_REASONS ? names[reason] : "bad";
}

#endif /* FRAME_MASK_H */
