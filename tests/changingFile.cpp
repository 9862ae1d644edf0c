/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * changingFile.cpp --
 *
 *	C++ tests of readData on a frame file that changes after its header
 *	was read: cut short or emptied in between, each reported as
 *	truncated with no buffer handed out; and of both reads on a FIFO,
 *	which is refused at once instead of waited on.
 */

#include "frameFile.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static int failures = 0;

/*
 * expect --
 *
 *	Counts and reports a failed check of the named case.
 */

static void
expect(bool ok, const char *caseName, const char *what)
{
    if (!ok) {
	fprintf(stderr, "FAILED %s: %s\n", caseName, what);
	failures++;
    }
}

/*
 * frameBytes --
 *
 *	A 2 x 2 frame whose 64-byte header is padded with spaces.
 */

static std::string
frameBytes()
{
    std::string bytes = "{\nHEADER_BYTES=   64;\nSIZE1=2;\nSIZE2=2;\n}\n";
    bytes.resize(64, ' ');
    const unsigned char pixels[8] = {1, 0, 2, 0, 3, 0, 4, 0};
    bytes.append((const char *) pixels, sizeof(pixels));
    return bytes;
}

static void
writeFile(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL || fwrite(bytes.data(), 1, bytes.size(), file)
	    != bytes.size() || fclose(file) != 0) {
	perror(path.c_str());
	_exit(2);
    }
}

/*
 * checkTruncatedRead --
 *
 *	readData on path, for the 2 x 2 frame its header announced, must say
 *	truncated with fileBytes as found, and leave the buffer pointer alone.
 */

static void
checkTruncatedRead(const char *caseName, const std::string &path,
    int64_t fileBytes)
{
    char sentinel;
    char *buffer = &sentinel;
    int64_t found = -1;
    FrameStatus status = readData(&buffer, path.c_str(), 64, 8, &found);

    expect(status == FRAME_TRUNCATED, caseName, "readData is not FRAME_TRUNCATED");
    expect(found == fileBytes, caseName, "wrong byte count for the file");
    expect(buffer == &sentinel, caseName, "a buffer was handed out");
}

/*
 * shrinkBetweenReads --
 *
 *	The file loses its pixels (or everything) between readHeaderAdsc and
 *	readData.
 */

static void
shrinkBetweenReads(const char *caseName, const std::string &dir, off_t keep)
{
    std::string path = dir + "/shrink.img";
    int headerBytes = 0, width = 0, height = 0;

    writeFile(path, frameBytes());
    FrameStatus status = readHeaderAdsc(path.c_str(), &headerBytes, &width,
	    &height);
    expect(status == FRAME_OK && headerBytes == 64 && width == 2
	    && height == 2, caseName, "the header was not read");
    expect(truncate(path.c_str(), keep) == 0, caseName, "truncate failed");
    checkTruncatedRead(caseName, path, keep);
}

/*
 * fifoRefused --
 *
 *	A FIFO without a writer is no frame: both reads refuse it at once
 *	instead of waiting for a writer that may never come.
 */

static void
fifoRefused(const std::string &dir)
{
    std::string path = dir + "/fifo.img";
    int headerBytes = 0, width = 0, height = 0;
    char sentinel;
    char *buffer = &sentinel;
    int64_t found = -1;

    if (mkfifo(path.c_str(), 0600) != 0) {
	perror("mkfifo");
	_exit(2);
    }
    /* A hang fails the test instead of stopping it. */
    alarm(20);
    expect(readHeaderAdsc(path.c_str(), &headerBytes, &width, &height)
	    == FRAME_NOT_REGULAR, "fifo", "readHeaderAdsc is not FRAME_NOT_REGULAR");
    expect(readData(&buffer, path.c_str(), 64, 8, &found) == FRAME_NOT_REGULAR,
	    "fifo", "readData is not FRAME_NOT_REGULAR");
    expect(buffer == &sentinel, "fifo", "a buffer was handed out");
    alarm(0);
    unlink(path.c_str());
}

int
main(int argc, char **argv)
{
    (void) argc;
    /* The file names go through Tcl's system encoding. */
    Tcl_FindExecutable(argv[0]);
    char dirTemplate[] = "/tmp/changingFile.XXXXXX";
    const char *dir = mkdtemp(dirTemplate);
    if (dir == NULL) {
	perror("mkdtemp");
	return 2;
    }

    shrinkBetweenReads("pixels cut between the reads", dir, 64 + 6);
    shrinkBetweenReads("emptied between the reads", dir, 0);
    fifoRefused(dir);

    unlink((std::string(dir) + "/shrink.img").c_str());
    rmdir(dir);
    if (failures == 0) {
	printf("changingFile: all passed\n");
    }
    return failures == 0 ? 0 : 1;
}
