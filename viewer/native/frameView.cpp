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
 *	the overload colour. 32-bit frames are drawn the same way, their
 *	counts clamped as 16-bit ones are; a masked pixel shows the mask's
 *	colour, and so does a block of nothing else (a block with pixels
 *	left in shows the strongest of those).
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
    unsigned char masked[4];
    uint32_t overloadLevel;		/* MASKED_VALUE: none shown */
    bool falling;			/* grey never rises with intensity */
};

void
makeColourTable(const ViewRequest &request, uint32_t saturation, ColourTable *table)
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
    memcpy(table->masked, request.maskedColour, 3);
    table->masked[3] = 255;
    table->overloadLevel = request.overloads ? std::max<uint32_t>(saturation, 1)
	    : MASKED_VALUE;
}

inline const unsigned char *
pixelColour(const ColourTable &table, uint32_t raw)
{
    if (raw == MASKED_VALUE) {
	return table.masked;
    }
    if (raw >= table.overloadLevel) {
	return table.overload;
    }
    return table.rgba[std::min<uint32_t>(raw, TOP_LEVEL)];
}

/* The pixels of a frame kept as Pixel (uint16_t or uint32_t). */
template <typename Pixel> const Pixel *storedPixels(const StoredFrame *frame);

template <>
inline const uint16_t *
storedPixels<uint16_t>(const StoredFrame *frame)
{
    return frame->pixels;
}

template <>
inline const uint32_t *
storedPixels<uint32_t>(const StoredFrame *frame)
{
    return frame->counts;
}

/* The value a view takes for frame pixel index: MASKED_VALUE when masked. */
template <typename Pixel>
inline uint32_t
viewValue(const StoredFrame *frame, int64_t index)
{
    uint32_t value = storedPixels<Pixel>(frame)[index];
    if (sizeof(Pixel) > 2 && frame->mask != NULL && frame->mask[index] != 0) {
	return MASKED_VALUE;
    }
    return value;
}

/* The frame pixel at column x, row y of the frame as shown. */
template <typename Pixel>
inline uint32_t
shownPixel(const StoredFrame *frame, bool transposed, int64_t x, int64_t y)
{
    return viewValue<Pixel>(frame, transposed ? x * frame->width + y
	    : y * frame->width + x);
}

/*
 * The strongest raw pixel and the darkest grey of a block of frame pixels,
 * of those left in; MASKED_VALUE as the strongest when none is.
 */
template <typename Pixel>
void
scanBlock(const StoredFrame *frame, const ColourTable &table, int64_t x0,
    int64_t y0, int64_t x1, int64_t y1, uint32_t *strongestPtr,
    unsigned char *darkestPtr)
{
    uint32_t strongest = 0;
    unsigned char darkest = 255;
    bool any = false;
    for (int64_t y = y0; y < y1; y++) {
	for (int64_t x = x0; x < x1; x++) {
	    uint32_t v = viewValue<Pixel>(frame, y * frame->width + x);
	    if (v == MASKED_VALUE) {
		continue;
	    }
	    any = true;
	    strongest = std::max<uint32_t>(strongest, v);
	    darkest = std::min(darkest, table.grey[std::min<uint32_t>(v, TOP_LEVEL)]);
	}
    }
    *strongestPtr = any || y0 >= y1 || x0 >= x1 ? strongest : MASKED_VALUE;
    *darkestPtr = darkest;
}

struct BlockJob {
    PoolTask task;
    StoredFrame *frame;
    int firstRow, lastRow;		/* rows of blocks */
    void *column;			/* scratch: a row's maxima */
    uint8_t *left;			/* scratch: columns with a pixel left in */
};

/*
 * Rows of the block maxima: first down each column, then across each
 * block. A masked pixel's count is 0, so the maxima need no mask; only
 * whether a block has any pixel left in does.
 */
