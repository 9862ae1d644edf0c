/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerChunkFuzz.cpp --
 *
 *	libFuzzer target for the Eiger chunk codec: each input is a control
 *	byte and a chunk. The control byte picks the filter (none, LZ4,
 *	bitshuffle+LZ4), the element width, the number of parts and whether
 *	a pixel mask is given; the frame's size is the one the chunk's
 *	header states (or its length, unfiltered), unless the control byte
 *	asks for the next two bytes' instead. A chunk that parses is decoded
 *	whole and in parts, in reverse order: both must succeed or fail
 *	together and agree in every pixel, masked pixels must read 0 and
 *	every mask byte be a reason. A crash, a sanitizer report or a
 *	disagreement stops it.
 *
 *	With -seeds DIRECTORY as its only arguments it writes the seed
 *	corpus instead: chunks of each filter and width, whole and broken.
 */

#include "eigerReader.h"
#include "frameMask.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

/* Frames of at most this many pixels: enough for blocks of 2048 and more. */
const int64_t MOST_ELEMENTS = 1 << 16;

uint64_t
bigEndian(const uint8_t *p, int bytes)
{
    uint64_t value = 0;
    for (int k = 0; k < bytes; k++) {
	value = (value << 8) | p[k];
    }
    return value;
}

/* Decodes chunk in parts parts, last first; whether every part decoded. */
bool
decodeInParts(const EigerChunk &chunk, int parts, const uint8_t *reasons,
    std::vector<uint32_t> *counts, std::vector<uint8_t> *mask)
{
    counts->assign((size_t) chunk.elements, 0xA5A5A5A5u);
    mask->assign((size_t) chunk.elements, 0xA5);
    bool ok = true;
    for (int part = parts - 1; part >= 0; part--) {
	EigerFailure failure;
	if (!decodeEigerChunkPart(&chunk, part, parts, counts->data(), mask->data(),
		reasons, &failure)) {
	    if (failure.message[0] == '\0') {
		abort();
	    }
	    ok = false;
	}
    }
    return ok;
}

/* Writes one seed file. */
void
writeSeed(const std::string &dir, const char *name, uint8_t control,
    const std::vector<uint8_t> &chunk)
{
    std::string path = dir + "/" + name;
    FILE *out = fopen(path.c_str(), "wb");
    if (out == NULL || fputc(control, out) == EOF
	    || fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()
	    || fclose(out) != 0) {
	perror(path.c_str());
	exit(1);
    }
}

