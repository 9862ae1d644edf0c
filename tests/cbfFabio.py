# SPDX-License-Identifier: BSD-3-Clause
"""cbfFabio.py -- makeframe's CBF frames, read by fabio and by our reader.

Usage: python3 cbfFabio.py MAKEFRAME CBFDUMP WORKDIR

Writes a Pilatus 6M frame and a smaller one of another seed with makeframe,
reads each with fabio (python3-fabio, its own decoder and header parser)
and with cbfDump (our reader, as the frame store calls it), and fails
unless every pixel's count and mask, the size, the count cutoff and the
geometry agree: fabio's -1 is a gap, its other negative values bad pixels,
each a count of 0 in ours. Also checks that the stream's MD5 is the one
the header states, as fabio does not. Exits 0 when all agree.
"""

import base64
import hashlib
import os
import subprocess
import sys

import fabio
import numpy

GAP, BAD = 1, 5     # frameMask.h's MASK_GAP and MASK_BAD


def run_dump(dump, path, prefix):
    result = subprocess.run([dump, path, prefix], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("cbfDump failed on %s: %s" % (path, result.stderr))
    layout = dict(line.split(" ", 1) for line in result.stdout.splitlines())
    pixels = int(layout["width"]) * int(layout["height"])
    counts = numpy.fromfile(prefix + ".counts", dtype="<u4", count=pixels)
    mask = numpy.fromfile(prefix + ".mask", dtype=numpy.uint8, count=pixels)
    return layout, counts, mask


def header_values(contents):
    """The '#' lines as key -> the words after it."""
    values = {}
    for line in contents.splitlines():
        words = line.lstrip("#").replace("(", " ").replace(")", " ") \
            .replace(",", " ").split()
        if words:
            values[words[0].rstrip(":")] = words[1:]
    return values


def check(condition, what):
    if not condition:
        sys.exit("mismatch: " + what)


def compare(path, dump, workdir):
    image = fabio.open(path)
    data = image.data.astype(numpy.int64).ravel()
    height, width = image.data.shape
    layout, counts, mask = run_dump(dump, path, os.path.join(workdir, "ours"))
    name = os.path.basename(path)

    check(int(layout["width"]) == width and int(layout["height"]) == height,
          "%s: size %sx%s, fabio %dx%d" % (name, layout["width"],
                                           layout["height"], width, height))
    expected_mask = numpy.where(data >= 0, 0, numpy.where(data == -1, GAP, BAD))
    expected_counts = numpy.where(data >= 0, data, 0)
    wrong = numpy.flatnonzero((counts != expected_counts) | (mask != expected_mask))
    check(wrong.size == 0, "%s: %d pixels differ, first at %s" % (
        name, wrong.size, wrong[:1]))
    check((data == -1).any() == ((mask == GAP).sum() > 0), name + ": gaps")

    values = header_values(image.header["_array_data.header_contents"])
    expected = {
        "distance": float(values["Detector_distance"][0]) * 1000,
        "wavelength": float(values["Wavelength"][0]),
        "pixelSize": float(values["Pixel_size"][0]) * 1000,
        "beamColumn": float(values["Beam_xy"][0]),
        "beamRow": float(values["Beam_xy"][1]),
        "twoTheta": float(values["Detector_2theta"][0]),
        "saturation": float(values["Count_cutoff"][0]),
    }
    for key, value in expected.items():
        check(abs(float(layout[key]) - value) <= 1e-9 * max(1.0, abs(value)),
              "%s: %s %s, fabio's header %r" % (name, key, layout[key], value))
    check(layout["pixelType"] == "int32" and layout["masked"] == "1"
          and layout["fault"] == "0", name + ": layout " + repr(layout))

    raw = open(path, "rb").read()
    start = int(layout["pixelOffset"])
    stream = raw[start:start + int(image.header["X-Binary-Size"])]
    check(raw[start - 4:start] == b"\x0c\x1a\x04\xd5", name + ": pixelOffset")
    digest = base64.b64encode(hashlib.md5(stream).digest()).decode()
    check(digest == image.header["Content-MD5"], name + ": Content-MD5")
    print("%s: %d pixels agree (%d gaps, %d bad)" % (
        name, data.size, (mask == GAP).sum(), (mask == BAD).sum()))


def main():
    makeframe, dump, workdir = sys.argv[1:4]
    os.makedirs(workdir, exist_ok=True)
    frames = [
        ([], "pilatus_00001.cbf"),
        (["--seed", "3", "--size", "1000x450", "--osc-start", "30"],
         "small_00001.cbf"),
    ]
    for options, name in frames:
        subprocess.run([makeframe, "--format", "cbf"] + options
                       + [os.path.join(workdir, name.split("_")[0])], check=True)
        compare(os.path.join(workdir, name), dump, workdir)


if __name__ == "__main__":
    main()
