/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * writeBenchFrames.cpp --
 *
 *	Writes the files of the end-to-end benchmark: for each size, the first
 *	frame of makeframe's series for seed 42 as DIR/frameSIZE.img and its
 *	display image through the automatic window as the 8-bit PGM
 *	DIR/frameSIZE.pgm, which Tk's own reader loads for comparison.
 *
 *	Usage: writeBenchFrames DIR SIZE ?SIZE ...?
 */

#include "benchFrame.h"
#include "../tests/scaleDataReference.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

/* An 8-bit binary PGM image; false, with errno set, when it cannot. */
static bool
writePgmImage(const std::string &path, const unsigned char *image, int width,
    int height)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL) {
	return false;
    }
    bool ok = fprintf(file, "P5\n%d %d\n255\n", width, height) > 0
	    && fwrite(image, 1, (size_t) width * height, file)
		    == (size_t) width * height;
    return fclose(file) == 0 && ok;
}

int
main(int argc, char **argv)
{
    if (argc < 3) {
	fprintf(stderr, "usage: writeBenchFrames DIR SIZE ?SIZE ...?\n");
	return 2;
    }
    std::string dir = argv[1];
    for (int a = 2; a < argc; a++) {
	int size = atoi(argv[a]);
	if (size <= 0 || size > 9999) {
	    fprintf(stderr, "writeBenchFrames: bad size \"%s\"\n", argv[a]);
	    return 2;
	}
	int64_t n = (int64_t) size * size;
	SyntheticSeries series;
	std::vector<uint16_t> pixels;
	std::vector<unsigned char> image(n);
	int histogram[512] = {0}, min = 0, max = 0;
	std::string error;

	makeBenchFrame(size, &series, &pixels);
	std::string stem = dir + "/frame" + std::to_string(size);
	if (!writeFrameFile(stem + ".img", series, 1, pixels, &error)) {
	    fprintf(stderr, "writeBenchFrames: %s\n", error.c_str());
	    return 1;
	}
	// The same frame stored big-endian, for the cost of the byte swap.
	series.options.bigEndian = true;
	if (!writeFrameFile(stem + "-be.img", series, 1, pixels, &error)) {
	    fprintf(stderr, "writeBenchFrames: %s\n", error.c_str());
	    return 1;
	}
	referenceScaleData(image.data(), pixels.data(), n, &min, &max, histogram);
	if (!writePgmImage(stem + ".pgm", image.data(), size, size)) {
	    perror((stem + ".pgm").c_str());
	    return 1;
	}
	printf("%s.img: window %d %d\n", stem.c_str(), min, max);
    }
    return 0;
}
