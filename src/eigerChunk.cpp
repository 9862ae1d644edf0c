/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerChunk.cpp --
 *
 *	The codec of an Eiger frame's chunk, apart from HDF5: finding its
 *	blocks, decoding a share of them into uint32 counts and mask
 *	reasons, and (for makeframe, the tests and the benchmark) writing a
 *	chunk as the bitshuffle filter does.
 *
 *	A bitshuffle+LZ4 chunk (filter 32008) is the frame's size in bytes
 *	(8 bytes, big-endian), the block size in bytes (4, big-endian), then
 *	each block as its compressed size (4, big-endian) and an LZ4 block.
 *	A block holds a multiple of 8 elements, bit-shuffled: for byte j of
 *	an element and bit k of that byte, row 8j + k holds that bit of
 *	every element of the block in turn, least significant bit first.
 *	All blocks but the last hold the block size; the last holds what is
 *	left rounded down to 8 elements, and the fewer than 8 elements then
 *	left follow as they are, neither shuffled nor compressed.
 *
 *	An LZ4 chunk (filter 32004) has the same two header words, then
 *	blocks of that many bytes (the last shorter) as a compressed size
 *	and the LZ4 block, or the bytes themselves when the size is the
 *	block's own.
 */

#include "eigerReader.h"
#include "frameMask.h"

#include <lz4.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

/* The default block: 8 kB of elements, a multiple of 8 of them. */
const int64_t TARGET_BLOCK_BYTES = 8192;

/* Elements per part of an unfiltered chunk: each worth a thread. */
const int64_t PLAIN_PART_ELEMENTS = 1 << 18;
/* Elements copied and masked at a time, while in the cache. */
const int64_t PLAIN_PIECE_ELEMENTS = 8192;

uint64_t
readBigEndian64(const uint8_t *p)
{
    uint64_t value = 0;
    for (int k = 0; k < 8; k++) {
	value = (value << 8) | p[k];
    }
    return value;
}

uint32_t
readBigEndian32(const uint8_t *p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16)
	    | ((uint32_t) p[2] << 8) | p[3];
}

void
appendBigEndian(std::vector<uint8_t> *out, uint64_t value, int bytes)
{
    for (int k = bytes - 1; k >= 0; k--) {
	out->push_back((uint8_t) (value >> (8 * k)));
    }
}

/* The chunk's place, then what is wrong with it. */
bool
chunkFailure(const EigerChunk *chunk, EigerFailure *failure, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    setEigerFailure(failure, chunk->where, format, args);
    va_end(args);
    return false;
}

/*
 * The 8 x 8 bit matrix in x (byte r is row r, bit c column c),
 * transposed; its own inverse, so it both shuffles and unshuffles.
 */
inline uint64_t
transposeBits8x8(uint64_t x)
{
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x = x ^ t ^ (t << 28);
    return x;
}

/*
 * Elements 8g .. 8g + 7 of a shuffled block whose rows are rowBytes
 * long, into out[0..7].
 */
inline void
unshuffleGroup(const uint8_t *in, int64_t rowBytes, int64_t g, int elementBytes,
    uint32_t *out)
{
    uint64_t planes[4] = {0, 0, 0, 0};
    for (int j = 0; j < elementBytes; j++) {
	uint64_t x = 0;
	for (int k = 0; k < 8; k++) {
	    x |= (uint64_t) in[(j * 8 + k) * rowBytes + g] << (8 * k);
	}
	planes[j] = transposeBits8x8(x);
    }
    for (int m = 0; m < 8; m++) {
	uint32_t value = 0;
	for (int j = 0; j < elementBytes; j++) {
	    value |= (uint32_t) ((planes[j] >> (8 * m)) & 0xFF) << (8 * j);
	}
	out[m] = value;
    }
}

