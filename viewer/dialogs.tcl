# dialogs.tcl --
#
#	Open and save dialogs, and quitting.

proc ::frameview::openDialog {} {
    variable state
    variable top
    set options [list -parent $top -title "Open frame" \
	    -filetypes [frameFileTypes]]
    if {$state(file) ne ""} {
	lappend options -initialdir [file dirname $state(file)]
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
    variable state
    if {$state(file) eq ""} {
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
    variable state
    variable top
    if {$state(file) eq ""} {
	return
    }
    set path [tk_getSaveFile -parent $top -title "Save view as PNG" \
	    -defaultextension .png -filetypes {{{PNG images} {.png}}} \
	    -initialfile [file rootname [withoutCompression [fileName $state(file)]]].png]
    if {$path ne ""} {
	saveView $path
    }
}

proc ::frameview::quit {} {
    variable top
    destroy $top
}
