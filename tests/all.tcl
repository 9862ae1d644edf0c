# SPDX-License-Identifier: BSD-3-Clause
# all.tcl --
#
#	Runs every *.test file of this folder, each in a process of its own
#	that loads Tk itself. Tk stays out of this process: with Tk loaded,
#	tcltest ends with a plain exit whose status hides failures.
#
#	Usage: tclsh all.tcl ?tcltest options, such as -file frameRead.test?

package require tcltest 2.5
# The program that runs each test file, when not this tclsh (valgrind's).
if {[info exists env(FRAMEREAD_TEST_SHELL)]} {
    tcltest::interpreter $env(FRAMEREAD_TEST_SHELL)
}
tcltest::configure -testdir [file dirname [file normalize [info script]]] \
    -singleproc 0 {*}$argv
exit [tcltest::runAllTests]