/* The seed corpus: chunks our own encoder writes, and some broken. */
int
writeSeeds(const std::string &dir)
{
    for (int bytes : {2, 4}) {
	for (int64_t count : {1, 13, 64, 700, 5003}) {
	    std::vector<uint8_t> elements((size_t) (count * bytes));
	    for (size_t i = 0; i < elements.size(); i++) {
		elements[i] = (uint8_t) ((i * 7) % 5 == 0 ? 0xFF : (i * 13) & 0x1F);
	    }
	    uint8_t width = bytes == 4 ? 4 : 0;
	    std::string stem = std::to_string(count) + "x" + std::to_string(bytes);
	    std::vector<uint8_t> chunk;
	    encodeBitshuffleLz4(elements.data(), count, bytes, 0, &chunk);
	    writeSeed(dir, ("bitshuffle" + stem).c_str(), (uint8_t) (2 | width | (2 << 3)), chunk);
	    encodeBitshuffleLz4(elements.data(), count, bytes, 16, &chunk);
	    writeSeed(dir, ("smallBlocks" + stem).c_str(), (uint8_t) (2 | width | (5 << 3) | 64),
		    chunk);
	    chunk.resize(chunk.size() / 2);
	    writeSeed(dir, ("truncated" + stem).c_str(), (uint8_t) (2 | width), chunk);
	    writeSeed(dir, ("plain" + stem).c_str(), (uint8_t) (0 | width | (1 << 3)), elements);
	    /* LZ4's framing, one raw block. */
	    std::vector<uint8_t> lz4;
	    for (int k = 7; k >= 0; k--) {
		lz4.push_back((uint8_t) ((uint64_t) elements.size() >> (8 * k)));
	    }
	    for (int k = 3; k >= 0; k--) {
		lz4.push_back((uint8_t) ((uint64_t) elements.size() >> (8 * k)));
	    }
	    for (int k = 3; k >= 0; k--) {
		lz4.push_back((uint8_t) ((uint64_t) elements.size() >> (8 * k)));
	    }
	    lz4.insert(lz4.end(), elements.begin(), elements.end());
	    writeSeed(dir, ("lz4raw" + stem).c_str(), (uint8_t) (1 | width | (3 << 3)), lz4);
	}
    }
    return 0;
}

} // namespace

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (*argc == 3 && strcmp((*argv)[1], "-seeds") == 0) {
	exit(writeSeeds((*argv)[2]));
    }
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
	return 0;
    }
    uint8_t control = data[0];
    static const EigerFilter filters[4] = {EIGER_FILTER_NONE, EIGER_FILTER_LZ4,
	    EIGER_FILTER_BITSHUFFLE_LZ4, EIGER_FILTER_BITSHUFFLE_LZ4};
    EigerChunk chunk;
    chunk.filter = filters[control & 3];
    chunk.elementBytes = (control & 4) ? 4 : 2;
    int parts = 1 + ((control >> 3) & 7);
    bool masked = (control & 64) != 0;
    const uint8_t *bytes = data + 1;
    size_t length = size - 1;
    if ((control & 128) && length >= 2) {
	chunk.elements = (int64_t) bigEndian(bytes, 2);
	bytes += 2;
	length -= 2;
    } else if (chunk.filter == EIGER_FILTER_NONE) {
	chunk.elements = (int64_t) (length / chunk.elementBytes);
    } else {
	chunk.elements = length >= 8 ? (int64_t) (bigEndian(bytes, 8) / chunk.elementBytes) : 1;
    }
    if (chunk.elements < 1 || chunk.elements > MOST_ELEMENTS) {
	chunk.elements = 1;
    }
    chunk.bytes.assign(bytes, bytes + length);
    chunk.where = "\"fuzz.h5\": /entry/data/data[0]";
    EigerFailure failure;
    failure.message[0] = '\0';
    if (!parseEigerChunk(&chunk, &failure)) {
	if (failure.message[0] == '\0') {
	    abort();
	}
	return 0;
    }
    std::vector<uint8_t> reasons;
    if (masked) {
	reasons.resize((size_t) chunk.elements);
	for (size_t i = 0; i < reasons.size(); i++) {
	    reasons[i] = (uint8_t) (i % 11 == 0 ? MASK_DEAD : i % 17 == 0 ? MASK_GAP : MASK_NONE);
	}
    }
    const uint8_t *given = masked ? reasons.data() : NULL;
    std::vector<uint32_t> whole, split;
    std::vector<uint8_t> wholeMask, splitMask;
    bool wholeOk = decodeInParts(chunk, 1, given, &whole, &wholeMask);
    bool splitOk = decodeInParts(chunk, parts, given, &split, &splitMask);
    if (wholeOk != splitOk) {
	abort();
    }
    if (!wholeOk) {
	return 0;
    }
    for (size_t i = 0; i < whole.size(); i++) {
	if (whole[i] != split[i] || wholeMask[i] != splitMask[i]
		|| wholeMask[i] >= MASK_REASONS
		|| (wholeMask[i] != MASK_NONE && whole[i] != 0)
		|| (masked && reasons[i] != MASK_NONE && wholeMask[i] != reasons[i])
		|| (chunk.elementBytes == 2 && whole[i] > 0xFFFF)) {
	    abort();
	}
    }
    return 0;
}
