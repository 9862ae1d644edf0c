# SPDX-License-Identifier: BSD-3-Clause
# sweepFigures.py --
#
#	A sweep's figures read the usual Python way, to hold the viewer's
#	against: CBF frames through fabio, an Eiger master's frames through
#	h5py and hdf5plugin. Prints a line a frame: mean (3 decimals),
#	maximum, overloads and pixels above the threshold, over the pixels
#	the format does not mask (CBF's negative counts; Eiger's pixel mask
#	and all-bits-set counts).
#
#	Usage: python3 sweepFigures.py THRESHOLD cbf:PATH|eiger:MASTER ...

import re
import sys

import numpy


def figures(counts, masked, saturation, threshold):
    kept = counts[~masked].astype(numpy.int64)
    if kept.size == 0:
        return "0.000 0 0 0"
    return "%.3f %d %d %d" % (kept.mean(), kept.max(), (kept >= saturation).sum(),
                              (kept > threshold).sum())


def cbf_frames(path):
    import fabio
    counts = fabio.open(path).data.astype(numpy.int64)
    with open(path, "rb") as f:
        cutoff = int(re.search(rb"Count_cutoff (\d+)", f.read(8192)).group(1))
    yield counts, counts < 0, cutoff


def eiger_frames(master):
    import h5py
    import hdf5plugin  # noqa: F401 (the filters)
    with h5py.File(master, "r") as f:
        detector = f["/entry/instrument/detector"]
        saturation = int(detector["saturation_value"][()])
        mask = detector["detectorSpecific/pixel_mask"][()] != 0
        for name in sorted(f["/entry/data"].keys()):
            data = f["/entry/data"][name]
            all_set = numpy.iinfo(data.dtype).max
            for k in range(data.shape[0]):
                counts = data[k].astype(numpy.int64)
                yield counts, mask | (counts == all_set), saturation


def main():
    threshold = int(sys.argv[1])
    for item in sys.argv[2:]:
        kind, path = item.split(":", 1)
        frames = cbf_frames(path) if kind == "cbf" else eiger_frames(path)
        for counts, masked, saturation in frames:
            print(figures(counts, masked, saturation, threshold))


main()