#if defined(__SSE2__)
/* transposeBits8x8 on both 64-bit halves. */
inline __m128i
transposeBits8x8Pair(__m128i x)
{
    const __m128i m1 = _mm_set1_epi64x(0x00AA00AA00AA00AALL);
    const __m128i m2 = _mm_set1_epi64x(0x0000CCCC0000CCCCLL);
    const __m128i m3 = _mm_set1_epi64x(0x00000000F0F0F0F0LL);
    __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 7)), m1);
    x = _mm_xor_si128(_mm_xor_si128(x, t), _mm_slli_epi64(t, 7));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 14)), m2);
    x = _mm_xor_si128(_mm_xor_si128(x, t), _mm_slli_epi64(t, 14));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 28)), m3);
    x = _mm_xor_si128(_mm_xor_si128(x, t), _mm_slli_epi64(t, 28));
    return x;
}

/*
 * Byte plane j of elements 8g0 .. 8g0 + 63: the 8 rows' bytes g0 ..
 * g0 + 7 gathered by group (an 8 x 8 byte transpose), then each group's
 * bits transposed. planes[q] holds groups g0 + 2q (low half) and
 * g0 + 2q + 1, byte m of each being byte j of its element m.
 */
inline void
unshufflePlane(const uint8_t *in, int64_t rowBytes, int64_t g0, int j, __m128i planes[4])
{
    const uint8_t *row = in + (int64_t) j * 8 * rowBytes + g0;
    __m128i r[8];
    for (int k = 0; k < 8; k++) {
	r[k] = _mm_loadl_epi64((const __m128i *) (row + k * rowBytes));
    }
    __m128i a01 = _mm_unpacklo_epi8(r[0], r[1]);
    __m128i a23 = _mm_unpacklo_epi8(r[2], r[3]);
    __m128i a45 = _mm_unpacklo_epi8(r[4], r[5]);
    __m128i a67 = _mm_unpacklo_epi8(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi16(a01, a23);
    __m128i b1 = _mm_unpackhi_epi16(a01, a23);
    __m128i b2 = _mm_unpacklo_epi16(a45, a67);
    __m128i b3 = _mm_unpackhi_epi16(a45, a67);
    planes[0] = transposeBits8x8Pair(_mm_unpacklo_epi32(b0, b2));
    planes[1] = transposeBits8x8Pair(_mm_unpackhi_epi32(b0, b2));
    planes[2] = transposeBits8x8Pair(_mm_unpacklo_epi32(b1, b3));
    planes[3] = transposeBits8x8Pair(_mm_unpackhi_epi32(b1, b3));
}

/* Elements 8g0 .. 8g0 + 63 into out[0..63]. */
inline void
unshuffleSixtyFour(const uint8_t *in, int64_t rowBytes, int64_t g0, int elementBytes,
    uint32_t *out)
{
    __m128i p0[4], p1[4];
    unshufflePlane(in, rowBytes, g0, 0, p0);
    unshufflePlane(in, rowBytes, g0, 1, p1);
    __m128i *o = (__m128i *) out;
    if (elementBytes == 2) {
	const __m128i zero = _mm_setzero_si128();
	for (int q = 0; q < 4; q++) {
	    __m128i low = _mm_unpacklo_epi8(p0[q], p1[q]);
	    __m128i high = _mm_unpackhi_epi8(p0[q], p1[q]);
	    _mm_storeu_si128(o + 4 * q, _mm_unpacklo_epi16(low, zero));
	    _mm_storeu_si128(o + 4 * q + 1, _mm_unpackhi_epi16(low, zero));
	    _mm_storeu_si128(o + 4 * q + 2, _mm_unpacklo_epi16(high, zero));
	    _mm_storeu_si128(o + 4 * q + 3, _mm_unpackhi_epi16(high, zero));
	}
	return;
    }
    __m128i p2[4], p3[4];
    unshufflePlane(in, rowBytes, g0, 2, p2);
    unshufflePlane(in, rowBytes, g0, 3, p3);
    for (int q = 0; q < 4; q++) {
	__m128i low01 = _mm_unpacklo_epi8(p0[q], p1[q]);
	__m128i low23 = _mm_unpacklo_epi8(p2[q], p3[q]);
	__m128i high01 = _mm_unpackhi_epi8(p0[q], p1[q]);
	__m128i high23 = _mm_unpackhi_epi8(p2[q], p3[q]);
	_mm_storeu_si128(o + 4 * q, _mm_unpacklo_epi16(low01, low23));
	_mm_storeu_si128(o + 4 * q + 1, _mm_unpackhi_epi16(low01, low23));
	_mm_storeu_si128(o + 4 * q + 2, _mm_unpacklo_epi16(high01, high23));
	_mm_storeu_si128(o + 4 * q + 3, _mm_unpackhi_epi16(high01, high23));
    }
}
#endif

/* A shuffled block of count elements (a multiple of 8) into out. */
void
unshuffleBlock(const uint8_t *in, int64_t count, int elementBytes, uint32_t *out)
{
    int64_t rowBytes = count / 8;
    int64_t g = 0;
#if defined(__SSE2__)
    for (; g + 8 <= rowBytes; g += 8) {
	unshuffleSixtyFour(in, rowBytes, g, elementBytes, out + 8 * g);
    }
#endif
    for (; g < rowBytes; g++) {
	unshuffleGroup(in, rowBytes, g, elementBytes, out + 8 * g);
    }
}

/* Elements stored as they are, little-endian, widened into out. */
void
copyElements(const uint8_t *in, int64_t count, int elementBytes, uint32_t *out)
{
    if (elementBytes == 4) {
	memcpy(out, in, (size_t) count * 4);
	return;
    }
    for (int64_t i = 0; i < count; i++) {
	out[i] = (uint32_t) in[2 * i] | ((uint32_t) in[2 * i + 1] << 8);
    }
}

/*
 * Pixels first .. last - 1: the reason from the pixel mask, else
 * MASK_BAD for the all-bits-set value the detector gives pixels it
 * could not count; a masked pixel's count becomes 0. One loop for each
 * of the four cases of a mask given and wanted, each simple enough for
 * the compiler to vectorize: masking costs as much as unshuffling else.
 */
template <bool WITH_REASONS, bool WITH_MASK>
void
maskPixelsOf(int64_t n, uint32_t allSet, uint32_t *__restrict counts,
    uint8_t *__restrict mask, const uint8_t *__restrict reasons)
{
    for (int64_t i = 0; i < n; i++) {
	uint32_t value = counts[i];
	uint8_t bad = value == allSet ? (uint8_t) MASK_BAD : (uint8_t) MASK_NONE;
	uint8_t reason = WITH_REASONS ? (reasons[i] != MASK_NONE ? reasons[i] : bad) : bad;
	counts[i] = reason != MASK_NONE ? 0 : value;
	if (WITH_MASK) {
	    mask[i] = reason;
	}
    }
}

void
maskPixels(int64_t first, int64_t last, int elementBytes, uint32_t *counts,
    uint8_t *mask, const uint8_t *reasons)
{
    const uint32_t allSet = elementBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    int64_t n = last - first;
    counts += first;
    if (reasons != NULL) {
	reasons += first;
    }
    if (mask != NULL) {
	mask += first;
    }
    if (reasons != NULL && mask != NULL) {
	maskPixelsOf<true, true>(n, allSet, counts, mask, reasons);
    } else if (reasons != NULL) {
	maskPixelsOf<true, false>(n, allSet, counts, mask, reasons);
    } else if (mask != NULL) {
	maskPixelsOf<false, true>(n, allSet, counts, mask, reasons);
    } else {
	maskPixelsOf<false, false>(n, allSet, counts, mask, reasons);
    }
}

/* The elements block b of a blocked chunk holds. */
int64_t
blockElementCount(const EigerChunk *chunk, int64_t b, int64_t blockedElements)
{
    return std::min(chunk->blockElements, blockedElements - b * chunk->blockElements);
}

/* The first block of part of parts. */
int64_t
partFirstBlock(int64_t blocks, int part, int parts)
{
    return blocks * part / parts;
}

/*
 * Finds the count blocks after the chunk's two header words, each its
 * compressed size (4 bytes, big-endian) and that many bytes, in
 * chunk->blocks; where the last one ends in *endPtr.
 */
bool
findBlocks(EigerChunk *chunk, int64_t count, int64_t *endPtr, EigerFailure *failure)
{
    const std::vector<uint8_t> &bytes = chunk->bytes;
    int64_t size = (int64_t) bytes.size();
    int64_t pos = 12;
    for (int64_t b = 0; b < count; b++) {
	if (size - pos < 4) {
	    return chunkFailure(chunk, failure, "the chunk ends in block %lld of %lld",
		    (long long) b + 1, (long long) count);
	}
	uint32_t compressed = readBigEndian32(bytes.data() + pos);
	if (compressed > (uint64_t) (size - pos - 4)) {
	    return chunkFailure(chunk, failure, "block %lld of %lld is longer (%u bytes)"
		    " than the chunk", (long long) b + 1, (long long) count, compressed);
	}
	chunk->blocks.push_back(pos);
	pos += 4 + compressed;
    }
    *endPtr = pos;
    return true;
}

bool
parseBitshuffle(EigerChunk *chunk, EigerFailure *failure)
{
    const std::vector<uint8_t> &bytes = chunk->bytes;
    int64_t size = (int64_t) bytes.size();
    int s = chunk->elementBytes;
    uint32_t blockBytes = readBigEndian32(bytes.data() + 8);
    if (blockBytes == 0 || blockBytes % (8 * s) != 0) {
	return chunkFailure(chunk, failure, "the bitshuffle block size %u is not"
		" a multiple of 8 elements of %d bytes", blockBytes, s);
    }
    chunk->blockElements = blockBytes / s;
    int64_t blocked = chunk->elements - chunk->elements % 8;
    int64_t count = (blocked + chunk->blockElements - 1) / chunk->blockElements;
    int64_t pos;
    if (!findBlocks(chunk, count, &pos, failure)) {
	return false;
    }
    int64_t leftover = (chunk->elements % 8) * s;
    if (size - pos != leftover) {
	return chunkFailure(chunk, failure, "the chunk has %lld bytes after its"
		" blocks, not the %lld of its last elements", (long long) (size - pos),
		(long long) leftover);
    }
    return true;
}

bool
parseLz4(EigerChunk *chunk, EigerFailure *failure)
{
    const std::vector<uint8_t> &bytes = chunk->bytes;
    int64_t size = (int64_t) bytes.size();
    int64_t total = chunk->elements * chunk->elementBytes;
    int64_t blockBytes = std::min<int64_t>(readBigEndian32(bytes.data() + 8), total);
    if (blockBytes == 0 || (blockBytes < total && blockBytes % chunk->elementBytes != 0)) {
	return chunkFailure(chunk, failure, "the LZ4 block size %lld is not"
		" a multiple of the element's %d bytes", (long long) blockBytes,
		chunk->elementBytes);
    }
    chunk->blockElements = blockBytes / chunk->elementBytes;
    int64_t count = (total + blockBytes - 1) / blockBytes;
    int64_t pos;
    if (!findBlocks(chunk, count, &pos, failure)) {
	return false;
    }
    if (pos != size) {
	return chunkFailure(chunk, failure, "the chunk has %lld bytes after its"
		" last block", (long long) (size - pos));
    }
    return true;
}

/*
 * Blocks first .. last - 1 of a bitshuffle+LZ4 chunk into counts, each
 * masked while it is in the cache.
 */
bool
decodeBitshuffleBlocks(const EigerChunk *chunk, int64_t first, int64_t last,
    uint32_t *counts, uint8_t *mask, const uint8_t *reasons, EigerFailure *failure)
{
    int s = chunk->elementBytes;
    int64_t blocked = chunk->elements - chunk->elements % 8;
    std::vector<uint8_t> scratch((size_t) (std::min(chunk->blockElements, blocked) * s));
    for (int64_t b = first; b < last; b++) {
	const uint8_t *block = chunk->bytes.data() + chunk->blocks[b];
	uint32_t compressed = readBigEndian32(block);
	int64_t n = blockElementCount(chunk, b, blocked);
	int got = LZ4_decompress_safe((const char *) block + 4, (char *) scratch.data(),
		(int) compressed, (int) (n * s));
	if (got != n * s) {
	    return chunkFailure(chunk, failure, "block %lld of %lld does not"
		    " decompress to its %lld bytes", (long long) b + 1,
		    (long long) chunk->blocks.size(), (long long) (n * s));
	}
	int64_t start = b * chunk->blockElements;
	unshuffleBlock(scratch.data(), n, s, counts + start);
	maskPixels(start, start + n, s, counts, mask, reasons);
    }
    return true;
}

/* Blocks first .. last - 1 of an LZ4 chunk into counts, and masked. */
bool
decodeLz4Blocks(const EigerChunk *chunk, int64_t first, int64_t last,
    uint32_t *counts, uint8_t *mask, const uint8_t *reasons, EigerFailure *failure)
{
    int s = chunk->elementBytes;
    std::vector<uint8_t> scratch;
    for (int64_t b = first; b < last; b++) {
	const uint8_t *block = chunk->bytes.data() + chunk->blocks[b];
	uint32_t compressed = readBigEndian32(block);
	int64_t n = blockElementCount(chunk, b, chunk->elements);
	int64_t start = b * chunk->blockElements;
	uint32_t *out = counts + start;
	if (compressed == n * s) {
	    copyElements(block + 4, n, s, out);
	    maskPixels(start, start + n, s, counts, mask, reasons);
	    continue;
	}
	uint8_t *target = (uint8_t *) out;
	if (s != 4) {
	    scratch.resize((size_t) (n * s));
	    target = scratch.data();
	}
	int got = LZ4_decompress_safe((const char *) block + 4, (char *) target,
		(int) compressed, (int) (n * s));
	if (got != n * s) {
	    return chunkFailure(chunk, failure, "block %lld of %lld does not"
		    " decompress to its %lld bytes", (long long) b + 1,
		    (long long) chunk->blocks.size(), (long long) (n * s));
	}
	if (s != 4) {
	    copyElements(target, n, s, out);
	}
	maskPixels(start, start + n, s, counts, mask, reasons);
    }
    return true;
}

} // namespace

