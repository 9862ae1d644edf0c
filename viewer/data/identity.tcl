# SPDX-License-Identifier: BSD-3-Clause
# identity.tcl --
#
#	Which file a name is (its device and inode), and what tells that a
#	file changed since it was read.

# ::frameview::fileSignature --
#	What tells that a file changed: its device, inode, size and times of
#	change to the nanosecond (fileIdentity), as a frame rewritten in the
#	second it was read in keeps its size and its time in seconds; {} when
#	it cannot be read.
proc ::frameview::fileSignature {path} {
    if {[catch {fileIdentity $path} identity]} {
	return {}
    }
    return $identity
}

# ::frameview::deviceInode --
#	{device inode} of the file at path, through any link: what tells one
#	file however it is named; "" when there is none.
proc ::frameview::deviceInode {path} {
    if {$path eq "" || [catch {file stat [absolutePath $path] info}]} {
	return {}
    }
    list $info(dev) $info(ino)
}

# ::frameview::sameFile --
#	Whether two names are one file (as a link or another path to it).
proc ::frameview::sameFile {a b} {
    set identity [deviceInode $a]
    expr {$identity ne "" && $identity eq [deviceInode $b]}
}
