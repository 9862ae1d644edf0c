/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * frameView.cpp --
 *
 *	Drawing a view from a frame in memory. Each raw intensity becomes a
 *	colour through one table of 32768 entries (frameRead's grey level
 *	through the colour map), so that at 1:1 with the inverted map the
 *	view is frameRead's image. Zoomed out, a block shows its darkest grey
 *	level, as the shrink of frameRead's image does; the grey table never
 *	rises with the intensity for any window but the most contrived ones,
 *	so the darkest grey is the grey of the strongest raw pixel, and the
 *	strongest pixel of each block is kept with the frame: a change of
 *	window or colour map then looks up one value a view pixel. A block
 *	holding an overloaded pixel, at or above the saturation level, shows
 *	the overload colour.
 */

#include "frameView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framePasses.h"

namespace {

enum { TOP_LEVEL = FRAME_GREY_LEVELS - 1 };

struct ColourTable {
    unsigned char grey[FRAME_GREY_LEVELS];
    unsigned char rgba[FRAME_GREY_LEVELS][4];
    unsigned char overload[4];
    uint32_t overloadLevel;		/* 65536: none shown */
    bool falling;			/* grey never rises with intensity */
};

void
makeColourTable(const ViewRequest &request, int saturation, ColourTable *table)
{
    buildGreyTable(request.min, request.max, table->grey);
    table->falling = true;
    for (int v = 0; v < FRAME_GREY_LEVELS; v++) {
	const unsigned char *colour = request.colours[table->grey[v]];
	memcpy(table->rgba[v], colour, 3);
	table->rgba[v][3] = 255;
	if (v > 0 && table->grey[v] > table->grey[v - 1]) {
	    table->falling = false;
	}
    }
    memcpy(table->overload, request.overloadColour, 3);
    table->overload[3] = 255;
    table->overloadLevel = request.overloads ? (uint32_t) saturation : 65536u;
}

inline const unsigned char *
pixelColour(const ColourTable &table, uint32_t raw)
{
    if (raw >= table.overloadLevel) {
	return table.overload;
    }
    return table.rgba[std::min<uint32_t>(raw, TOP_LEVEL)];
}

/* The frame pixel at column x, row y of the frame as shown. */
inline uint32_t
shownPixel(const StoredFrame *frame, bool transposed, int64_t x, int64_t y)
{
    return transposed ? frame->pixels[x * frame->width + y]
	    : frame->pixels[y * frame->width + x];
}

/* The strongest raw pixel and the darkest grey of a block of frame pixels. */
void
scanBlock(const StoredFrame *frame, const ColourTable &table, int64_t x0,
    int64_t y0, int64_t x1, int64_t y1, uint32_t *strongestPtr,
    unsigned char *darkestPtr)
{
    uint32_t strongest = 0;
    unsigned char darkest = 255;
    for (int64_t y = y0; y < y1; y++) {
	const uint16_t *row = frame->pixels + y * frame->width;
	for (int64_t x = x0; x < x1; x++) {
	    strongest = std::max<uint32_t>(strongest, row[x]);
	    darkest = std::min(darkest, table.grey[std::min<uint32_t>(row[x], TOP_LEVEL)]);
	}
    }
    *strongestPtr = strongest;
    *darkestPtr = darkest;
}

struct BlockJob {
    PoolTask task;
    StoredFrame *frame;
    int firstRow, lastRow;		/* rows of blocks */
    uint16_t *column;			/* scratch: a row's maxima */
};

/* Rows of the block maxima: first down each column, then across each block. */
void
runBlocks(PoolTask *task)
{
    BlockJob *job = (BlockJob *) task;
    StoredFrame *frame = job->frame;
    BlockMaxima &blocks = frame->blocks;
    int n = blocks.shrink;
    int64_t rowPixels = frame->width - blocks.x0;
    for (int by = job->firstRow; by < job->lastRow; by++) {
	int64_t y0 = blocks.y0 + (int64_t) by * n;
	int64_t y1 = std::min<int64_t>(frame->height, y0 + n);
	uint16_t *column = job->column;
	memcpy(column, frame->pixels + y0 * frame->width + blocks.x0,
		(size_t) (2 * rowPixels));
	for (int64_t y = y0 + 1; y < y1; y++) {
	    const uint16_t *row = frame->pixels + y * frame->width + blocks.x0;
	    for (int64_t x = 0; x < rowPixels; x++) {
		column[x] = std::max(column[x], row[x]);
	    }
	}
	uint16_t *out = blocks.values + (int64_t) by * blocks.width;
	for (int bx = 0; bx < blocks.width; bx++) {
	    int64_t x0 = (int64_t) bx * n, x1 = std::min<int64_t>(rowPixels, x0 + n);
	    uint16_t strongest = 0;
	    for (int64_t x = x0; x < x1; x++) {
		strongest = std::max(strongest, column[x]);
	    }
	    out[bx] = strongest;
	}
    }
}

/*
 * Makes the frame's block maxima those of blocks of n starting at x0, y0
 * (frame pixels, below n), unless they are already. false: no memory.
 */
bool
keepBlockMaxima(StoredFrame *frame, int n, int x0, int y0)
{
    BlockMaxima &blocks = frame->blocks;
    if (blocks.values != NULL && blocks.shrink == n && blocks.x0 == x0
	    && blocks.y0 == y0) {
	return true;
    }
    free(blocks.values);
    blocks.values = NULL;
    int width = (int) ((frame->width - x0 + (int64_t) n - 1) / n);
    int height = (int) ((frame->height - y0 + (int64_t) n - 1) / n);
    int shares = poolShares(height, 4);
    BlockJob jobs[MAX_POOL_WORKERS * 4];
    uint16_t *values = (uint16_t *) malloc(
	    (size_t) std::max<int64_t>(2 * (int64_t) width * height, 2));
    uint16_t *scratch = (uint16_t *) malloc(
	    (size_t) std::max<int64_t>(2 * (int64_t) (frame->width - x0) * shares, 2));
    if (values == NULL || scratch == NULL) {
	free(values);
	free(scratch);
	return false;
    }
    blocks.values = values;
    blocks.shrink = n;
    blocks.x0 = x0;
    blocks.y0 = y0;
    blocks.width = width;
    blocks.height = height;
    for (int k = 0; k < shares; k++) {
	int64_t first, last;
	passShare(height, shares, k, 1, &first, &last);
	jobs[k].frame = frame;
	jobs[k].firstRow = (int) first;
	jobs[k].lastRow = (int) last;
	jobs[k].column = scratch + (int64_t) k * (frame->width - x0);
    }
    poolRunPass(runBlocks, jobs, sizeof(BlockJob), shares);
    free(scratch);
    return true;
}

struct DrawJob {
    PoolTask task;
    StoredFrame *frame;
    const ViewRequest *request;
    const ColourTable *table;
    unsigned char *rgba;
    int outWidth;
    int firstRow, lastRow;
};

/* Rows of a view at 1:1 or zoomed in. */
void
runMagnified(PoolTask *task)
{
    DrawJob *job = (DrawJob *) task;
    const ViewRequest &r = *job->request;
    for (int row = job->firstRow; row < job->lastRow; row++) {
	int64_t y = r.y + row / r.magnify;
	unsigned char *out = job->rgba + (int64_t) row * job->outWidth * 4;
	for (int column = 0; column < job->outWidth; column++) {
	    int64_t x = r.x + column / r.magnify;
	    memcpy(out + 4 * column, pixelColour(*job->table,
		    shownPixel(job->frame, r.transposed, x, y)), 4);
	}
    }
}

/*
 * Rows of a view zoomed out: from the block maxima, except for blocks cut
 * by the region's edge inside the frame (and every block, when the grey
 * table rises somewhere), which are scanned.
 */
void
runShrunk(PoolTask *task)
{
    DrawJob *job = (DrawJob *) task;
    const ViewRequest &r = *job->request;
    const StoredFrame *frame = job->frame;
    const ColourTable &table = *job->table;
    const BlockMaxima &blocks = frame->blocks;
    int n = r.shrink;
    /* The region in the frame's own columns and rows. */
    int64_t fx = r.transposed ? r.y : r.x, fy = r.transposed ? r.x : r.y;
    int64_t fx1 = fx + (r.transposed ? r.height : r.width);
    int64_t fy1 = fy + (r.transposed ? r.width : r.height);
    for (int row = job->firstRow; row < job->lastRow; row++) {
	unsigned char *out = job->rgba + (int64_t) row * job->outWidth * 4;
	for (int column = 0; column < job->outWidth; column++) {
	    int64_t bx = r.transposed ? row : column, by = r.transposed ? column : row;
	    int64_t x0 = fx + bx * n, y0 = fy + by * n;
	    int64_t x1 = std::min(fx1, x0 + n), y1 = std::min(fy1, y0 + n);
	    bool whole = (x1 == x0 + n || x1 == frame->width)
		    && (y1 == y0 + n || y1 == frame->height);
	    const unsigned char *colour;
	    if (whole && table.falling) {
		uint32_t strongest = blocks.values[((y0 - blocks.y0) / n) * blocks.width
			+ (x0 - blocks.x0) / n];
		colour = pixelColour(table, strongest);
	    } else {
		uint32_t strongest;
		unsigned char darkest;
		scanBlock(frame, table, x0, y0, x1, y1, &strongest, &darkest);
		colour = strongest >= table.overloadLevel ? table.overload
			: r.colours[darkest];
		if (colour != table.overload) {
		    memcpy(out + 4 * column, colour, 3);
		    out[4 * column + 3] = 255;
		    continue;
		}
	    }
	    memcpy(out + 4 * column, colour, 4);
	}
    }
}

} // namespace

