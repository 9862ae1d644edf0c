/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * layoutInfo.h --
 *
 *	A frame's layout as the fields of the dicts that readFrameHeader and
 *	the store's info give (layoutInfo.cpp).
 */

#ifndef FRAMEVIEW_LAYOUT_INFO_H
#define FRAMEVIEW_LAYOUT_INFO_H

#include <tcl.h>

#include "frameLayout.h"

void		putLayoutInfo(Tcl_Obj *dict, const FrameLayout &layout);

#endif /* FRAMEVIEW_LAYOUT_INFO_H */
