/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * md5.cpp --
 *
 *	MD5 as RFC 1321 defines it: the message padded to a multiple of 64
 *	bytes with its bit length last, each 64-byte block mixed into four
 *	32-bit words in four rounds of sixteen steps. Only makeframe uses it,
 *	once a frame, so it is written for clarity, not speed.
 */

#include "md5.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

/* Each step's left rotation, by round and step within it. */
const int rotations[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}
};

/* The steps' constants: the integer part of 2^32 |sin(i + 1)|. */
struct SineTable {
    uint32_t values[64];
    SineTable()
    {
	for (int i = 0; i < 64; i++) {
	    values[i] = (uint32_t) (uint64_t) std::floor(std::fabs(std::sin(i + 1.0))
		    * 4294967296.0);
	}
    }
};

inline uint32_t
rotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

/* Mixes one 64-byte block into the state. */
void
mixBlock(uint32_t state[4], const unsigned char *block, const uint32_t *sines)
{
    uint32_t words[16];
    for (int k = 0; k < 16; k++) {
	words[k] = (uint32_t) block[4 * k] | (uint32_t) block[4 * k + 1] << 8
		| (uint32_t) block[4 * k + 2] << 16 | (uint32_t) block[4 * k + 3] << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
	int round = i / 16;
	uint32_t f;
	int word;
	if (round == 0) {
	    f = (b & c) | (~b & d);
	    word = i;
	} else if (round == 1) {
	    f = (d & b) | (~d & c);
	    word = (5 * i + 1) % 16;
	} else if (round == 2) {
	    f = b ^ c ^ d;
	    word = (3 * i + 5) % 16;
	} else {
	    f = c ^ (b | ~d);
	    word = (7 * i) % 16;
	}
	uint32_t next = b + rotateLeft(a + f + sines[i] + words[word],
		rotations[round][i % 4]);
	a = d;
	d = c;
	c = b;
	b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

/*
 * md5Digest --
 *
 *	The 16-byte MD5 digest of length bytes.
 */

void
md5Digest(const unsigned char *bytes, size_t length, unsigned char digest[16])
{
    static const SineTable sines;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    size_t whole = length - length % 64;
    for (size_t at = 0; at < whole; at += 64) {
	mixBlock(state, bytes + at, sines.values);
    }
    /* The rest, the 0x80 that ends the message, zeros and the bit length. */
    unsigned char tail[128] = {0};
    size_t rest = length - whole;
    memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    size_t tailLength = rest + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = (uint64_t) length * 8;
    for (int k = 0; k < 8; k++) {
	tail[tailLength - 8 + k] = (unsigned char) (bits >> (8 * k));
    }
    for (size_t at = 0; at < tailLength; at += 64) {
	mixBlock(state, tail + at, sines.values);
    }
    for (int k = 0; k < 16; k++) {
	digest[k] = (unsigned char) (state[k / 4] >> (8 * (k % 4)));
    }
}

/*
 * base64Digest --
 *
 *	A digest in base64 (RFC 2045): 24 characters, the last two "=".
 */

std::string
base64Digest(const unsigned char digest[16])
{
    static const char alphabet[] =
	    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (int k = 0; k < 16; k += 3) {
	uint32_t group = (uint32_t) digest[k] << 16;
	if (k + 1 < 16) {
	    group |= (uint32_t) digest[k + 1] << 8 | digest[k + 2];
	}
	text += alphabet[(group >> 18) & 63];
	text += alphabet[(group >> 12) & 63];
	text += k + 1 < 16 ? alphabet[(group >> 6) & 63] : '=';
	text += k + 1 < 16 ? alphabet[group & 63] : '=';
    }
    return text;
}
