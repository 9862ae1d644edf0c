#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
# eigerCompare.py --
#	Holds the Eiger reader against h5py: makeframe writes collections
#	(a 16M master with two data files, a 16-bit one, a NeXus file), and
#	every pixel's count and mask reason, the frame count, saturation and
#	geometry that eigerDump prints must be what h5py reads from the same
#	files through the filter plugins (hdf5plugin), with the NeXus pixel
#	mask's bits and the all-bits-set value taken as the read-out's
#	reasons. The small collections are also written again by h5py through
#	the plugins' own encoders (bitshuffle+LZ4, and LZ4 in blocks), so
#	that the decoder meets chunks other than its own codec's. Exits 1,
#	naming what differs, on any difference.
#
#	Usage: eigerCompare.py MAKEFRAME EIGERDUMP FOLDER
import math
import os
import subprocess
import sys

import h5py
import hdf5plugin  # noqa: F401  (registers the filters it has)
import numpy as np

# frameMask.h's reasons.
GAP, DEAD, HOT, NOISY, BAD = 1, 2, 3, 4, 5

CASES = [
    ("e16m", ["--frames", "3", "--frames-per-file", "2", "--seed", "5"], "_master.h5"),
    ("e16bit", ["--bits", "16", "--size", "1100x600", "--frames", "3",
                "--frames-per-file", "2", "--seed", "6"], "_master.h5"),
    ("enexus", ["--nexus", "--size", "1100x600", "--frames", "2", "--seed", "7"], ".nxs"),
    ("e32bit", ["--size", "1100x600", "--frames", "3", "--frames-per-file", "2",
                "--seed", "8"], "_master.h5"),
]

# Collections rewritten by h5py: (name, from, the filter's arguments).
REWRITTEN = [
    ("h5pyBitshuffle16", "e16bit", hdf5plugin.Bitshuffle(nelems=0, cname="lz4")),
    ("h5pyBitshuffle32", "e32bit", hdf5plugin.Bitshuffle(nelems=0, cname="lz4")),
    ("h5pyLz4", "e32bit", hdf5plugin.LZ4(nbytes=65536)),
]


def reasons(bits):
    """The mask reason of each pixel_mask value, by the NeXus bits."""
    bits = bits & 0x7FFFFFFF
    out = np.full(bits.shape, BAD, np.uint8)
    out[bits == 0] = 0
    for bit, reason in ((4, NOISY), (3, HOT), (1, DEAD), (0, GAP)):
        out[(bits & (1 << bit)) != 0] = reason
    return out


def value(f, path, scale):
    return float(np.ravel(f[path][()])[0]) * scale


def frames_of(f):
    names = sorted(n for n in f["entry/data"] if n.startswith("data_"))
    return np.concatenate([f["entry/data/" + n][()] for n in names])


def rewrite(folder, name, source, compression):
    """The source master's tree, its frames in new data files of 2 frames."""
    path = os.path.join(folder, name + "_master.h5")
    with h5py.File(os.path.join(folder, source + "_master.h5"), "r") as s, \
            h5py.File(path, "w") as d:
        s.copy("entry/instrument", d.require_group("entry"))
        data = frames_of(s)
        for k, first in enumerate(range(0, data.shape[0], 2), 1):
            file_name = f"{name}_data_{k:06d}.h5"
            with h5py.File(os.path.join(folder, file_name), "w") as out:
                out.create_dataset("entry/data/data", data=data[first:first + 2],
                                   chunks=(1,) + data.shape[1:], **compression)
            d[f"entry/data/data_{k:06d}"] = h5py.ExternalLink(file_name, "/entry/data/data")
    return path


def compare(folder, name, path, dump):
    problems = []
    out = os.path.join(folder, name + ".dump")
    os.makedirs(out, exist_ok=True)
    result = subprocess.run([dump, path, out], capture_output=True, text=True)
    if result.returncode != 0:
        return [f"eigerDump {path}: {result.stdout}{result.stderr}"]
    printed = dict(line.split(" ", 1) for line in result.stdout.splitlines())
    with h5py.File(path, "r") as f:
        data = frames_of(f)
        det = "entry/instrument/detector/"
        expected = {
            "width": data.shape[2], "height": data.shape[1], "frames": data.shape[0],
            "ready": data.shape[0], "masked": 1,
            "saturation": int(f[det + "detectorSpecific/countrate_correction_count_cutoff"][()]),
            "distance": value(f, det + "detector_distance", 1000),
            "wavelength": value(f, "entry/instrument/beam/incident_wavelength", 1),
            "pixelSize": value(f, det + "x_pixel_size", 1000),
            "beamColumn": value(f, det + "beam_center_x", 1),
            "beamRow": value(f, det + "beam_center_y", 1),
            "twoTheta": value(f, det + "goniometer/two_theta", 1),
        }
        for unit_path, unit in ((det + "detector_distance", "m"), (det + "x_pixel_size", "m"),
                                ("entry/instrument/beam/incident_wavelength", "angstrom")):
            got = f[unit_path].attrs["units"]
            got = got.decode() if isinstance(got, bytes) else got
            if got != unit:
                problems.append(f"{name}: {unit_path} is in {got}, not {unit}")
        mask = reasons(f[det + "detectorSpecific/pixel_mask"][()].astype(np.uint32))
    for key, want in expected.items():
        got = float(printed[key])
        if not math.isclose(got, want, rel_tol=1e-6, abs_tol=1e-9):
            problems.append(f"{name}: {key} {got}, h5py gives {want}")
    all_set = np.iinfo(data.dtype).max
    for frame in range(data.shape[0]):
        stem = os.path.join(out, f"frame_{frame}")
        counts = np.fromfile(stem + ".counts", np.uint32).reshape(data.shape[1:])
        got_mask = np.fromfile(stem + ".mask", np.uint8).reshape(data.shape[1:])
        want_mask = mask.copy()
        want_mask[(want_mask == 0) & (data[frame] == all_set)] = BAD
        want = data[frame].astype(np.uint32)
        want[want_mask != 0] = 0
        for what, a, b in (("counts", counts, want), ("mask", got_mask, want_mask)):
            wrong = np.argwhere(a != b)
            if len(wrong):
                row, column = wrong[0]
                problems.append(f"{name}: frame {frame}: {len(wrong)} pixels' {what} differ,"
                                f" first at column {column} row {row}: {a[row, column]},"
                                f" h5py {b[row, column]}")
        if frame == 0:
            kinds = {int(k) for k in np.unique(want_mask)}
            if not {0, GAP, DEAD, HOT} <= kinds:
                problems.append(f"{name}: the mask holds reasons {sorted(kinds)} only")
            if not (want > 65535).any() and data.dtype == np.uint32:
                problems.append(f"{name}: no count above 16 bits to compare")
    return problems


def main():
    makeframe, dump, folder = sys.argv[1:4]
    problems = []
    for name, options, suffix in CASES:
        stem = os.path.join(folder, name)
        subprocess.run([makeframe, "--format", "eiger", *options, stem], check=True)
        problems += compare(folder, name, stem + suffix, dump)
    for name, source, compression in REWRITTEN:
        problems += compare(folder, name, rewrite(folder, name, source, compression), dump)
    for problem in problems:
        print(problem)
    print("eigerCompare:", "failed" if problems else "every pixel, mask and value agree")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
