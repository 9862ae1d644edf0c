/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfBench.cpp --
 *
 *	Times the decoding of a CBF frame's x-CBF_BYTE_OFFSET stream on one
 *	core, in ns a pixel: our decoder (decodeByteOffset, with its vector
 *	path, and one pixel at a time), the whole of decodeCbfPixels (header
 *	and stream, from the file's bytes in memory), beside CBFlib (Debian's
 *	libcbf) on the same bytes: its decompression of the array
 *	(cbf_get_integerarray) and its whole read (cbf_read_widefile of the
 *	file in memory, then the array); and what checking the stream's
 *	Content-MD5 would cost with makeframe's MD5. Each figure is the
 *	median of the runs, after one run to warm the caches; every decoding
 *	is checked against ours.
 *
 *	Usage: cbfBench FILE.cbf ?runs?
 */

#include "../makeframe/md5.h"
#include "cbfReader.h"

#include <cbflib/cbf.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

static double
seconds()
{
    return std::chrono::duration<double>(
	    std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* The median time of runs calls of work, after one to warm up. */
static double
medianTime(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    work();
    for (int k = 0; k < runs; k++) {
	double start = seconds();
	work();
	times.push_back(seconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

static void
die(const char *what)
{
    fprintf(stderr, "cbfBench: %s\n", what);
    exit(1);
}

/*
 * CBFlib's reading of the file in memory up to its array, whose
 * decompression into values is left to the caller; returns the handle.
 */
static cbf_handle
cbflibOpen(std::string &bytes, size_t pixels)
{
    cbf_handle handle;
    FILE *file = fmemopen(&bytes[0], bytes.size(), "rb");
    if (file == NULL || cbf_make_handle(&handle) != 0
	    || cbf_read_widefile(handle, file, MSG_NODIGEST) != 0
	    || cbf_find_category(handle, "array_data") != 0
	    || cbf_find_column(handle, "data") != 0) {
	die("CBFlib cannot read the file");
    }
    unsigned int compression;
    int id, elsigned, elunsigned, minelem, maxelem;
    size_t elsize, nelem, fast, mid, slow, padding;
    const char *order;
    if (cbf_get_integerarrayparameters_wdims(handle, &compression, &id, &elsize,
	    &elsigned, &elunsigned, &nelem, &minelem, &maxelem, &order, &fast,
	    &mid, &slow, &padding) != 0 || nelem != pixels) {
	die("CBFlib gives another array");
    }
    return handle;
}

static void
cbflibDecode(cbf_handle handle, std::vector<int32_t> *values)
{
    int id;
    size_t read;
    if (cbf_get_integerarray(handle, &id, values->data(), sizeof(int32_t), 1,
	    values->size(), &read) != 0 || read != values->size()) {
	die("CBFlib cannot decode the array");
    }
}

int
main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
	die("usage: cbfBench FILE.cbf ?runs?");
    }
    Tcl_FindExecutable(argv[0]);
    int runs = argc == 3 ? atoi(argv[2]) : 21;
    FILE *file = fopen(argv[1], "rb");
    if (file == NULL) {
	die("cannot open the file");
    }
    std::string bytes;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
	bytes.append(buffer, got);
    }
    fclose(file);

    FrameLayout layout = FrameLayout();
    FrameDetail detail = FrameDetail();
    if (readCbfLayoutMemory(bytes.data(), bytes.size(), &layout, NULL, NULL,
	    &detail) != FRAME_OK) {
	die("not a CBF our reader takes");
    }
    size_t pixels = (size_t) layout.width * layout.height;
    std::vector<uint32_t> counts(pixels), portableCounts(pixels);
    std::vector<uint8_t> mask(pixels), portableMask(pixels);
    /* The stream: from the start bytes up to the padding, by X-Binary-Size. */
    const char *sizeLine = strstr(bytes.c_str(), "X-Binary-Size:");
    if (sizeLine == NULL) {
	die("no X-Binary-Size");
    }
    size_t streamBytes = strtoull(sizeLine + 14, NULL, 10);
    const unsigned char *stream = (const unsigned char *) bytes.data() + layout.pixelOffset;
    int64_t decoded;

    double ours = medianTime(runs, [&] {
	if (decodeByteOffset(stream, streamBytes, (int64_t) pixels, counts.data(),
		mask.data(), &decoded) != FRAME_OK) {
	    die("our decoder fails");
	}
    });
    double portable = medianTime(runs, [&] {
	if (decodeByteOffsetPortable(stream, streamBytes, (int64_t) pixels,
		portableCounts.data(), portableMask.data(), &decoded) != FRAME_OK) {
	    die("our portable decoder fails");
	}
    });
    double whole = medianTime(runs, [&] {
	if (decodeCbfPixels(bytes.data(), bytes.size(), layout, counts.data(),
		mask.data(), &detail) != FRAME_OK) {
	    die("decodeCbfPixels fails");
	}
    });
    std::vector<int32_t> values(pixels);
    cbf_handle handle = cbflibOpen(bytes, pixels);
    double cbflib = medianTime(runs, [&] { cbflibDecode(handle, &values); });
    cbf_free_handle(handle);
    double cbflibWhole = medianTime(runs, [&] {
	cbf_handle h = cbflibOpen(bytes, pixels);
	cbflibDecode(h, &values);
	cbf_free_handle(h);
    });
    unsigned char digest[16];
    double md5 = medianTime(runs, [&] { md5Digest(stream, streamBytes, digest); });

    for (size_t k = 0; k < pixels; k++) {
	int32_t value = values[k];
	uint32_t count = value < 0 ? 0 : (uint32_t) value;
	uint8_t reason = value >= 0 ? 0 : value == -1 ? 1 : 5;
	if (counts[k] != count || mask[k] != reason || portableCounts[k] != count
		|| portableMask[k] != reason) {
	    die("the decoders disagree");
	}
    }

    double perPixel = 1e9 / (double) pixels;
    printf("CBF byte-offset decoding of a %d x %d frame (%zu bytes of stream),"
	    " ns a pixel, one core (median of %d):\n", layout.width, layout.height,
	    streamBytes, runs);
    printf("  %-44s %6.3f ns  %7.2f ms\n", "ours (decodeByteOffset, SSE2 path)",
	    ours * perPixel, ours * 1e3);
    printf("  %-44s %6.3f ns  %7.2f ms\n", "ours, one pixel at a time", portable * perPixel,
	    portable * 1e3);
    printf("  %-44s %6.3f ns  %7.2f ms\n", "ours, whole (decodeCbfPixels)", whole * perPixel,
	    whole * 1e3);
    printf("  %-44s %6.3f ns  %7.2f ms\n", "CBFlib (cbf_get_integerarray)",
	    cbflib * perPixel, cbflib * 1e3);
    printf("  %-44s %6.3f ns  %7.2f ms\n", "CBFlib, whole (read + array)",
	    cbflibWhole * perPixel, cbflibWhole * 1e3);
    printf("  %-44s %6.3f ns  %7.2f ms\n", "Content-MD5 check (makeframe's MD5)",
	    md5 * perPixel, md5 * 1e3);
    printf("  faster: %s, CBFlib / ours = %.1f\n", ours <= cbflib ? "ours" : "CBFlib",
	    cbflib / ours);
    return 0;
}
