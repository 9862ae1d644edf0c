/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerReaderTest.cpp --
 *
 *	The Eiger reader: the chunk codec on chunks built here by the
 *	format's definition (bit by bit, then LZ4), whole and in parts, for
 *	both widths, the blocks' edge sizes and LZ4's own framing; the mask
 *	reasons of the NeXus bits and of all-bits-set counts, and a pixel
 *	mask compressed as the frames are; a table of
 *	broken chunks and one of broken files, each with its message; and
 *	following a collection whose data files appear and fill. eiger.h5py
 *	(eigerCompare.py) holds whole collections against h5py.
 */

#include <gtest/gtest.h>

#include "eigerReader.h"
#include "frameMask.h"

#include <hdf5.h>
#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

/* --- chunks, built from the format's definition ------------------------ */

void
appendBigEndian(std::vector<uint8_t> *out, uint64_t value, int bytes)
{
    for (int k = bytes - 1; k >= 0; k--) {
	out->push_back((uint8_t) (value >> (8 * k)));
    }
}

/* Row 8j + k, bit i (least significant first): bit k of byte j of element i. */
std::vector<uint8_t>
shuffleByDefinition(const uint8_t *in, int64_t count, int elementBytes)
{
    std::vector<uint8_t> out((size_t) (count * elementBytes), 0);
    int64_t rowBytes = count / 8;
    for (int64_t i = 0; i < count; i++) {
	for (int j = 0; j < elementBytes; j++) {
	    for (int k = 0; k < 8; k++) {
		if ((in[i * elementBytes + j] >> k) & 1) {
		    out[(size_t) ((j * 8 + k) * rowBytes + i / 8)] |= (uint8_t) (1 << (i % 8));
		}
	    }
	}
    }
    return out;
}

std::vector<uint8_t>
lz4Block(const uint8_t *in, int64_t n)
{
    std::vector<uint8_t> out((size_t) LZ4_compressBound((int) n));
    int size = LZ4_compress_default((const char *) in, (char *) out.data(), (int) n,
	    (int) out.size());
    out.resize((size_t) size);
    return out;
}

/* Little-endian elements of the values. */
std::vector<uint8_t>
elementBytes(const std::vector<uint32_t> &values, int bytes)
{
    std::vector<uint8_t> out;
    for (uint32_t value : values) {
	for (int b = 0; b < bytes; b++) {
	    out.push_back((uint8_t) (value >> (8 * b)));
	}
    }
    return out;
}

/* A bitshuffle+LZ4 chunk of the values, blocks of blockElements. */
std::vector<uint8_t>
bitshuffleChunk(const std::vector<uint32_t> &values, int bytes, int64_t blockElements)
{
    std::vector<uint8_t> in = elementBytes(values, bytes), out;
    int64_t count = (int64_t) values.size();
    appendBigEndian(&out, (uint64_t) (count * bytes), 8);
    appendBigEndian(&out, (uint64_t) (blockElements * bytes), 4);
    int64_t blocked = count - count % 8;
    for (int64_t first = 0; first < blocked; first += blockElements) {
	int64_t n = std::min(blockElements, blocked - first);
	std::vector<uint8_t> shuffled = shuffleByDefinition(in.data() + first * bytes, n, bytes);
	std::vector<uint8_t> packed = lz4Block(shuffled.data(), n * bytes);
	appendBigEndian(&out, packed.size(), 4);
	out.insert(out.end(), packed.begin(), packed.end());
    }
    out.insert(out.end(), in.begin() + blocked * bytes, in.end());
    return out;
}

/*
 * An LZ4 (32004) chunk of the values; raw, every block stored as it is,
 * as the filter stores those LZ4 would not shrink.
 */
