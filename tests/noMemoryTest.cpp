/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * noMemoryTest.cpp --
 *
 *	The decoding functions when Tcl_AttemptAlloc fails: each reports
 *	FRAME_NO_MEMORY, hands out nothing, keeps no buffer and leaves what
 *	it was given as it was. Each case fails exactly one allocation, so
 *	that it is known which one failed.
 */

#include <gtest/gtest.h>

#include "scaleData.h"

#include <tcl.h>
#include "plainAlloc.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(NoMemory, ReadDataForTheRawBuffer)
{
    char path[] = "/tmp/noMemoryTest.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string bytes(64 + 8, '\0');
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
    close(fd);

    char sentinel;
    char *buffer = &sentinel;
    int64_t fileBytes = -1;
    int live = plainAllocLive;
    plainAllocFailAt = 1;
    EXPECT_EQ(readData(&buffer, path, 64, 8, &fileBytes), FRAME_NO_MEMORY);
    plainAllocFailAt = 0;
    EXPECT_EQ(buffer, &sentinel) << "a buffer was handed out";
    EXPECT_EQ(plainAllocLive, live) << "a buffer was kept";
    unlink(path);
}

TEST(NoMemory, ScaleDataForTheDisplayImage)
{
    std::vector<uint16_t> pixels = {10, 20, 40000, 30};
    std::vector<uint16_t> before = pixels;
    std::vector<int> histogram(FRAME_HISTOGRAM_BINS, 7);
    unsigned char sentinel;
    unsigned char *image = &sentinel;
    int min = 0, max = 0;
    int live = plainAllocLive;

    plainAllocFailAt = 1;
    EXPECT_EQ(scaleData(&image, pixels.data(), 2, 2, &min, &max,
	    histogram.data()), FRAME_NO_MEMORY);
    plainAllocFailAt = 0;
    EXPECT_EQ(image, &sentinel) << "an image was handed out";
    EXPECT_EQ(plainAllocLive, live) << "a buffer was kept";
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(histogram, std::vector<int>(FRAME_HISTOGRAM_BINS, 7));
    EXPECT_EQ(pixels, before) << "the raw pixels were changed";
}

} /* namespace */