/*
 * setEigerFailure --
 *
 *	Writes "place: " and the message format makes of args into *failure
 *	(nothing when it is NULL); the message alone when the place leaves
 *	no room. Returns false, the failure's result.
 */
bool
setEigerFailure(EigerFailure *failure, const std::string &place,
    const char *format, va_list args)
{
    if (failure == NULL) {
	return false;
    }
    int n = snprintf(failure->message, sizeof(failure->message), "%s: ",
	    place.c_str());
    if (n < 0 || n >= (int) sizeof(failure->message)) {
	n = 0;
    }
    vsnprintf(failure->message + n, sizeof(failure->message) - n, format, args);
    return false;
}

/*
 * parseEigerChunk --
 *
 *	Checks a chunk's framing against the frame it must hold (bytes,
 *	filter, elementBytes, elements and where set) and finds its blocks,
 *	so that decodeEigerChunkPart need look at no other part's bytes.
 *	False, with the message in *failure, when the chunk is not one.
 */

bool
parseEigerChunk(EigerChunk *chunk, EigerFailure *failure)
{
    chunk->blocks.clear();
    chunk->blockElements = 0;
    int64_t total = chunk->elements * chunk->elementBytes;
    int64_t size = (int64_t) chunk->bytes.size();
    if (chunk->elementBytes != 2 && chunk->elementBytes != 4) {
	return chunkFailure(chunk, failure, "elements of %d bytes are not"
		" 16- or 32-bit counts", chunk->elementBytes);
    }
    if (chunk->elements <= 0 || chunk->elements > INT32_MAX / 4) {
	return chunkFailure(chunk, failure, "a frame of %lld pixels is not one we read",
		(long long) chunk->elements);
    }
    if (chunk->filter == EIGER_FILTER_NONE) {
	if (size != total) {
	    return chunkFailure(chunk, failure, "the chunk holds %lld bytes, not"
		    " the frame's %lld", (long long) size, (long long) total);
	}
	chunk->blockElements = chunk->elements;
	return true;
    }
    if (size < 12) {
	return chunkFailure(chunk, failure, "the chunk holds %lld bytes, too few"
		" for its header", (long long) size);
    }
    uint64_t stated = readBigEndian64(chunk->bytes.data());
    if (stated != (uint64_t) total) {
	return chunkFailure(chunk, failure, "the chunk holds %llu bytes, not the"
		" frame's %lld", (unsigned long long) stated, (long long) total);
    }
    if (chunk->filter == EIGER_FILTER_BITSHUFFLE_LZ4) {
	return parseBitshuffle(chunk, failure);
    }
    if (chunk->filter == EIGER_FILTER_LZ4) {
	return parseLz4(chunk, failure);
    }
    return chunkFailure(chunk, failure, "filter %d is not one we read",
	    (int) chunk->filter);
}