/* Clips the request's region to the frame as shown. */
void
clipViewRegion(const StoredFrame *frame, ViewRequest *request)
{
    int64_t shownWidth = request->transposed ? frame->height : frame->width;
    int64_t shownHeight = request->transposed ? frame->width : frame->height;
    int64_t x1 = std::min<int64_t>(shownWidth, (int64_t) request->x + request->width);
    int64_t y1 = std::min<int64_t>(shownHeight, (int64_t) request->y + request->height);
    request->x = std::max(0, request->x);
    request->y = std::max(0, request->y);
    request->width = (int) std::max<int64_t>(0, x1 - request->x);
    request->height = (int) std::max<int64_t>(0, y1 - request->y);
}

/* The view's size: the region shrunk (blocks cut by its edges count) or magnified. */
void
viewSize(const ViewRequest &request, int *widthPtr, int *heightPtr)
{
    if (request.shrink > 1) {
	*widthPtr = (int) (((int64_t) request.width + request.shrink - 1) / request.shrink);
	*heightPtr = (int) (((int64_t) request.height + request.shrink - 1) / request.shrink);
    } else {
	*widthPtr = (int) std::min<int64_t>((int64_t) request.width * request.magnify, 1 << 30);
	*heightPtr = (int) std::min<int64_t>((int64_t) request.height * request.magnify, 1 << 30);
    }
}