std::vector<uint8_t>
lz4Chunk(const std::vector<uint32_t> &values, int bytes, int64_t blockBytes, bool raw)
{
    std::vector<uint8_t> in = elementBytes(values, bytes), out;
    appendBigEndian(&out, in.size(), 8);
    appendBigEndian(&out, (uint64_t) blockBytes, 4);
    for (size_t first = 0; first < in.size(); first += (size_t) blockBytes) {
	size_t n = std::min((size_t) blockBytes, in.size() - first);
	std::vector<uint8_t> packed = lz4Block(in.data() + first, (int64_t) n);
	if (raw || packed.size() >= n) {
	    packed.assign(in.begin() + first, in.begin() + first + n);
	}
	appendBigEndian(&out, packed.size(), 4);
	out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

/* Values of every width, a few all-bits-set, from a fixed seed. */
std::vector<uint32_t>
someValues(int64_t count, int bytes, uint64_t seed)
{
    std::vector<uint32_t> values((size_t) count);
    uint32_t top = bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    for (int64_t i = 0; i < count; i++) {
	seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
	uint32_t r = (uint32_t) (seed >> 33);
	values[(size_t) i] = (i % 5 == 0 ? r & 0xFF : r % 3 == 0 ? r : r & 0xFFF) & top;
    }
    if (count > 3) {
	values[3] = top;
    }
    return values;
}

EigerChunk
makeChunk(std::vector<uint8_t> bytes, EigerFilter filter, int elementBytes, int64_t elements)
{
    EigerChunk chunk;
    chunk.bytes = std::move(bytes);
    chunk.filter = filter;
    chunk.elementBytes = elementBytes;
    chunk.elements = elements;
    chunk.where = "\"x.h5\": /entry/data/data[0]";
    return chunk;
}

/* What decoding gives for values with the all-bits-set ones masked. */
void
expectDecoded(const EigerChunk &chunk, const std::vector<uint32_t> &values, int parts,
    const std::string &label)
{
    std::vector<uint32_t> counts(values.size(), 0xDEADBEEF);
    std::vector<uint8_t> mask(values.size(), 0xEE);
    EigerFailure failure;
    for (int part = parts - 1; part >= 0; part--) {
	ASSERT_TRUE(decodeEigerChunkPart(&chunk, part, parts, counts.data(), mask.data(),
		NULL, &failure)) << label << ": " << failure.message;
    }
    uint32_t top = chunk.elementBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    for (size_t i = 0; i < values.size(); i++) {
	bool masked = values[i] == top;
	ASSERT_EQ(counts[i], masked ? 0u : values[i]) << label << ", pixel " << i;
	ASSERT_EQ(mask[i], masked ? MASK_BAD : MASK_NONE) << label << ", pixel " << i;
    }
}

TEST(EigerChunk, DecodesBitshuffleAndLz4InAnyParts)
{
    struct Case {
	int64_t elements;
	int bytes;
	int64_t blockElements;
    } cases[] = {
	{1, 4, 2048},		/* only unshuffled leftovers */
	{7, 2, 4096},
	{8, 4, 2048},		/* one block of one group */
	{64, 2, 4096},		/* one vector's worth */
	{100, 4, 2048},		/* a short block and 4 left over */
	{5000, 4, 2048},	/* two blocks, a last of 904, no leftovers */
	{5003, 2, 4096},
	{4150 * 3 + 5, 4, 2048},
	{1000, 4, 24},		/* rows of 3 bytes: no vector at all */
	{1000, 2, 72},		/* rows of 9: a vector and a group */
    };
    for (const Case &c : cases) {
	std::vector<uint32_t> values = someValues(c.elements, c.bytes, (uint64_t) c.elements);
	std::string label = std::to_string(c.elements) + " x " + std::to_string(c.bytes)
		+ " bytes, blocks of " + std::to_string(c.blockElements);
	EigerFailure failure;
	EigerChunk chunk = makeChunk(bitshuffleChunk(values, c.bytes, c.blockElements),
		EIGER_FILTER_BITSHUFFLE_LZ4, c.bytes, c.elements);
	ASSERT_TRUE(parseEigerChunk(&chunk, &failure)) << label << ": " << failure.message;
	int most = eigerChunkParts(&chunk);
	for (int parts : {1, 2, most, most + 3}) {
	    expectDecoded(chunk, values, parts, "bitshuffle " + label);
	}

	/* Our own encoder writes the chunk the definition gives. */
	std::vector<uint8_t> encoded;
	std::vector<uint8_t> in = elementBytes(values, c.bytes);
	encodeBitshuffleLz4(in.data(), c.elements, c.bytes, c.blockElements, &encoded);
	EXPECT_EQ(encoded, chunk.bytes) << label;

	for (bool raw : {false, true}) {
	    EigerChunk lz4 = makeChunk(lz4Chunk(values, c.bytes, c.blockElements * c.bytes,
		    raw), EIGER_FILTER_LZ4, c.bytes, c.elements);
	    ASSERT_TRUE(parseEigerChunk(&lz4, &failure)) << label << ": " << failure.message;
	    expectDecoded(lz4, values, 3, std::string(raw ? "raw " : "") + "LZ4 " + label);
	}
	EigerChunk plain = makeChunk(elementBytes(values, c.bytes), EIGER_FILTER_NONE,
		c.bytes, c.elements);
	ASSERT_TRUE(parseEigerChunk(&plain, &failure)) << failure.message;
	expectDecoded(plain, values, 2, "plain " + label);
    }
}

TEST(EigerChunk, DefaultBlockIsEightKilobytes)
{
    std::vector<uint32_t> values = someValues(10000, 2, 9);
    std::vector<uint8_t> in = elementBytes(values, 2), encoded;
    encodeBitshuffleLz4(in.data(), 10000, 2, 0, &encoded);
    EXPECT_EQ(encoded, bitshuffleChunk(values, 2, 4096));
}

TEST(EigerChunk, MaskReasons)
{
    struct Case {
	uint32_t bits;
	uint8_t reason;
    } cases[] = {
	{0, MASK_NONE}, {1, MASK_GAP}, {2, MASK_DEAD}, {4, MASK_BAD}, {8, MASK_HOT},
	{16, MASK_NOISY}, {1u << 8, MASK_BAD}, {1u << 31, MASK_NONE},
	{2 | 8, MASK_DEAD}, {1 | 16, MASK_GAP}, {(1u << 31) | 8, MASK_HOT},
    };
    for (const Case &c : cases) {
	EXPECT_EQ(eigerMaskReason(c.bits), c.reason) << "bits " << c.bits;
    }

    /* The file's reasons come first; counts of masked pixels are 0. */
    std::vector<uint32_t> values = {5, 0xFFFF, 7, 0xFFFF, 9, 10, 11, 12, 13};
    std::vector<uint8_t> reasons = {0, 0, MASK_DEAD, MASK_GAP, 0, 0, 0, 0, MASK_HOT};
    EigerChunk chunk = makeChunk(bitshuffleChunk(values, 2, 8), EIGER_FILTER_BITSHUFFLE_LZ4,
	    2, 9);
    EigerFailure failure;
    ASSERT_TRUE(parseEigerChunk(&chunk, &failure)) << failure.message;
    std::vector<uint32_t> counts(9);
    std::vector<uint8_t> mask(9);
    ASSERT_TRUE(decodeEigerChunkPart(&chunk, 0, 1, counts.data(), mask.data(),
	    reasons.data(), &failure)) << failure.message;
    EXPECT_EQ(counts, (std::vector<uint32_t>{5, 0, 0, 0, 9, 10, 11, 12, 0}));
    EXPECT_EQ(mask, (std::vector<uint8_t>{0, MASK_BAD, MASK_DEAD, MASK_GAP, 0, 0, 0, 0,
	    MASK_HOT}));
}

/* The chunk's first n bytes alone. */
void
cut(EigerChunk *chunk, size_t n)
{
    chunk->bytes.erase(chunk->bytes.begin() + (ptrdiff_t) n, chunk->bytes.end());
}

TEST(EigerChunk, BrokenChunksAreNamed)
{
    std::vector<uint32_t> values = someValues(100, 4, 3);
    std::vector<uint8_t> good = bitshuffleChunk(values, 4, 64);
    const std::string where = "\"x.h5\": /entry/data/data[0]: ";
    struct Case {
	const char *name;
	std::function<void(EigerChunk *)> breakIt;
	bool parses;
	const char *message;
    } cases[] = {
	{"short header", [](EigerChunk *c) { cut(c, 11); }, false,
	    "the chunk holds 11 bytes, too few for its header"},
	{"another frame's size", [](EigerChunk *c) { c->bytes[7] ^= 4; }, false,
	    "the chunk holds 404 bytes, not the frame's 400"},
	{"block size 0", [](EigerChunk *c) { memset(&c->bytes[8], 0, 4); }, false,
	    "the bitshuffle block size 0 is not a multiple of 8 elements of 4 bytes"},
	{"block of 7 elements", [](EigerChunk *c) { memset(&c->bytes[8], 0, 4);
	    c->bytes[11] = 28; }, false,
	    "the bitshuffle block size 28 is not a multiple of 8 elements of 4 bytes"},
	{"truncated in a block", [](EigerChunk *c) { cut(c, c->bytes.size() - 40); },
	    false, "block 2 of 2 is longer"},
	{"ends before a block", [](EigerChunk *c) { c->elements = 200;
	    c->bytes[7] = 0x20; c->bytes[6] = 3; cut(c, c->bytes.size() - 16); },
	    false, "the chunk ends in block 3 of 4"},
	{"bytes after the blocks", [](EigerChunk *c) { c->bytes.push_back(0); }, false,
	    "the chunk has 17 bytes after its blocks, not the 16 of its last elements"},
	{"a block that is not LZ4", [](EigerChunk *c) { memset(&c->bytes[16], 0xFF, 8); },
	    true, "block 1 of 2 does not decompress to its 256 bytes"},
	{"a frame of no pixels", [](EigerChunk *c) { c->elements = 0; }, false,
	    "a frame of 0 pixels is not one we read"},
	{"another filter", [](EigerChunk *c) { c->filter = (EigerFilter) 307; }, false,
	    "filter 307 is not one we read"},
	{"plain of another size", [](EigerChunk *c) { c->filter = EIGER_FILTER_NONE;
	    cut(c, 236); }, false,
	    "the chunk holds 236 bytes, not the frame's 400"},
    };
    for (const Case &c : cases) {
	EigerChunk chunk = makeChunk(good, EIGER_FILTER_BITSHUFFLE_LZ4, 4, 100);
	c.breakIt(&chunk);
	EigerFailure failure;
	failure.message[0] = '\0';
	bool parsed = parseEigerChunk(&chunk, &failure);
	ASSERT_EQ(parsed, c.parses) << c.name << ": " << failure.message;
	if (parsed) {
	    std::vector<uint32_t> counts(100);
	    ASSERT_FALSE(decodeEigerChunkPart(&chunk, 0, 1, counts.data(), NULL, NULL,
		    &failure)) << c.name;
	}
	EXPECT_EQ(std::string(failure.message).substr(0, where.size() + strlen(c.message)),
		where + c.message) << c.name;
    }

    /* An LZ4 chunk's framing, and parts that are not parts. */
    EigerChunk lz4 = makeChunk(lz4Chunk(values, 4, 256, false), EIGER_FILTER_LZ4, 4, 100);
    lz4.bytes.push_back(1);
    EigerFailure failure;
    ASSERT_FALSE(parseEigerChunk(&lz4, &failure));
    EXPECT_EQ(std::string(failure.message), where + "the chunk has 1 bytes after its last block");
    lz4 = makeChunk(lz4Chunk(values, 4, 250, false), EIGER_FILTER_LZ4, 4, 100);
    ASSERT_FALSE(parseEigerChunk(&lz4, &failure));
    EXPECT_EQ(std::string(failure.message), where + "the LZ4 block size 250 is not a multiple"
	    " of the element's 4 bytes");
    EigerChunk chunk = makeChunk(good, EIGER_FILTER_BITSHUFFLE_LZ4, 4, 100);
    ASSERT_TRUE(parseEigerChunk(&chunk, &failure));
    std::vector<uint32_t> counts(100);
    EXPECT_FALSE(decodeEigerChunkPart(&chunk, 2, 2, counts.data(), NULL, NULL, &failure));
    EXPECT_EQ(std::string(failure.message), where + "part 2 of 2 is not a part");
}

/* --- files -------------------------------------------------------------- */

/* A stand-in for the bitshuffle filter, so that datasets can name it. */
size_t
refuseFilter(unsigned, size_t, const unsigned[], size_t, size_t *, void **)
{
    return 0;
}

/* One dataset of frames: its type, shape, storage and values. */
struct DataPlan {
    hid_t type = H5T_STD_U32LE;
    int frames = 2, rows = 3, columns = 4;
    int rank = 3;
    int chunkRows = 3;			/* of a chunk; rows is a whole frame */
    int chunksWritten = -1;		/* -1: all of them */
    EigerFilter filter = EIGER_FILTER_BITSHUFFLE_LZ4;
    bool corruptChunk = false;		/* the first chunk not LZ4 */
};

/* Frame f's pixel i, of the collection. */
uint32_t
pixelValue(int f, int i)
{
    return (uint32_t) (f * 100000 + i * 7);
}

/* Creates intermediate groups as a path needs. */
hid_t
intermediateGroups()
{
    static hid_t list = -1;
    if (list < 0) {
	list = H5Pcreate(H5P_LINK_CREATE);
	H5Pset_create_intermediate_group(list, 1);
    }
    return list;
}

void
putScalar(hid_t loc, const char *name, hid_t type, double value, const char *units)
{
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t dataset = H5Dcreate2(loc, name, type, space, intermediateGroups(),
	    H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value);
    if (units != NULL) {
	hid_t text = H5Tcopy(H5T_C_S1);
	H5Tset_size(text, strlen(units));
	hid_t attribute = H5Acreate2(dataset, "units", text, space, H5P_DEFAULT, H5P_DEFAULT);
	H5Awrite(attribute, text, units);
	H5Aclose(attribute);
	H5Tclose(text);
    }
    H5Dclose(dataset);
    H5Sclose(space);
}

/* Writes plan's dataset at name in loc, frames from first on. */
void
putData(hid_t loc, const char *name, const DataPlan &plan, int first)
{
    hsize_t dims[3] = {(hsize_t) plan.frames, (hsize_t) plan.rows, (hsize_t) plan.columns};
    if (plan.rank == 2) {
	dims[0] = dims[1];
	dims[1] = dims[2];
    }
    hsize_t chunk[3] = {1, (hsize_t) plan.chunkRows, (hsize_t) plan.columns};
    hid_t space = H5Screate_simple(plan.rank, dims, NULL);
    hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    if (plan.rank == 3) {
	H5Pset_chunk(create, 3, chunk);
    }
    if (plan.filter == EIGER_FILTER_BITSHUFFLE_LZ4) {
	const unsigned values[5] = {0, 2, (unsigned) H5Tget_size(plan.type), 0, 2};
	H5Pset_filter(create, EIGER_FILTER_BITSHUFFLE_LZ4, H5Z_FLAG_OPTIONAL, 5, values);
    }
    hid_t dataset = H5Dcreate2(loc, name, plan.type, space, intermediateGroups(),
	    create, H5P_DEFAULT);
    ASSERT_GE(dataset, 0) << name;
    H5Pclose(create);
    H5Sclose(space);
    int pixels = plan.rows * plan.columns;
    int bytes = (int) H5Tget_size(plan.type);
    bool integers = H5Tget_class(plan.type) == H5T_INTEGER;
    int written = plan.chunksWritten < 0 ? plan.frames : plan.chunksWritten;
    for (int f = 0; f < written && plan.rank == 3 && plan.chunkRows == plan.rows; f++) {
	std::vector<uint32_t> values((size_t) pixels);
	for (int i = 0; i < pixels; i++) {
	    values[(size_t) i] = pixelValue(first + f, i) & (bytes == 2 ? 0xFFFF : 0xFFFFFFFF);
	}
	std::vector<uint8_t> stored = plan.filter == EIGER_FILTER_BITSHUFFLE_LZ4
		? bitshuffleChunk(values, bytes, 2048) : elementBytes(values, bytes);
	if (plan.corruptChunk && f == 0) {
	    memset(&stored[16], 0xFF, 4);
	}
	hsize_t offset[3] = {(hsize_t) f, 0, 0};
	if (integers) {
	    H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, offset, stored.size(), stored.data());
	}
    }
    H5Dclose(dataset);
}

/* A collection: a master and its data files, or one file, and its mask. */
struct CollectionPlan {
    int dataFiles = 2;
    std::vector<int> absent;		/* data files not written, from 1 */
    bool inside = false;		/* the data in the master */
    DataPlan data;
    DataPlan secondData;		/* of data_000002 */
    bool secondDiffers = false;
    bool mask = true;
    int maskRows = 3, maskColumns = 4;
    hid_t maskType = H5T_STD_U32LE;
    bool maskCompressed = false;	/* one bitshuffle+LZ4 chunk */
    int images = -1;			/* nimages; -1: none */
    bool entryData = true;
    double xPixel = 75e-6, yPixel = 75e-6;
    const char *distanceUnits = "m";
};

std::string
dataFileName(int k)
{
    char name[32];
    snprintf(name, sizeof(name), "x_data_%06d.h5", k);
    return name;
}

/* Writes the collection into dir; the master's path. */
std::string
writeCollection(const std::string &dir, const CollectionPlan &plan)
{
    static bool registered = false;
    if (!registered) {
	static const H5Z_class2_t filter = {H5Z_CLASS_T_VERS,
	    (H5Z_filter_t) EIGER_FILTER_BITSHUFFLE_LZ4, 1, 1, "bitshuffle", NULL, NULL,
	    refuseFilter};
	H5Zregister(&filter);
	registered = true;
    }
    std::string masterPath = dir + "/x_master.h5";
    hid_t master = H5Fcreate(masterPath.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hid_t lcpl = intermediateGroups();
    const char *detector = "/entry/instrument/detector/";
    std::string d = detector;
    putScalar(master, (d + "detector_distance").c_str(), H5T_IEEE_F64LE, 0.2,
	    plan.distanceUnits);
    putScalar(master, (d + "x_pixel_size").c_str(), H5T_IEEE_F64LE, plan.xPixel, "m");
    putScalar(master, (d + "y_pixel_size").c_str(), H5T_IEEE_F64LE, plan.yPixel, "m");
    putScalar(master, (d + "beam_center_x").c_str(), H5T_IEEE_F32LE, 1.5, "pixel");
    putScalar(master, (d + "beam_center_y").c_str(), H5T_IEEE_F32LE, 2.25, "pixel");
    putScalar(master, (d + "detectorSpecific/countrate_correction_count_cutoff").c_str(),
	    H5T_STD_U32LE, 50000, NULL);
    putScalar(master, "/entry/instrument/beam/incident_wavelength", H5T_IEEE_F32LE, 0.5,
	    "angstrom");
    if (plan.images >= 0) {
	putScalar(master, (d + "detectorSpecific/nimages").c_str(), H5T_STD_U32LE,
		plan.images, NULL);
	putScalar(master, (d + "detectorSpecific/ntrigger").c_str(), H5T_STD_U32LE, 1, NULL);
    }
    if (plan.mask) {
	hsize_t dims[2] = {(hsize_t) plan.maskRows, (hsize_t) plan.maskColumns};
	std::vector<double> bits(dims[0] * dims[1], 0.0);
	bits[1] = 1;
	bits[2] = 8;
	hid_t space = H5Screate_simple(2, dims, NULL);
	hid_t create = H5Pcreate(H5P_DATASET_CREATE);
	if (plan.maskCompressed) {
	    const unsigned values[5] = {0, 2, 4, 0, 2};
	    H5Pset_chunk(create, 2, dims);
	    H5Pset_filter(create, EIGER_FILTER_BITSHUFFLE_LZ4, H5Z_FLAG_OPTIONAL, 5, values);
	}
	hid_t dataset = H5Dcreate2(master, (d + "detectorSpecific/pixel_mask").c_str(),
		plan.maskType, space, lcpl, create, H5P_DEFAULT);
	H5Pclose(create);
	if (plan.maskCompressed) {
	    std::vector<uint32_t> values(bits.begin(), bits.end());
	    std::vector<uint8_t> stored = bitshuffleChunk(values, 4, 2048);
	    hsize_t offset[2] = {0, 0};
	    H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, offset, stored.size(), stored.data());
	} else {
	    H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, bits.data());
	}
	H5Dclose(dataset);
	H5Sclose(space);
    }
    if (!plan.entryData) {
	H5Fclose(master);
	return masterPath;
    }
    hid_t data = H5Gcreate2(master, "/entry/data", lcpl, H5P_DEFAULT, H5P_DEFAULT);
    for (int k = 1; k <= plan.dataFiles; k++) {
	const DataPlan &dataPlan = (k == 2 && plan.secondDiffers) ? plan.secondData : plan.data;
	char link[32];
	snprintf(link, sizeof(link), "data_%06d", k);
	int first = (k - 1) * plan.data.frames;
	if (plan.inside) {
	    putData(data, link, dataPlan, first);
	    continue;
	}
	H5Lcreate_external(dataFileName(k).c_str(), "/entry/data/data", data, link,
		H5P_DEFAULT, H5P_DEFAULT);
	if (std::find(plan.absent.begin(), plan.absent.end(), k) != plan.absent.end()) {
	    continue;
	}
	std::string path = dir + "/" + dataFileName(k);
	hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
	putData(file, "/entry/data/data", dataPlan, first);
	H5Fclose(file);
    }
    H5Gclose(data);
    H5Fclose(master);
    return masterPath;
}

