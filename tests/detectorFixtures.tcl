# SPDX-License-Identifier: BSD-3-Clause
# detectorFixtures.tcl --
#
#	Small CBF files as Pilatus detectors write them, for the tests of
#	the viewer's other formats: the '#' lines of the header, the MIME
#	lines and a byte-offset stream of the given counts (-1 a gap, -2 a
#	bad pixel). Needs neither Tk nor tcltest.

# byteOffsetStream --
#	The x-CBF_BYTE_OFFSET bytes of values: each the difference from the
#	one before, in one byte, or after 0x80 in two, or after 0x80 0x8000
#	in four.
proc byteOffsetStream {values} {
    set bytes ""
    set previous 0
    foreach value $values {
	set delta [expr {$value - $previous}]
	if {$delta >= -127 && $delta <= 127} {
	    append bytes [binary format c $delta]
	} elseif {$delta >= -32767 && $delta <= 32767} {
	    append bytes [binary format cs 0x80 $delta]
	} else {
	    append bytes [binary format csi 0x80 0x8000 $delta]
	}
	set previous $value
    }
    return $bytes
}

# cbfBytes --
#	A miniCBF of width x height values (row by row), its geometry a
#	Pilatus's: 172 um pixels, 300 mm, 0.9795 A, the beam at beamX beamY
#	pixels; its count cutoff cutoff.
proc cbfBytes {width height values {cutoff 1048575} {beamX 1.5} {beamY 1.5}} {
    set stream [byteOffsetStream $values]
    set eol "\r\n"
    set hash [join [list "# Detector: PILATUS3 6M, S/N 60-0100" \
	    "# Pixel_size 172e-6 m x 172e-6 m" "# Exposure_time 0.1 s" \
	    "# Count_cutoff $cutoff counts" "# Wavelength 0.97950 A" \
	    "# Detector_distance 0.30000 m" \
	    "# Beam_xy ($beamX, $beamY) pixels" "# Start_angle 10.0000 deg." \
	    "# Angle_increment 0.1000 deg."] $eol]
    set text [join [list "###CBF: VERSION 1.5, CBFlib v0.7.8" "" data_frame "" \
	    {_array_data.header_convention "PILATUS_1.2"} \
	    _array_data.header_contents ";" $hash ";" "" _array_data.data ";" \
	    --CIF-BINARY-FORMAT-SECTION-- \
	    "Content-Type: application/octet-stream;" \
	    {     conversions="x-CBF_BYTE_OFFSET"} \
	    "Content-Transfer-Encoding: BINARY" \
	    "X-Binary-Size: [string length $stream]" "X-Binary-ID: 1" \
	    {X-Binary-Element-Type: "signed 32-bit integer"} \
	    "X-Binary-Element-Byte-Order: LITTLE_ENDIAN" \
	    "X-Binary-Number-of-Elements: [llength $values]" \
	    "X-Binary-Size-Fastest-Dimension: $width" \
	    "X-Binary-Size-Second-Dimension: $height" \
	    "X-Binary-Size-Padding: 4095" ""] $eol]
    append text $eol
    set bytes [encoding convertto ascii $text]
    append bytes "\x0c\x1a\x04\xd5" $stream [string repeat \0 16]
    append bytes [encoding convertto ascii \
	    "$eol--CIF-BINARY-FORMAT-SECTION----$eol;$eol$eol"]
    return $bytes
}

# writeCbf --
#	Writes cbfBytes's file at path; returns path.
proc writeCbf {path width height values args} {
    set f [open $path wb]
    puts -nonewline $f [cbfBytes $width $height $values {*}$args]
    close $f
    return $path
}
