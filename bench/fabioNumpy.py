# SPDX-License-Identifier: BSD-3-Clause
"""fabioNumpy.py -- the usual Python way of the frameRead decoding, timed.

Usage: python3 fabioNumpy.py FRAME RUNS

Reads the ADSC frame with fabio, then with numpy takes the automatic window
(0 to four times the mean), clamps to 32767, looks the grey levels up in a
32768-entry table and counts the 512-bin histogram. Prints the median time
of RUNS runs in milliseconds, then the window, for the caller to check.
"""

import sys
import time

import fabio
import numpy


def decode(path):
    data = fabio.open(path).data
    maximum = int(4 * data.mean(dtype=numpy.float64))
    index = numpy.arange(32768, dtype=numpy.float64)
    factor = numpy.float32(255.0 / maximum) if maximum else numpy.float32(0)
    grey = numpy.clip((maximum - index) * numpy.float64(factor), 0, 255)
    table = numpy.where(index <= 0, 255,
                        numpy.where(index >= maximum, 0, grey)).astype(numpy.uint8)
    clamped = numpy.minimum(data, 32767)
    image = table[clamped]
    histogram = numpy.bincount((clamped >> 6).ravel(), minlength=512)
    return image, histogram, maximum


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        _, _, maximum = decode(path)
        times.append(time.perf_counter() - start)
    times = sorted(times[1:])
    print("%.3f %d %d" % (1000 * times[len(times) // 2], 0, maximum))


if __name__ == "__main__":
    main()