/* A folder of its own for each test, removed after. */
class EigerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
	char name[] = "/tmp/eigerReaderTest.XXXXXX";
	ASSERT_NE(mkdtemp(name), nullptr);
	dir = name;
    }
    void TearDown() override
    {
	std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(EigerFiles, ReadsTheLayoutAndEveryFrame)
{
    for (bool inside : {false, true}) {
	for (hid_t type : {H5T_STD_U32LE, H5T_STD_U16LE}) {
	    CollectionPlan plan;
	    plan.inside = inside;
	    plan.maskCompressed = inside;
	    plan.data.type = type;
	    plan.data.filter = inside ? EIGER_FILTER_NONE : EIGER_FILTER_BITSHUFFLE_LZ4;
	    std::string path = writeCollection(dir, plan);
	    std::string label = std::string(inside ? "inside" : "data files") + ", "
		    + (type == H5T_STD_U16LE ? "16" : "32") + " bits";
	    EigerFile *file;
	    FrameLayout layout;
	    EigerFailure failure;
	    ASSERT_TRUE(openEigerFile(path.c_str(), &file, &layout, &failure))
		    << label << ": " << failure.message;
	    EXPECT_EQ(layout.width, 4);
	    EXPECT_EQ(layout.height, 3);
	    EXPECT_EQ(layout.frames, 4);
	    EXPECT_EQ(layout.pixelType, PIXEL_UINT32);
	    EXPECT_EQ(layout.pixelOffset, -1);
	    EXPECT_EQ(layout.saturation, 50000u);
	    EXPECT_TRUE(layout.masked);
	    const FrameGeometry &g = layout.geometry;
	    EXPECT_DOUBLE_EQ(g.distance, 200.0);
	    EXPECT_FLOAT_EQ((float) g.wavelength, 0.5f);
	    EXPECT_DOUBLE_EQ(g.pixelSize, 0.075);
	    EXPECT_FLOAT_EQ((float) g.beamColumn, 1.5f);
	    EXPECT_FLOAT_EQ((float) g.beamRow, 2.25f);
	    EXPECT_EQ(g.twoTheta, 0.0);
	    EXPECT_EQ(g.fault, GEOMETRY_COMPLETE);
	    EXPECT_EQ(eigerFramesReady(file), 4);
	    for (int f = 0; f < 4; f++) {
		uint32_t counts[12];
		uint8_t mask[12];
		ASSERT_TRUE(readEigerFrame(file, f, counts, mask, &failure))
			<< label << ": " << failure.message;
		for (int i = 0; i < 12; i++) {
		    uint32_t want = pixelValue(f, i) & (type == H5T_STD_U16LE ? 0xFFFF
			    : 0xFFFFFFFF);
		    uint8_t reason = i == 1 ? MASK_GAP : i == 2 ? MASK_HOT : MASK_NONE;
		    EXPECT_EQ(counts[i], reason ? 0 : want) << label << " frame " << f;
		    EXPECT_EQ(mask[i], reason) << label << " frame " << f;
		}
	    }
	    uint32_t counts[12];
	    EXPECT_FALSE(readEigerFrame(file, 4, counts, NULL, &failure));
	    EXPECT_EQ(std::string(failure.message), "\"" + path + "\": /entry/data: there"
		    " is no frame 5 of 4");
	    closeEigerFile(file);
	}
    }
}

TEST_F(EigerFiles, GeometryFaults)
{
    struct Case {
	double xPixel, yPixel;
	const char *distanceUnits;
	GeometryFault fault;
	const char *key;
    } cases[] = {
	{75e-6, 76e-6, "m", GEOMETRY_NOT_SQUARE, "y_pixel_size"},
	{75e-6, 75e-6, "furlong", GEOMETRY_NOT_A_NUMBER, "detector_distance"},
	{0, 0, "m", GEOMETRY_NOT_POSITIVE, "x_pixel_size"},
	{75e-6, 75e-6, "mm", GEOMETRY_COMPLETE, NULL},
    };
    for (const Case &c : cases) {
	CollectionPlan plan;
	plan.xPixel = c.xPixel;
	plan.yPixel = c.yPixel;
	plan.distanceUnits = c.distanceUnits;
	std::string path = writeCollection(dir, plan);
	EigerFile *file;
	FrameLayout layout;
	EigerFailure failure;
	ASSERT_TRUE(openEigerFile(path.c_str(), &file, &layout, &failure)) << failure.message;
	EXPECT_EQ(layout.geometry.fault, c.fault) << c.key;
	EXPECT_STREQ(layout.geometry.faultKey, c.key);
	if (c.fault == GEOMETRY_COMPLETE) {
	    EXPECT_DOUBLE_EQ(layout.geometry.distance, 0.2);
	}
	closeEigerFile(file);
    }
}

TEST_F(EigerFiles, BrokenFilesAreNamed)
{
    struct Case {
	const char *name;
	std::function<void(CollectionPlan *)> change;
	const char *message;		/* DIR: the folder */
	bool atRead;			/* opens; reading frame 0 fails */
    } cases[] = {
	{"no /entry/data", [](CollectionPlan *s) { s->entryData = false; },
	    "\"DIR/x_master.h5\": /entry/data: there is no such group", false},
	{"floats", [](CollectionPlan *s) { s->data.type = H5T_IEEE_F32LE;
	    s->data.filter = EIGER_FILTER_NONE; },
	    "\"DIR/x_data_000001.h5\": /entry/data/data: is not of 16- or 32-bit"
	    " unsigned (little-endian) counts", false},
	{"signed", [](CollectionPlan *s) { s->data.type = H5T_STD_I32LE; },
	    "\"DIR/x_data_000001.h5\": /entry/data/data: is not of 16- or 32-bit"
	    " unsigned (little-endian) counts", false},
	{"two dimensions", [](CollectionPlan *s) { s->data.rank = 2;
	    s->data.filter = EIGER_FILTER_NONE; },
	    "\"DIR/x_data_000001.h5\": /entry/data/data: has 2 dimensions, not frames x"
	    " rows x columns", false},
	{"a chunk not a frame", [](CollectionPlan *s) { s->data.chunkRows = 1; },
	    "\"DIR/x_data_000001.h5\": /entry/data/data: is chunked 1 x 1 x 4, not a frame"
	    " a chunk", false},
	{"data files of two shapes", [](CollectionPlan *s) { s->secondDiffers = true;
	    s->secondData.columns = 5; },
	    "\"DIR/x_data_000002.h5\": /entry/data/data: is 5 x 3 pixels of 32 bits, not"
	    " the 4 x 3 of 32 bits of /entry/data/data_000001", false},
	{"mask of another size", [](CollectionPlan *s) { s->maskColumns = 5; },
	    "\"DIR/x_master.h5\": /entry/instrument/detector/detectorSpecific/pixel_mask:"
	    " is 5 x 3, not the frame's 4 x 3", false},
	{"mask of floats", [](CollectionPlan *s) { s->maskType = H5T_IEEE_F32LE; },
	    "\"DIR/x_master.h5\": /entry/instrument/detector/detectorSpecific/pixel_mask:"
	    " is not of integers of up to 32 bits", false},
	{"a hole", [](CollectionPlan *s) { s->dataFiles = 3; s->absent = {2}; },
	    "\"DIR/x_master.h5\": /entry/data/data_000002: data file \"x_data_000002.h5\""
	    " is missing", false},
	{"the last, finished", [](CollectionPlan *s) { s->absent = {2}; },
	    "\"DIR/x_master.h5\": /entry/data/data_000002: data file \"x_data_000002.h5\""
	    " is missing", false},
	{"the first", [](CollectionPlan *s) { s->absent = {1}; s->images = 4; },
	    "\"DIR/x_master.h5\": /entry/data/data_000001: data file \"x_data_000001.h5\""
	    " is missing", false},
	{"a chunk that does not decode", [](CollectionPlan *s) { s->data.corruptChunk = true; },
	    "\"DIR/x_data_000001.h5\": /entry/data/data[0]: block 1 of 1 does not decompress"
	    " to its 32 bytes", true},
	{"a chunk not written", [](CollectionPlan *s) { s->data.chunksWritten = 0; },
	    "\"DIR/x_master.h5\": /entry/data/data_000001: data file \"x_data_000001.h5\" is not"
	    " whole: 0 of 2 frames written", true},
    };
    for (const Case &c : cases) {
	std::filesystem::remove_all(dir);
	std::filesystem::create_directory(dir);
	CollectionPlan plan;
	c.change(&plan);
	std::string path = writeCollection(dir, plan);
	std::string message = c.message;
	message.replace(message.find("DIR"), 3, dir);
	EigerFile *file = NULL;
	FrameLayout layout;
	EigerFailure failure;
	bool opened = openEigerFile(path.c_str(), &file, &layout, &failure);
	ASSERT_EQ(opened, c.atRead) << c.name << ": " << failure.message;
	if (opened) {
	    uint32_t counts[12];
	    EXPECT_FALSE(readEigerFrame(file, 0, counts, NULL, &failure)) << c.name;
	    closeEigerFile(file);
	}
	EXPECT_EQ(std::string(failure.message), message) << c.name;
    }

    /* Not HDF5 at all, or not there. */
    FILE *master = fopen((dir + "/x_master.h5").c_str(), "rb");
    unsigned char first[8] = {0};
    ASSERT_EQ(fread(first, 1, 8, master), 8u);
    fclose(master);
    EXPECT_TRUE(matchHdf5(first, 8));
    EXPECT_FALSE(matchHdf5(first, 7));
    EXPECT_FALSE(matchHdf5((const unsigned char *) "not HDF5\n", 9));
    std::string text = dir + "/notes.h5";
    FILE *out = fopen(text.c_str(), "w");
    fputs("not HDF5\n", out);
    fclose(out);
    EigerFile *file;
    FrameLayout layout;
    EigerFailure failure;
    EXPECT_FALSE(openEigerFile(text.c_str(), &file, &layout, &failure));
    EXPECT_EQ(std::string(failure.message), "\"" + text + "\": is not an HDF5 file");
    std::string none = dir + "/none_master.h5";
    EXPECT_FALSE(openEigerFile(none.c_str(), &file, &layout, &failure));
    EXPECT_EQ(std::string(failure.message), "\"" + none + "\": cannot be opened: No such"
	    " file or directory");
}

TEST_F(EigerFiles, FollowsDataFilesAsTheyAppearAndFill)
{
    CollectionPlan plan;
    plan.dataFiles = 3;
    plan.images = 5;			/* the last data file holds one */
    plan.absent = {2, 3};
    std::string path = writeCollection(dir, plan);
    EigerFile *file;
    FrameLayout layout;
    EigerFailure failure;
    ASSERT_TRUE(openEigerFile(path.c_str(), &file, &layout, &failure)) << failure.message;
    EXPECT_EQ(layout.frames, 5);
    EXPECT_EQ(eigerFramesReady(file), 2);
    uint32_t counts[12];
    EXPECT_FALSE(readEigerFrame(file, 2, counts, NULL, &failure));
    EXPECT_EQ(std::string(failure.message), "\"" + path + "\": /entry/data/data_000002:"
	    " data file \"x_data_000002.h5\" is missing");

    /* The second appears with one of its two frames written, then both. */
    std::string second = dir + "/" + dataFileName(2);
    for (int written : {1, 2}) {
	DataPlan data;
	data.chunksWritten = written;
	hid_t out = H5Fcreate(second.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
	putData(out, "/entry/data/data", data, 2);
	H5Fclose(out);
	EXPECT_EQ(eigerFramesReady(file), written == 1 ? 2 : 4) << written << " written";
	if (written == 1) {
	    EXPECT_FALSE(readEigerFrame(file, 2, counts, NULL, &failure));
	    EXPECT_EQ(std::string(failure.message), "\"" + path + "\": /entry/data/data_000002:"
		    " data file \"x_data_000002.h5\" is not whole: 1 of 2 frames written");
	}
    }
    ASSERT_TRUE(readEigerFrame(file, 3, counts, NULL, &failure)) << failure.message;
    EXPECT_EQ(counts[5], pixelValue(3, 5));

    /* The third, of the one frame left. */
    DataPlan last;
    last.frames = 1;
    hid_t out = H5Fcreate((dir + "/" + dataFileName(3)).c_str(), H5F_ACC_TRUNC,
	    H5P_DEFAULT, H5P_DEFAULT);
    putData(out, "/entry/data/data", last, 4);
    H5Fclose(out);
    EXPECT_EQ(eigerFramesReady(file), 5);
    ASSERT_TRUE(readEigerFrame(file, 4, counts, NULL, &failure)) << failure.message;
    EXPECT_EQ(counts[11], pixelValue(4, 11));
    closeEigerFile(file);
}

} // namespace
