# SPDX-License-Identifier: BSD-3-Clause
"""cbfFabio.py -- fabio's reading of a CBF frame, timed beside cbfBench.

Usage: python3 cbfFabio.py FRAME.cbf RUNS

Prints, as the median of RUNS runs after one to warm up, fabio's decoding
of the frame's x-CBF_BYTE_OFFSET stream alone (fabio.compression's
decByteOffset, its Cython decoder) in ns a pixel and ms, its whole read of
the file (fabio.open, then the data), and the MD5 of the stream with
Python's hashlib (OpenSSL's), the cost of checking its Content-MD5.
"""

import hashlib
import sys
import time

import fabio
import fabio.compression


def median_time(runs, work):
    work()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    times.sort()
    return times[len(times) // 2]


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    raw = open(path, "rb").read()
    image = fabio.open(path)
    pixels = image.data.size
    size = int(image.header["X-Binary-Size"])
    start = raw.index(b"\x0c\x1a\x04\xd5") + 4
    stream = raw[start:start + size]

    decode = median_time(runs, lambda: fabio.compression.decByteOffset(
        stream, size=pixels, dtype="int32"))
    whole = median_time(runs, lambda: fabio.open(path).data)
    digest = median_time(runs, lambda: hashlib.md5(stream).digest())
    print("fabio %s on the same frame (median of %d):" % (fabio.version, runs))
    for what, seconds in (("fabio's decoder (decByteOffset)", decode),
                          ("fabio's whole read (open + data)", whole),
                          ("Content-MD5 check (hashlib)", digest)):
        print("  %-44s %6.3f ns  %7.2f ms" % (what, seconds * 1e9 / pixels,
                                              seconds * 1e3))


if __name__ == "__main__":
    main()
