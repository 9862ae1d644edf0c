/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * eigerDump.cpp --
 *
 *	Prints what the Eiger reader makes of a master or NeXus file, for
 *	eigerCompare.py to hold against h5py's reading of the same files:
 *	the layout as "key value" lines on stdout, and each frame's counts
 *	(uint32) and mask reasons (one byte a pixel) as raw files in a
 *	folder. Decodes each frame in several parts, as the viewer does.
 *
 *	Usage: eigerDump FILE FOLDER
 */

#include "eigerReader.h"

#include <cstdio>
#include <string>
#include <vector>

/* Writes n bytes to path; false, with the error on stderr, if it cannot. */
static bool
writeRaw(const std::string &path, const void *bytes, size_t n)
{
    FILE *out = fopen(path.c_str(), "wb");
    if (out == NULL || fwrite(bytes, 1, n, out) != n || fclose(out) != 0) {
	perror(path.c_str());
	return false;
    }
    return true;
}

int
main(int argc, char **argv)
{
    if (argc != 3) {
	fprintf(stderr, "usage: eigerDump FILE FOLDER\n");
	return 2;
    }
    EigerFile *file;
    FrameLayout layout;
    EigerFailure failure;
    if (!openEigerFile(argv[1], &file, &layout, &failure)) {
	printf("error %s\n", failure.message);
	return 1;
    }
    const FrameGeometry &g = layout.geometry;
    printf("width %d\nheight %d\nframes %d\nready %d\nsaturation %u\nmasked %d\n"
	    "distance %.9g\nwavelength %.9g\npixelSize %.9g\nbeamColumn %.9g\n"
	    "beamRow %.9g\ntwoTheta %.9g\nfault %d\n", layout.width, layout.height,
	    layout.frames, eigerFramesReady(file), layout.saturation, (int) layout.masked,
	    g.distance, g.wavelength, g.pixelSize, g.beamColumn, g.beamRow, g.twoTheta,
	    (int) g.fault);
    size_t n = (size_t) layout.width * layout.height;
    std::vector<uint32_t> counts(n);
    std::vector<uint8_t> mask(n);
    int status = 0;
    for (int frame = 0; frame < layout.frames && status == 0; frame++) {
	EigerChunk chunk;
	if (!readEigerChunk(file, frame, &chunk, &failure)) {
	    printf("error %s\n", failure.message);
	    status = 1;
	    break;
	}
	int parts = std::min(eigerChunkParts(&chunk), 3);
	for (int part = parts - 1; part >= 0 && status == 0; part--) {
	    if (!decodeEigerChunkPart(&chunk, part, parts, counts.data(), mask.data(),
		    eigerPixelMaskReasons(file), &failure)) {
		printf("error %s\n", failure.message);
		status = 1;
	    }
	}
	std::string stem = std::string(argv[2]) + "/frame_" + std::to_string(frame);
	if (status == 0 && (!writeRaw(stem + ".counts", counts.data(), n * 4)
		|| !writeRaw(stem + ".mask", mask.data(), n))) {
	    status = 1;
	}
    }
    closeEigerFile(file);
    return status;
}
