/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * cbfDump.cpp --
 *
 *	Reads a CBF file as the viewer's frame store does (the whole file in
 *	memory, its layout, then its pixels) and prints the layout, one
 *	"name value" line each, writing the counts (32-bit, little-endian)
 *	to PREFIX.counts and the mask to PREFIX.mask, for a test that holds
 *	them against another reader's; a file that fails prints its message
 *	on stderr and exits 1.
 *
 *	Usage: cbfDump FILE PREFIX
 */

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cbfReader.h"
#include "frameError.h"

/* The file's bytes, or false with the errno's message printed. */
static bool
readWhole(const char *path, std::string *bytesPtr)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
	perror(path);
	return false;
    }
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
	bytesPtr->append(buffer, got);
    }
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

static bool
writeWhole(const std::string &path, const void *bytes, size_t length)
{
    FILE *file = fopen(path.c_str(), "wb");
    bool ok = file != NULL && fwrite(bytes, 1, length, file) == length;
    if (file != NULL && fclose(file) != 0) {
	ok = false;
    }
    return ok;
}

/* Prints the failure's message, as the viewer's commands word it. */
static int
failed(FrameStatus status, const char *path, const FrameDetail &detail)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    setFrameError(interp, status, path, detail);
    fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
    Tcl_DeleteInterp(interp);
    return 1;
}

int
main(int argc, char **argv)
{
    if (argc != 3) {
	fprintf(stderr, "usage: cbfDump FILE PREFIX\n");
	return 2;
    }
    Tcl_FindExecutable(argv[0]);
    std::string bytes;
    if (!readWhole(argv[1], &bytes)) {
	return 1;
    }
    FrameLayout layout = FrameLayout();
    FrameDetail detail = FrameDetail();
    FrameStatus status = readCbfLayoutMemory(bytes.data(), bytes.size(), &layout,
	    NULL, NULL, &detail);
    if (status != FRAME_OK) {
	return failed(status, argv[1], detail);
    }
    size_t pixels = (size_t) layout.width * layout.height;
    std::vector<uint32_t> counts(pixels);
    std::vector<uint8_t> mask(pixels);
    status = decodeCbfPixels(bytes.data(), bytes.size(), layout, counts.data(),
	    mask.data(), &detail);
    if (status != FRAME_OK) {
	return failed(status, argv[1], detail);
    }
    const FrameGeometry &g = layout.geometry;
    printf("width %d\nheight %d\npixelType %s\npixelOffset %lld\nsaturation %u\n"
	    "masked %d\nframes %d\ndistance %.17g\nwavelength %.17g\n"
	    "pixelSize %.17g\nbeamColumn %.17g\nbeamRow %.17g\ntwoTheta %.17g\n"
	    "fault %d\n", layout.width, layout.height, pixelTypeName(layout.pixelType),
	    (long long) layout.pixelOffset, layout.saturation, (int) layout.masked,
	    layout.frames, g.distance, g.wavelength, g.pixelSize, g.beamColumn,
	    g.beamRow, g.twoTheta, (int) g.fault);
    std::string prefix = argv[2];
    if (!writeWhole(prefix + ".counts", counts.data(), pixels * sizeof(uint32_t))
	    || !writeWhole(prefix + ".mask", mask.data(), pixels)) {
	perror(argv[2]);
	return 1;
    }
    return 0;
}