/*
 * eigerChunkParts --
 *
 *	How many parts a parsed chunk can be decoded in at most, each
 *	doing some of the work.
 */

int
eigerChunkParts(const EigerChunk *chunk)
{
    if (chunk->filter == EIGER_FILTER_NONE) {
	return (int) ((chunk->elements + PLAIN_PART_ELEMENTS - 1) / PLAIN_PART_ELEMENTS);
    }
    return std::max<int>(1, (int) chunk->blocks.size());
}

/*
 * decodeEigerChunkPart --
 *
 *	Decodes part of parts of a parsed chunk: a share of its blocks (the
 *	last part also the unshuffled elements after them) into the same
 *	pixels of counts (the whole frame's array) and, when not NULL,
 *	mask, through the frame's pixel mask reasons when not NULL. Parts
 *	touch only their own pixels, so they may run at once on any
 *	threads. False, with the message in *failure, for a block that does
 *	not decode; its pixels are then undefined.
 */

bool
decodeEigerChunkPart(const EigerChunk *chunk, int part, int parts, uint32_t *counts,
    uint8_t *mask, const uint8_t *pixelReasons, EigerFailure *failure)
{
    if (parts < 1 || part < 0 || part >= parts) {
	return chunkFailure(chunk, failure, "part %d of %d is not a part", part, parts);
    }
    int s = chunk->elementBytes;
    if (chunk->filter == EIGER_FILTER_NONE) {
	int64_t first = chunk->elements * part / parts;
	int64_t stop = chunk->elements * (part + 1) / parts;
	for (int64_t at = first; at < stop; at += PLAIN_PIECE_ELEMENTS) {
	    int64_t n = std::min(PLAIN_PIECE_ELEMENTS, stop - at);
	    copyElements(chunk->bytes.data() + at * s, n, s, counts + at);
	    maskPixels(at, at + n, s, counts, mask, pixelReasons);
	}
	return true;
    }
    int64_t blocks = (int64_t) chunk->blocks.size();
    int64_t b0 = partFirstBlock(blocks, part, parts);
    int64_t b1 = partFirstBlock(blocks, part + 1, parts);
    bool ok = chunk->filter == EIGER_FILTER_BITSHUFFLE_LZ4
	    ? decodeBitshuffleBlocks(chunk, b0, b1, counts, mask, pixelReasons, failure)
	    : decodeLz4Blocks(chunk, b0, b1, counts, mask, pixelReasons, failure);
    if (ok && part == parts - 1 && chunk->filter == EIGER_FILTER_BITSHUFFLE_LZ4) {
	int64_t leftover = chunk->elements % 8;
	int64_t at = chunk->elements - leftover;
	copyElements(chunk->bytes.data() + chunk->bytes.size() - leftover * s, leftover, s,
		counts + at);
	maskPixels(at, chunk->elements, s, counts, mask, pixelReasons);
    }
    return ok;
}

