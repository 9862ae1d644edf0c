# SPDX-License-Identifier: BSD-3-Clause
# all.tcl --
#
#	Runs every *.test file of this folder, each in a process of its own
#	that loads Tk itself. Tk stays out of this process: with Tk loaded,
#	tcltest ends with a plain exit whose status hides failures.
#
#	Usage: tclsh all.tcl ?tcltest options, such as -file frameRead.test?
#
#	A folder given by -tmpdir is emptied first (ctest gives each test
#	file one of its own), so that what a failed run left there cannot
#	decide a later one.

package require tcltest 2.5

# emptyFolder --
#	Removes everything in folder, which stays.
proc emptyFolder {folder} {
    foreach entry [glob -nocomplain -directory $folder -- * .*] {
	if {[file tail $entry] ni {. ..}} {
	    file delete -force -- $entry
	}
    }
}

set at [lsearch -exact $argv -tmpdir]
if {$at >= 0 && [file isdirectory [lindex $argv $at+1]]} {
    emptyFolder [lindex $argv $at+1]
}

# The program that runs each test file, when not this tclsh (valgrind's).
if {[info exists env(FRAMEREAD_TEST_SHELL)]} {
    tcltest::interpreter $env(FRAMEREAD_TEST_SHELL)
}
tcltest::configure -testdir [file dirname [file normalize [info script]]] \
    -singleproc 0 {*}$argv
exit [tcltest::runAllTests]
