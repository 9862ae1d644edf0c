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
