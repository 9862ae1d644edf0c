# SPDX-License-Identifier: BSD-3-Clause
# testUtils.tcl --
#
#	Shared by the test files: loads Tk and the package from the build
#	tree, and writes small ADSC frame fixtures.

package require tcltest 2.5
namespace import -force ::tcltest::*
package require Tk
wm withdraw .

if {[info exists ::env(FRAMEREAD_LIBDIR)]} {
    set ::auto_path [linsert $::auto_path 0 $::env(FRAMEREAD_LIBDIR)]
}
package require frameRead

testConstraint notRoot [expr {![catch {exec id -u} uid] && $uid != 0}]
# Address space limits make no sense under the sanitizers' shadow memory.
testConstraint addressLimit [expr {![info exists ::env(FRAMEREAD_SANITIZE)]}]

source [file join [file dirname [file normalize [info script]]] frameFixtures.tcl]

# headerCases --
#	The header rules as a table, for frameRead's tests and the viewer's
#	(which must read every case as frameRead does). Each case: number,
#	description, header lines (padded to 512 bytes), the pixels written
#	at byte 512, and frameRead's photo size and first row of grey levels
#	with the window 0 to 255.
set headerCases {
    1 {HEADER_BYTES with two spaces before 512}
      {{HEADER_BYTES=  512;} SIZE1=2; SIZE2=1;} {5 6} {2x1 {250 249}}
    2 {a size followed by a semicolon}
      {{HEADER_BYTES=  512;} SIZE1=3; SIZE2=1;} {1 2 3} {3x1 {254 253 252}}
    3 {a five-digit size is read from its first four digits}
      {{HEADER_BYTES=  512;} SIZE1=00002; SIZE2=1;} {} {0x0 {}}
    4 {SIZE3 and indented keys are ignored}
      {{HEADER_BYTES=  512;} SIZE1=2; SIZE2=1; SIZE3=7; { SIZE1=5;} { SIZE2=5;}} {1 2} {2x1 {254 253}}
    5 {a repeated key keeps its last value}
      {{HEADER_BYTES=  512;} SIZE1=9; SIZE2=9; SIZE1=2; SIZE2=1;} {3 4} {2x1 {252 251}}
    6 {BYTE_ORDER=big_endian: the pixels most significant byte first}
      {{HEADER_BYTES=  512;} BYTE_ORDER=big_endian; SIZE1=2; SIZE2=1;} {1 256} {2x1 {0 254}}
    7 {HEADER_BYTES field read from columns 13 to 17}
      {{HEADER_BYTES:00512999;} SIZE1=1; SIZE2=1;} {9} {1x1 246}
    8 {a size field ending with the line}
      {{HEADER_BYTES=  512;} SIZE1=1 SIZE2=1} {9} {1x1 246}
    9 {a NUL after HEADER_BYTES ends the field: 0, the pixels start at byte 0}
      {"HEADER_BYTES\0 512;" SIZE1=2; SIZE2=1;} {5 6} {2x1 {0 0}}
}

# writeFixture --
#	Writes bytes to a fresh temporary file of the given name; returns its path.
proc writeFixture {name bytes} {
    set path [makeFile {} $name]
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    return $path
}

# writeFrame --
#	A complete little-endian frame: standard header, then the intensities.
proc writeFrame {name size1 size2 intensities {headerBytes 512} {extraLines {}}} {
    writeFixture $name [standardHeader $size1 $size2 $headerBytes $extraLines][binary format su* $intensities]
}

# greyRow --
#	The grey levels of row y of a photo, x from 0 to width - 1.
proc greyRow {photo y width} {
    set row {}
    for {set x 0} {$x < $width} {incr x} {
	lappend row [lindex [$photo get $x $y] 0]
    }
    return $row
}

# photoPixels --
#	Every pixel of a photo as {r g b} triples, row by row, with its size.
proc photoPixels {photo} {
    set w [image width $photo]
    set h [image height $photo]
    set pixels [list ${w}x$h]
    for {set y 0} {$y < $h} {incr y} {
	for {set x 0} {$x < $w} {incr x} {
	    lappend pixels [$photo get $x $y]
	}
    }
    return $pixels
}

# histogramTotal --
#	The sum of the 512 histogram counts of a frameRead result.
proc histogramTotal {result} {
    tcl::mathop::+ {*}[lrange $result 0 511]
}

# nonZeroBins --
#	The histogram bins of a frameRead result that are not 0, as bin count pairs.
proc nonZeroBins {result} {
    set bins {}
    for {set k 0} {$k < 512} {incr k} {
	if {[lindex $result $k] != 0} {
	    lappend bins $k [lindex $result $k]
	}
    }
    return $bins
}

# runLimited --
#	Runs script in a fresh tclsh with Tk and the package; the script may
#	call limitMemory to cap its address space a given number of MiB above
#	what it uses now. Returns what the script printed.
proc runLimited {script} {
    set path [makeFile [list apply {{libDir body} {
	set ::auto_path [linsert $::auto_path 0 $libDir]
	package require Tk
	package require frameRead
	proc limitMemory {mib} {
	    regexp {VmSize:\s+(\d+)} [exec cat /proc/[pid]/status] -> kib
	    exec prlimit --pid [pid] --as=[expr {($kib + $mib * 1024) * 1024}]
	}
	eval $body
	exit
    }} $::env(FRAMEREAD_LIBDIR) $script] limited.tcl]
    exec [info nameofexecutable] $path 2>@1
}
testConstraint prlimit [expr {[auto_execok prlimit] ne ""}]
