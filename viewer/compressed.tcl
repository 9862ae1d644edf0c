# SPDX-License-Identifier: BSD-3-Clause
# compressed.tcl --
#
#	Compressed frames (name.img.gz, name.img.bz2, name.img.xz) need
#	nothing of the viewer's own: the frame store decompresses them in
#	memory, with zlib, libbz2 and liblzma, as far as the header says the
#	frame goes, and reads the pixels from there as from a plain file. No
#	copy is written and no program is run; the names are in names.tcl.
