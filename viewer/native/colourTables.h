/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * colourTables.h --
 *
 *	The viewer's colour maps as 256-entry tables by grey level
 *	(colourTables.cpp), for the photo commands and the views drawn from
 *	frames in memory.
 */

#ifndef FRAMEVIEW_COLOUR_TABLES_H
#define FRAMEVIEW_COLOUR_TABLES_H

typedef unsigned char ColourRow[3];

const ColourRow *	colourTable(const char *name);
const unsigned char *	overloadColourOf(const char *name);
int			colourTableCount(void);
const char *		colourTableName(int k);

#endif /* FRAMEVIEW_COLOUR_TABLES_H */