template <typename Pixel>
void
runBlocks(PoolTask *task)
{
    BlockJob *job = (BlockJob *) task;
    StoredFrame *frame = job->frame;
    BlockMaxima &blocks = frame->blocks;
    const Pixel *pixels = storedPixels<Pixel>(frame);
    const uint8_t *mask = sizeof(Pixel) > 2 ? frame->mask : NULL;
    int n = blocks.shrink;
    int64_t rowPixels = frame->width - blocks.x0;
    for (int by = job->firstRow; by < job->lastRow; by++) {
	int64_t y0 = blocks.y0 + (int64_t) by * n;
	int64_t y1 = std::min<int64_t>(frame->height, y0 + n);
	Pixel *column = (Pixel *) job->column;
	memcpy(column, pixels + y0 * frame->width + blocks.x0,
		(size_t) (sizeof(Pixel) * rowPixels));
	for (int64_t y = y0 + 1; y < y1; y++) {
	    const Pixel *row = pixels + y * frame->width + blocks.x0;
	    for (int64_t x = 0; x < rowPixels; x++) {
		column[x] = std::max(column[x], row[x]);
	    }
	}
	if (mask != NULL) {
	    /* 1 where some pixel of the column is left in. */
	    memset(job->left, 0, (size_t) rowPixels);
	    for (int64_t y = y0; y < y1; y++) {
		const uint8_t *row = mask + y * frame->width + blocks.x0;
		for (int64_t x = 0; x < rowPixels; x++) {
		    job->left[x] |= row[x] == 0;
		}
	    }
	}
	Pixel *out = (Pixel *) blocks.values + (int64_t) by * blocks.width;
	for (int bx = 0; bx < blocks.width; bx++) {
	    int64_t x0 = (int64_t) bx * n, x1 = std::min<int64_t>(rowPixels, x0 + n);
	    Pixel strongest = 0;
	    uint8_t left = mask == NULL;
	    for (int64_t x = x0; x < x1; x++) {
		strongest = std::max(strongest, column[x]);
		left |= mask != NULL ? job->left[x] : 1;
	    }
	    out[bx] = left ? strongest : (Pixel) MASKED_VALUE;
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
    int bytes = frame->pixelType == PIXEL_UINT16 ? 2 : 4;
    int64_t rowPixels = frame->width - x0;
    void *values = malloc(
	    (size_t) std::max<int64_t>(bytes * (int64_t) width * height, bytes));
    char *scratch = (char *) malloc(
	    (size_t) std::max<int64_t>((bytes + 1) * rowPixels * shares, bytes));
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
	jobs[k].column = scratch + (int64_t) k * bytes * rowPixels;
	jobs[k].left = (uint8_t *) scratch + (int64_t) shares * bytes * rowPixels
		+ (int64_t) k * rowPixels;
    }
    poolRunPass(frame->pixelType == PIXEL_UINT16 ? runBlocks<uint16_t>
	    : runBlocks<uint32_t>, jobs, sizeof(BlockJob), shares);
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
template <typename Pixel>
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
		    shownPixel<Pixel>(job->frame, r.transposed, x, y)), 4);
	}
    }
}

/*
 * Rows of a view zoomed out: from the block maxima, except for blocks cut
 * by the region's edge inside the frame (and every block, when the grey
 * table rises somewhere), which are scanned.
 */
template <typename Pixel>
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
		uint32_t strongest = ((const Pixel *) blocks.values)[((y0 - blocks.y0) / n)
			* blocks.width + (x0 - blocks.x0) / n];
		colour = pixelColour(table, strongest);
	    } else {
		uint32_t strongest;
		unsigned char darkest;
		scanBlock<Pixel>(frame, table, x0, y0, x1, y1, &strongest, &darkest);
		colour = strongest == MASKED_VALUE ? table.masked
			: strongest >= table.overloadLevel ? table.overload
			: r.colours[darkest];
		if (colour != table.overload && colour != table.masked) {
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
    makeColourTable(request, frame->layout.saturation, table);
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
    bool wide = frame->pixelType != PIXEL_UINT16;
    void (*run)(PoolTask *) = shrunk ? (wide ? runShrunk<uint32_t> : runShrunk<uint16_t>)
	    : (wide ? runMagnified<uint32_t> : runMagnified<uint16_t>);
    poolRunPass(run, jobs, sizeof(DrawJob), shares);
    free(table);
    return true;
}
