/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerBench.cpp --
 *
 *	Times an Eiger collection's frames from the file to counts and mask
 *	in memory, both ways there are: each frame's chunk read as stored
 *	(H5Dread_chunk) and decoded by our codec on 1, 4 and all processors;
 *	and libhdf5's own read of the frame (H5Dread) through the filter
 *	plugin Debian ships, whose folder the program sets itself:
 *	hdf5-filter-plugin's (serial), or the bitshuffle package's, found
 *	beside its Python module. Prints medians over the runs.
 *
 *	Usage: eigerBench MASTER RUNS [serial|bitshuffle]
 */

#include "eigerReader.h"

#include <hdf5.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glob.h>
#include <string>
#include <thread>
#include <vector>

namespace {

double
nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double
median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/* The folder of the filter plugins asked for; "" when not found. */
std::string
pluginFolder(const std::string &which)
{
    if (which == "serial") {
	return "/usr/lib/x86_64-linux-gnu/hdf5/serial/plugins";
    }
    glob_t found;
    std::string folder;
    if (glob("/usr/lib/python3*/dist-packages/bitshuffle/plugin", 0, NULL, &found) == 0
	    && found.gl_pathc > 0) {
	folder = found.gl_pathv[0];
    }
    globfree(&found);
    return folder;
}

/* The bitshuffle plugin this process loaded, from its memory map. */
std::string
loadedPlugin()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
	size_t at = line.find('/');
	if (at != std::string::npos && line.find("bshuf") != std::string::npos) {
	    return line.substr(at);
	}
    }
    return "none";
}

/* Decodes a chunk in parts on threads threads, each taking the next part. */
bool
decodeOnThreads(const EigerChunk &chunk, int threads, uint32_t *counts, uint8_t *mask,
    const uint8_t *reasons)
{
    int parts = std::min(eigerChunkParts(&chunk), threads * 8);
    std::atomic<int> next(0);
    std::atomic<bool> ok(true);
    auto work = [&]() {
	EigerFailure failure;
	for (int part = next++; part < parts; part = next++) {
	    if (!decodeEigerChunkPart(&chunk, part, parts, counts, mask, reasons, &failure)) {
		ok = false;
	    }
	}
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; t++) {
	pool.emplace_back(work);
    }
    work();
    for (std::thread &thread : pool) {
	thread.join();
    }
    return ok;
}

/* The direct way: chunk read, then decode, on each thread count. */
int
timeDirect(const char *path, int runs)
{
    EigerFile *file;
    FrameLayout layout;
    EigerFailure failure;
    if (!openEigerFile(path, &file, &layout, &failure)) {
	fprintf(stderr, "eigerBench: %s\n", failure.message);
	return 1;
    }
    size_t pixels = (size_t) layout.width * layout.height;
    std::vector<uint32_t> counts(pixels);
    std::vector<uint8_t> mask(pixels);
    int all = (int) std::max(1u, std::thread::hardware_concurrency());
    printf("frames of %d x %d (%.1f M pixels), %d in the collection\n", layout.width,
	    layout.height, pixels / 1e6, layout.frames);
    std::vector<int> threadCounts = {1, 4, all};
    threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()),
	    threadCounts.end());
    for (int threads : threadCounts) {
	std::vector<double> reads, decodes, totals;
	size_t bytes = 0;
	for (int run = 0; run < runs; run++) {
	    EigerChunk chunk;
	    double start = nowMs();
	    if (!readEigerChunk(file, run % layout.frames, &chunk, &failure)) {
		fprintf(stderr, "eigerBench: %s\n", failure.message);
		return 1;
	    }
	    double read = nowMs();
	    if (!decodeOnThreads(chunk, threads, counts.data(), mask.data(),
		    eigerPixelMaskReasons(file))) {
		fprintf(stderr, "eigerBench: a chunk did not decode\n");
		return 1;
	    }
	    double done = nowMs();
	    reads.push_back(read - start);
	    decodes.push_back(done - read);
	    totals.push_back(done - start);
	    bytes = chunk.bytes.size();
	}
	printf("direct chunks + our decoder, %2d thread%s: %7.1f ms a frame (chunk read"
		" %.1f ms, %.1f MB; decode %.1f ms, %.2f ns a pixel)\n", threads,
		threads == 1 ? " " : "s", median(totals), median(reads), bytes / 1e6,
		median(decodes), median(decodes) * 1e6 / pixels);
    }
    closeEigerFile(file);
    return 0;
}

/* libhdf5's own read of each frame through the plugin, into uint32 counts. */
int
timeLibrary(const char *path, int runs, const std::string &folder)
{
    hid_t file = H5Fopen(path, H5F_ACC_RDONLY, H5P_DEFAULT);
    hid_t dataset = file < 0 ? -1 : H5Dopen2(file, "/entry/data/data_000001", H5P_DEFAULT);
    if (dataset < 0) {
	fprintf(stderr, "eigerBench: %s: /entry/data/data_000001 cannot be opened\n", path);
	return 1;
    }
    hid_t space = H5Dget_space(dataset);
    hsize_t dims[3];
    H5Sget_simple_extent_dims(space, dims, NULL);
    hsize_t count[3] = {1, dims[1], dims[2]};
    hid_t memory = H5Screate_simple(3, count, NULL);
    std::vector<uint32_t> counts(dims[1] * dims[2]);
    std::vector<double> times;
    for (int run = 0; run < runs; run++) {
	hsize_t offset[3] = {(hsize_t) run % dims[0], 0, 0};
	double start = nowMs();
	H5Sselect_hyperslab(space, H5S_SELECT_SET, offset, NULL, count, NULL);
	if (H5Dread(dataset, H5T_NATIVE_UINT32, memory, space, H5P_DEFAULT,
		counts.data()) < 0) {
	    fprintf(stderr, "eigerBench: H5Dread failed: no bitshuffle plugin in %s?\n",
		    folder.c_str());
	    return 1;
	}
	times.push_back(nowMs() - start);
    }
    printf("libhdf5 H5Dread + plugin, 1 thread:    %7.1f ms a frame (plugin %s)\n",
	    median(times), loadedPlugin().c_str());
    H5Sclose(memory);
    H5Sclose(space);
    H5Dclose(dataset);
    H5Fclose(file);
    return 0;
}

} // namespace

int
main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
	fprintf(stderr, "usage: eigerBench MASTER RUNS [serial|bitshuffle]\n");
	return 2;
    }
    int runs = std::max(1, atoi(argv[2]));
    std::string which = argc == 4 ? argv[3] : "serial";
    std::string folder = pluginFolder(which);
    if (folder.empty()) {
	fprintf(stderr, "eigerBench: no %s plugin folder found\n", which.c_str());
	return 1;
    }
    /* Before libhdf5 starts, which reads it once. */
    setenv("HDF5_PLUGIN_PATH", folder.c_str(), 1);
    if (argc == 3 && timeDirect(argv[1], runs) != 0) {
	return 1;
    }
    return timeLibrary(argv[1], runs, folder);
}