/*
 * freeEigerChunk --
 *
 *	Gives back the chunk's memory; it may be read into again.
 */

void
freeEigerChunk(EigerChunk *chunk)
{
    std::vector<uint8_t>().swap(chunk->bytes);
    std::vector<int64_t>().swap(chunk->blocks);
    chunk->elements = 0;
    chunk->blockElements = 0;
}

/*
 * eigerMaskReason --
 *
 *	The reason for a pixel_mask value, by the NeXus bits Dectris
 *	writes: 0 gap, 1 dead, 2 under-responding, 3 over-responding,
 *	4 noisy, 8 masked by the user, 31 a virtual pixel (its value
 *	interpolated, and counted); any other bit is bad without a reason.
 *	The first of gap, dead, hot and noisy set wins.
 */

uint8_t
eigerMaskReason(uint32_t bits)
{
    bits &= ~(1u << 31);
    if (bits == 0) {
	return MASK_NONE;
    }
    if (bits & 1u) {
	return MASK_GAP;
    }
    if (bits & 2u) {
	return MASK_DEAD;
    }
    if (bits & 8u) {
	return MASK_HOT;
    }
    if (bits & 16u) {
	return MASK_NOISY;
    }
    return MASK_BAD;
}

/*
 * bitshuffleBlock --
 *
 *	Shuffles count elements (a multiple of 8) of elementBytes each into
 *	out, as the bitshuffle filter stores them.
 */

