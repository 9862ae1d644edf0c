# SPDX-License-Identifier: BSD-3-Clause
# seeds.tcl --
#
#	Writes the fuzzer's seed corpus: small ADSC frames, valid and broken,
#	into the directory given as the argument.
#
#	Usage: tclsh seeds.tcl DIRECTORY

source [file join [file dirname [file normalize [info script]]] .. tests frameFixtures.tcl]

# frame --
#	A frame with the standard keys; the header length is also its padding.
proc frame {size1 size2 headerBytes intensities {extraLines {}}} {
    return [standardHeader $size1 $size2 $headerBytes $extraLines][binary format su* $intensities]
}

set seeds [dict create \
    valid2x2 [frame 2 2 512 {10 20 30 40}] \
    valid3x2short [frame 3 2 64 {1 2 3 4 5 6}] \
    oddHeader [string range [frame 2 1 65 {4 5}] 0 63][binary format su* {4 5}] \
    topBit [frame 4 1 48 {0 32767 32768 65535}] \
    zeros [frame 2 2 48 {0 0 0 0}] \
    noPixels [frame 0 5 48 {}] \
    byteOrder [frame 2 1 80 {1 256} {BYTE_ORDER=big_endian;}] \
    fiveDigits [adscHeader {{HEADER_BYTES=   48;} SIZE1=00002; SIZE2=1;} 48] \
    repeated [frame 1 1 80 {7} {SIZE1=1; SIZE2=1;}] \
    truncated [frame 2 2 48 {1 2 3}] \
    headerBeyond [adscHeader {{HEADER_BYTES= 4096;} SIZE1=1; SIZE2=1;} 48][binary format su 1] \
    absurd [adscHeader {{HEADER_BYTES=   48;} SIZE1=9999; SIZE2=9999;} 48] \
    negative [adscHeader {{HEADER_BYTES=   -2;} SIZE1=-1; SIZE2=1;} 48] \
    noEnd "{\nHEADER_BYTES=   48;\nSIZE1=1;\nSIZE2=1;\n" \
    noKeys "[adscHeader {} 16]\0\0" \
    longLine "{\n[string repeat x 700]SIZE1=2;\nHEADER_BYTES= 1024;\nSIZE2=1;\n}\n" \
    png [binary format H* 89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55] \
    empty {} \
]

set dir [lindex $argv 0]
file mkdir $dir
dict for {name bytes} $seeds {
    set f [open [file join $dir $name.img] wb]
    puts -nonewline $f $bytes
    close $f
}