/*
 * drawView --
 *
 *	Draws the (clipped) request's view of frame into rgba, viewSize's
 *	width x height pixels of four bytes (red, green, blue, opaque alpha),
 *	rows packed. Returns false when there is no memory for the block
 *	maxima.
 */

bool
drawView(StoredFrame *frame, const ViewRequest &request, unsigned char *rgba)
{
    int outWidth, outHeight;
    viewSize(request, &outWidth, &outHeight);
    if (outWidth == 0 || outHeight == 0) {
	return true;
    }
    ColourTable *table = (ColourTable *) malloc(sizeof(ColourTable));
    if (table == NULL) {
	return false;
    }
    makeColourTable(request, (int) frame->layout.saturation, table);
    bool shrunk = request.shrink > 1;
    if (shrunk && table->falling) {
	int n = request.shrink;
	int fx = request.transposed ? request.y : request.x;
	int fy = request.transposed ? request.x : request.y;
	if (!keepBlockMaxima(frame, n, fx % n, fy % n)) {
	    free(table);
	    return false;
	}
    }
    int64_t work = (int64_t) outWidth * outHeight
	    * (shrunk ? 1 : 1);
    int shares = poolShares(outHeight, std::max<int64_t>(1, 65536 / std::max(outWidth, 1)));
    if (work < 65536) {
	shares = 1;
    }
    DrawJob jobs[MAX_POOL_WORKERS * 4];
    for (int k = 0; k < shares; k++) {
	int64_t first, last;
	passShare(outHeight, shares, k, 1, &first, &last);
	jobs[k].frame = frame;
	jobs[k].request = &request;
	jobs[k].table = table;
	jobs[k].rgba = rgba;
	jobs[k].outWidth = outWidth;
	jobs[k].firstRow = (int) first;
	jobs[k].lastRow = (int) last;
    }
    poolRunPass(shrunk ? runShrunk : runMagnified, jobs, sizeof(DrawJob), shares);
    free(table);
    return true;
}