void
bitshuffleBlock(const uint8_t *in, int64_t count, int elementBytes, uint8_t *out)
{
    int64_t rowBytes = count / 8;
    for (int64_t g = 0; g < rowBytes; g++) {
	for (int j = 0; j < elementBytes; j++) {
	    uint64_t x = 0;
	    for (int m = 0; m < 8; m++) {
		x |= (uint64_t) in[(8 * g + m) * elementBytes + j] << (8 * m);
	    }
	    x = transposeBits8x8(x);
	    for (int k = 0; k < 8; k++) {
		out[(j * 8 + k) * rowBytes + g] = (uint8_t) (x >> (8 * k));
	    }
	}
    }
}

/*
 * encodeBitshuffleLz4 --
 *
 *	count little-endian elements of elementBytes each as the chunk the
 *	bitshuffle filter writes with LZ4, into *out; blockElements 0 takes
 *	the filter's default (8 kB of elements).
 */

void
encodeBitshuffleLz4(const void *elements, int64_t count, int elementBytes,
    int64_t blockElements, std::vector<uint8_t> *out)
{
    const uint8_t *in = (const uint8_t *) elements;
    if (blockElements <= 0) {
	blockElements = std::max<int64_t>(128, TARGET_BLOCK_BYTES / elementBytes / 8 * 8);
    }
    out->clear();
    appendBigEndian(out, (uint64_t) (count * elementBytes), 8);
    appendBigEndian(out, (uint64_t) (blockElements * elementBytes), 4);
    std::vector<uint8_t> shuffled((size_t) (blockElements * elementBytes));
    std::vector<char> packed(LZ4_compressBound((int) (blockElements * elementBytes)));
    int64_t blocked = count - count % 8;
    for (int64_t first = 0; first < blocked; first += blockElements) {
	int64_t n = std::min(blockElements, blocked - first);
	bitshuffleBlock(in + first * elementBytes, n, elementBytes, shuffled.data());
	int size = LZ4_compress_default((const char *) shuffled.data(), packed.data(),
		(int) (n * elementBytes), (int) packed.size());
	appendBigEndian(out, (uint64_t) size, 4);
	out->insert(out->end(), packed.begin(), packed.begin() + size);
    }
    out->insert(out->end(), in + blocked * elementBytes, in + count * elementBytes);
}
