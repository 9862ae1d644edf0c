# SPDX-License-Identifier: BSD-3-Clause
# manPage.cmake --
#	Copies the manual page PAGE to OUTPUT with the section of its title
#	line set to SECTION: Debian files the pages of Tk packages under 3tk,
#	where Tcl's own layout has n.
#	    cmake -DPAGE=... -DOUTPUT=... -DSECTION=... -P manPage.cmake
file(READ ${PAGE} text)
string(REGEX REPLACE "(\n\\.TH[ \t]+[^ \t\n]+[ \t]+)[^ \t\n]+" "\\1${SECTION}" text "${text}")
file(WRITE ${OUTPUT} "${text}")
