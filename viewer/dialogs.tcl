# SPDX-License-Identifier: BSD-3-Clause
# dialogs.tcl --
#
#	Open and save dialogs, and quitting.

proc ::frameview::openDialog {} {
    variable top
    set options [list -parent $top -title "Open frame" \
	    -filetypes [frameFileTypes]]
    set file [shownFile]
    if {$file ne ""} {
	lappend options -initialdir [file dirname $file]
    }
    set path [tk_getOpenFile {*}$options]
    if {$path ne ""} {
	openFrame $path
    }
}

# ::frameview::saveView --
#	Writes the frame as shown (window and transpose, one PNG pixel per
#	frame pixel) to path.
proc ::frameview::saveView {path} {
    variable photo
    if {[shownFile] eq ""} {
	return 0
    }
    if {[catch {$photo write $path -format png} message]} {
	alert "couldn't save \"$path\": $message"
	return 0
    }
    setStatus "saved [fileName $path]"
    return 1
}

proc ::frameview::saveDialog {} {
    variable top
    set file [shownFile]
    if {$file eq ""} {
	return
    }
    set path [tk_getSaveFile -parent $top -title "Save view as PNG" \
	    -defaultextension .png -filetypes {{{PNG images} {.png}}} \
	    -initialfile [file rootname [withoutCompression [fileName $file]]].png]
    if {$path ne ""} {
	saveView $path
    }
}

proc ::frameview::quit {} {
    variable top
    destroy $top
}
