# SPDX-License-Identifier: BSD-3-Clause
# cbfSeeds.tcl --
#
#	Writes the CBF fuzz target's seed corpus into DIRECTORY: small frames
#	from makeframe, their padding trimmed so that they fit the fuzzer's
#	inputs, and small frames made here that hold each width of
#	difference, gaps and bad pixels, and their headers' variants.
#
#	Usage: tclsh cbfSeeds.tcl MAKEFRAME DIRECTORY

lassign $argv makeframe dir
file mkdir $dir

# byteOffset --
#	The x-CBF_BYTE_OFFSET stream of a list of values.
proc byteOffset {values} {
    set out {}
    set base 0
    foreach value $values {
	set delta [expr {$value - $base}]
	set base $value
	if {$delta > -128 && $delta < 128} {
	    append out [binary format c $delta]
	} elseif {$delta > -32768 && $delta < 32768} {
	    append out \x80 [binary format s $delta]
	} elseif {$delta > -2147483648 && $delta <= 2147483647} {
	    append out \x80 [binary format s -32768] [binary format i $delta]
	} else {
	    append out \x80 [binary format s -32768] [binary format i -2147483648] \
		[binary format w $delta]
	}
    }
    return $out
}

# cbf --
#	A CBF of width x height values, lines ended by eol.
proc cbf {width height values {eol \r\n} {hashLines {}}} {
    set stream [byteOffset $values]
    if {$hashLines eq {}} {
	set hashLines [list "# Pixel_size 172e-6 m x 172e-6 m" \
	    "# Count_cutoff 1048575 counts" "# Wavelength 0.9795 A" \
	    "# Detector_distance 0.30000 m" "# Beam_xy (1.50, 2.50) pixels" \
	    "# Detector_2theta 0.0000 deg."]
    }
    set text "###CBF: VERSION 1.5$eol${eol}data_seed${eol}_array_data.header_contents$eol;$eol"
    foreach line $hashLines {
	append text $line $eol
    }
    append text ";$eol${eol}_array_data.data$eol;$eol--CIF-BINARY-FORMAT-SECTION--$eol"
    foreach line [list "Content-Type: application/octet-stream;" \
	    "     conversions=\"x-CBF_BYTE_OFFSET\"" \
	    "Content-Transfer-Encoding: BINARY" \
	    "X-Binary-Size: [string length $stream]" \
	    "X-Binary-Element-Type: \"signed 32-bit integer\"" \
	    "X-Binary-Element-Byte-Order: LITTLE_ENDIAN" \
	    "X-Binary-Number-of-Elements: [expr {$width * $height}]" \
	    "X-Binary-Size-Fastest-Dimension: $width" \
	    "X-Binary-Size-Second-Dimension: $height"] {
	append text $line $eol
    }
    return "$text$eol\x0c\x1a\x04\xd5$stream$eol--CIF-BINARY-FORMAT-SECTION----$eol;$eol"
}

proc writeSeed {name bytes} {
    set f [open [file join $::dir $name.cbf] wb]
    puts -nonewline $f $bytes
    close $f
}

# makeframe's frames, trimmed after their stream.
set work [file join $dir makeframe.tmp]
file mkdir $work
foreach {size seed} {40x12 1 24x24 5 64x8 9} {
    exec $makeframe --format cbf --size $size --seed $seed [file join $work s]
    set f [open [file join $work s_00001.cbf] rb]
    set bytes [read $f]
    close $f
    regexp {X-Binary-Size: (\d+)} $bytes -> streamBytes
    set start [expr {[string first \x0c\x1a\x04\xd5 $bytes] + 4}]
    writeSeed makeframe$size [string range $bytes 0 [expr {$start + $streamBytes - 1}]]
}
file delete -force $work

set widths {0 1 -1 127 -127 128 -128 300 -300 32767 -32767 32768 -32768
    100000 -100000 2147483647 -2147483648 0 2147483647 5 -1 -2 -3}
writeSeed widths [cbf [llength $widths] 1 $widths]
set gaps {}
for {set k 0} {$k < 64} {incr k} {
    lappend gaps [expr {$k % 9 > 5 ? -1 : $k % 17 == 3 ? -2 : 20 + $k % 5}]
}
writeSeed gaps [cbf 16 4 $gaps]
writeSeed lineFeeds [cbf 4 2 {1 2 3 4 5 6 7 8} \n]
writeSeed noGeometry [cbf 2 2 {1 2 3 4} \r\n {"# Detector: PILATUS3 6M"}]
writeSeed nonSquare [cbf 2 1 {1 2} \r\n {"# Pixel_size 172e-6 m x 75e-6 m"}]
