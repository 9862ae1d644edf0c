/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * colourTables.cpp --
 *
 *	The viewer's colour maps as tables: each grey level frameRead writes
 *	(255 the weakest pixel, 0 the strongest) stands for a colour of a
 *	256-entry table, made once from a few anchor colours by linear
 *	interpolation. Each map has the colour its overloaded pixels and
 *	their marks take, one that none of its colours comes near: pure red
 *	over the greys and viridis, cyan over heat, whose dark end is red.
 *	No Tcl: the view drawn from a frame in memory takes them too.
 */

#include "colourTables.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace {

/* An anchor: a strength from 0 (weakest) to 1 (strongest), and its colour. */
struct Anchor {
    double at;
    unsigned char red, green, blue;
};

const Anchor heatAnchors[] = {
    {0.0, 0x00, 0x00, 0x00}, {0.35, 0xa0, 0x00, 0x00},
    {0.6, 0xff, 0x80, 0x00}, {0.85, 0xff, 0xe0, 0x40},
    {1.0, 0xff, 0xff, 0xff},
};

/* Viridis sampled at nine even steps, as the published map gives them. */
const Anchor viridisAnchors[] = {
    {0.0, 0x44, 0x01, 0x54}, {0.125, 0x47, 0x2d, 0x7b},
    {0.25, 0x3b, 0x52, 0x8b}, {0.375, 0x2c, 0x72, 0x8e},
    {0.5, 0x21, 0x90, 0x8c}, {0.625, 0x27, 0xad, 0x81},
    {0.75, 0x5d, 0xc8, 0x63}, {0.875, 0xaa, 0xdc, 0x32},
    {1.0, 0xfd, 0xe7, 0x25},
};

const Anchor greyAnchors[] = {
    {0.0, 0x00, 0x00, 0x00}, {1.0, 0xff, 0xff, 0xff},
};

const Anchor invertedAnchors[] = {
    {0.0, 0xff, 0xff, 0xff}, {1.0, 0x00, 0x00, 0x00},
};

struct ColourMap {
    const char *name;
    const Anchor *anchors;
    int count;
    ColourRow overload;
    ColourRow table[256];		/* by grey level */
    bool made;
};

ColourMap maps[] = {
    {"inverted", invertedAnchors, 2, {0xff, 0x00, 0x00}, {}, false},
    {"grey", greyAnchors, 2, {0xff, 0x00, 0x00}, {}, false},
    {"heat", heatAnchors, 5, {0x00, 0xff, 0xff}, {}, false},
    {"viridis", viridisAnchors, 9, {0xff, 0x00, 0x00}, {}, false},
};
const int mapCount = sizeof(maps) / sizeof(maps[0]);

/* Fills the map's table from its anchors: grey level g is strength (255 - g) / 255. */
void
makeTable(ColourMap &map)
{
    for (int grey = 0; grey < 256; grey++) {
	double strength = (255 - grey) / 255.0;
	int k = 1;
	while (k < map.count - 1 && map.anchors[k].at < strength) {
	    k++;
	}
	const Anchor &a = map.anchors[k - 1];
	const Anchor &b = map.anchors[k];
	double s = (strength - a.at) / (b.at - a.at);
	s = std::max(0.0, std::min(1.0, s));
	map.table[grey][0] = (unsigned char) (a.red + s * (b.red - a.red) + 0.5);
	map.table[grey][1] = (unsigned char) (a.green + s * (b.green - a.green) + 0.5);
	map.table[grey][2] = (unsigned char) (a.blue + s * (b.blue - a.blue) + 0.5);
    }
    map.made = true;
}


pthread_mutex_t makingTables = PTHREAD_MUTEX_INITIALIZER;

} // namespace

/* The table of the map called name, made on first use; NULL: no such map. */
const ColourRow *
colourTable(const char *name)
{
    for (int k = 0; k < mapCount; k++) {
	if (strcmp(maps[k].name, name) == 0) {
	    pthread_mutex_lock(&makingTables);
	    if (!maps[k].made) {
		makeTable(maps[k]);
	    }
	    pthread_mutex_unlock(&makingTables);
	    return maps[k].table;
	}
    }
    return NULL;
}

/* The colour of overloads over the map called name; NULL: no such map. */
const unsigned char *
overloadColourOf(const char *name)
{
    for (int k = 0; k < mapCount; k++) {
	if (strcmp(maps[k].name, name) == 0) {
	    return maps[k].overload;
	}
    }
    return NULL;
}

int
colourTableCount(void)
{
    return mapCount;
}

const char *
colourTableName(int k)
{
    return maps[k].name;
}
