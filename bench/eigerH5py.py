#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
# eigerH5py.py --
#	Times h5py's read of an Eiger collection's frames through the filter
#	plugins (hdf5plugin imported, as users do): one frame of a dataset
#	already open, and the whole of opening the master and reading a
#	frame. Prints medians in ms.
#
#	Usage: eigerH5py.py MASTER RUNS
import statistics
import sys
import time

import h5py
import hdf5plugin  # noqa: F401

path, runs = sys.argv[1], int(sys.argv[2])
with h5py.File(path, "r") as f:
    data = f["entry/data/data_000001"]
    frames = data.shape[0]
    data[0]
    reads = []
    for run in range(runs):
        start = time.perf_counter()
        data[run % frames]
        reads.append((time.perf_counter() - start) * 1e3)
whole = []
for run in range(runs):
    start = time.perf_counter()
    with h5py.File(path, "r") as f:
        f["entry/data/data_000001"][run % frames]
    whole.append((time.perf_counter() - start) * 1e3)
print(f"h5py + hdf5plugin, 1 thread:            {statistics.median(reads):7.1f} ms a frame"
      f" (open and read: {statistics.median(whole):.1f} ms)")
