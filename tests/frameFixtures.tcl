# SPDX-License-Identifier: BSD-3-Clause
# frameFixtures.tcl --
#
#	The bytes of small ADSC frame headers, for the test fixtures and the
#	fuzzer's seed corpus. Needs neither Tk nor tcltest.

# adscHeader --
#	Header text: the given lines between "{" and "}", padded with spaces
#	to headerBytes when that is larger.
proc adscHeader {lines {headerBytes 0}} {
    set text "{\n[join $lines \n]\n}\n"
    if {[string length $text] < $headerBytes} {
	append text [string repeat " " [expr {$headerBytes - [string length $text]}]]
    }
    return $text
}

# standardHeader --
#	The three keys as detectors write them, HEADER_BYTES in its 5 columns.
proc standardHeader {size1 size2 {headerBytes 512} {extraLines {}}} {
    adscHeader [list [format "HEADER_BYTES=%5d;" $headerBytes] \
	    "SIZE1=$size1;" "SIZE2=$size2;" {*}$extraLines] $headerBytes
}
