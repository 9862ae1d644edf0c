# SPDX-License-Identifier: BSD-3-Clause
# cmdline.tcl --
#
#	The frameview program's command line: the viewer, or headless
#	saving. It is read before Tk is loaded, to tell whether the run
#	needs a display at all.

# ::frameview::parseArguments --
#	A dict: save (output or ""), window, transposed, shrink, overloads,
#	rings, colours (the map), stack and stackMode (the frames stacked and how),
#	file (the first FILE or ""), files (every FILE, in order), and
#	stats (the CSV of --stats or "") and threshold (its pixels' level),
#	follow, poll, spots, socket (the port), socketUsers (the names of
#	users served besides the viewer's own), twoThetaAxis (the 2-theta
#	convention) and fps when given, or
#	help when the usage is asked for; an error with the usage when the
#	arguments make no sense. "--" ends the options.
proc ::frameview::parseArguments {arguments} {
    set options {save {} window {0 0} transposed 0 shrink 1 overloads 0 rings 0 colours inverted
	    stack 1 stackMode sum frame 1 file {} files {}
	    stats {} threshold 100}
    set given {}
    while {[llength $arguments]} {
	set arguments [lassign $arguments argument]
	if {[string match -* $argument] && $argument ne "--"} {
	    if {$argument in $given} {
		error "$argument given twice\n[usage]"
	    }
	    lappend given $argument
	}
	switch -- $argument {
	    --save {
		dict set options save [takeValue arguments --save "a file name"]
	    }
	    --window {
		set arguments [parseWindowOption $arguments options]
	    }
	    --transpose {
		dict set options transposed 1
	    }
	    --stats {
		dict set options stats [takeValue arguments --stats "a file name OUT.csv"]
	    }
	    --threshold {
		set level [takeValue arguments --threshold "a level N"]
		dict set options threshold [thresholdOption $level]
	    }
	    --shrink {
		set factor [takeValue arguments --shrink "a factor N"]
		dict set options shrink [wholeNumber $factor "--shrink needs a whole factor"]
	    }
	    --overloads {
		dict set options overloads 1
	    }
	    --rings {
		dict set options rings 1
	    }
	    --colours {
		dict set options colours [colourOption [takeValue arguments --colours "a colour map MAP"]]
	    }
	    --stack {
		set depth [takeValue arguments --stack "a number of frames N"]
		set problem [stackDepthProblem $depth]
		if {$problem ne ""} {
		    error "--stack needs $problem"
		}
		dict set options stack [scan [string trim $depth] %d]
	    }
	    --frame {
		set number [takeValue arguments --frame "a frame number N"]
		dict set options frame [wholeNumber $number "--frame needs a frame number"]
	    }
	    --stack-mode {
		set mode [takeValue arguments --stack-mode "sum or max"]
		if {$mode ni {sum max}} {
		    error "--stack-mode needs sum or max, not \"$mode\"\n[usage]"
		}
		dict set options stackMode $mode
	    }
	    --spots {
		dict set options spots [takeValue arguments --spots "a spot list SPOT.XDS"]
	    }
	    --two-theta-axis {
		set convention [takeValue arguments --two-theta-axis "a convention"]
		if {$convention ni [twoThetaConventions]} {
		    error "--two-theta-axis needs one of [join [twoThetaConventions] {, }],\
			    not \"$convention\"\n[usage]"
		}
		dict set options twoThetaAxis $convention
	    }
	    --fps {
		set fps [takeValue arguments --fps "a rate N"]
		if {![isPlayRate $fps]} {
		    error "--fps needs a rate above 0 and at most 1000 frames\
			    a second, not \"$fps\""
		}
		dict set options fps $fps
	    }
	    --follow - --poll {
		set arguments [parseFollowOption $argument $arguments options]
	    }
	    --socket {
		set arguments [parseSocketOption $arguments options]
	    }
	    --socket-users {
		set names [takeValue arguments --socket-users "user names NAME,..."]
		dict set options socketUsers [socketUserNames $names]
	    }
	    -h - --help {
		return {help 1}
	    }
	    -- {
		foreach argument $arguments {
		    takeFileArgument $argument options
		}
		break
	    }
	    default {
		if {[string match -* $argument]} {
		    error "unexpected argument \"$argument\"\n[usage]"
		}
		takeFileArgument $argument options
	    }
	}
    }
    checkOptionsGiven $options $given
    return $options
}

# ::frameview::takeFileArgument --
#	A frame named on the command line, into the options dict in
#	optionsVar: the first is its file, and all are its files.
proc ::frameview::takeFileArgument {argument optionsVar} {
    upvar 1 $optionsVar options
    if {![llength [dict get $options files]]} {
	dict set options file $argument
    }
    dict lappend options files $argument
}

# ::frameview::checkOptionsGiven --
#	An error for options that do nothing in the mode the command line
#	asks for: headless saving, or the viewer.
proc ::frameview::checkOptionsGiven {options given} {
    if {[dict get $options stats] ne ""} {
	if {![llength [dict get $options files]]} {
	    error "--stats needs a frame FILE\n[usage]"
	}
	set idle [lmap option $given {
	    if {$option in {--stats --threshold --}} continue
	    set option
	}]
	set mode "with --stats"
    } elseif {[dict get $options save] ne ""} {
	if {[dict get $options file] eq ""} {
	    error "--save needs a frame FILE\n[usage]"
	}
	# One picture of one frame: which of several would be a guess.
	if {[llength [dict get $options files]] > 1} {
	    error "--save takes one FILE, not [llength [dict get $options files]]\n[usage]"
	}
	set idle {}
	foreach option {--follow --poll --spots --socket --socket-users --fps
		--two-theta-axis} {
	    if {$option in $given} {
		lappend idle $option
	    }
	}
	set mode "with --save"
    } else {
	set idle [lmap option {--shrink --overloads --rings --colours --frame} {
	    if {$option ni $given} continue
	    set option
	}]
	set mode "without --save"
	if {"--threshold" in $given} {
	    set idle --threshold
	    set mode "without --stats"
	}
	if {"--poll" in $given && "--follow" ni $given} {
	    set idle --poll
	    set mode "without --follow"
	}
	if {"--socket-users" in $given && "--socket" ni $given} {
	    set idle --socket-users
	    set mode "without --socket"
	}
	# Following shows each new frame of its folder: a list to step
	# through would be left at once.
	if {"--follow" in $given && [llength [dict get $options files]] > 1} {
	    error "--follow takes one FILE to start on, not\
		    [llength [dict get $options files]]\n[usage]"
	}
    }
    if {![llength $idle] && "--stack-mode" in $given && "--stack" ni $given} {
	set idle --stack-mode
	set mode "without --stack"
    }
    if {[llength $idle]} {
	error "[lindex $idle 0] does nothing $mode\n[usage]"
    }
}

# ::frameview::thresholdOption --
#	The level after --threshold: a whole number 0 to 65535, else an error.
proc ::frameview::thresholdOption {text} {
    set problem [thresholdProblem $text]
    if {$problem ne ""} {
	error "--threshold needs $problem"
    }
    return [scan [string trim $text] %d]
}

# ::frameview::needsDisplay --
#	Whether the command line asks for the window. --save, --stats, --thumbnails
#	(and its workers), the usage and a wrong command line are told and
#	done without one, so that they run where there is no display.
proc ::frameview::needsDisplay {arguments} {
    if {[isThumbnailRun $arguments] || [catch {parseArguments $arguments} options]} {
	return 0
    }
    expr {![dict exists $options help] && [dict get $options save] eq ""
	    && [dict get $options stats] eq ""}
}

# ::frameview::main --
#	The frameview program: headless save or thumbnails (Tk is not
#	loaded for them), or the viewer on FILE (several are stepped through
#	in their order) or on the default frame.
proc ::frameview::main {arguments defaultFile} {
    variable top
    if {[isThumbnailRun $arguments]} {
	exit [thumbnailMain $arguments]
    }
    if {[catch {parseArguments $arguments} options]} {
	printMessage $options
	exit 2
    }
    if {[dict exists $options help]} {
	puts [usage]
	exit 0
    }
    if {[dict get $options stats] ne ""} {
	exit [statsMain [dict get $options stats] [dict get $options files] \
		[dict get $options threshold]]
    }
    if {[dict get $options save] ne ""} {
	if {[sameFile [dict get $options save] [dict get $options file]]} {
	    printMessage "--save would write over the frame it reads,\
		    \"[dict get $options file]\""
	    exit 2
	}
	setStack [dict get $options stack] [dict get $options stackMode]
	if {[catch {savePng [dict get $options save] [dict get $options file] \
		[dict get $options window] [dict get $options transposed] \
		[dict get $options shrink] [dict get $options overloads] \
		[dict get $options colours] [dict get $options rings] \
		[expr {[dict get $options frame] - 1}]} message]} {
	    printMessage $message
	    exit 1
	}
	exit 0
    }
    set spotList [readCommandLineSpots $options]
    set problem [followProblem $options]
    if {$problem ne ""} {
	printMessage $problem
	exit 2
    }
    socketFromCommandLine $options
    if {[dict exists $options fps]} {
	setPlayRate [dict get $options fps]
    }
    if {[dict exists $options twoThetaAxis]} {
	setTwoThetaConvention [dict get $options twoThetaAxis]
    }
    wm withdraw .
    buildWindow
    bind $top <Destroy> {if {"%W" eq $::frameview::top} exit}
    set file [dict get $options file]
    if {$file eq "" && ![dict exists $options follow]} {
	set file $defaultFile
    }
    setTransposed [dict get $options transposed]
    setStack [dict get $options stack] [dict get $options stackMode]
    update
    if {[llength [dict get $options files]] > 1} {
	openGivenFiles [dict get $options files]
    } elseif {$file ne ""} {
	openFrame $file
    }
    if {[dict get $options window] ne {0 0}} {
	setWindow {*}[dict get $options window]
    }
    if {$spotList ne ""} {
	useSpots {*}$spotList
    }
    followFromCommandLine $options
}

# ::frameview::savePng --
#	Headless use: writes the frame at path to a PNG through window,
#	shrunk by a whole factor as the zoomed-out view shows it (each PNG
#	pixel the strongest of its block); a factor of 1 gives one PNG pixel
#	per frame pixel. With overloads, the overloaded pixels (the blocks
#	that hold one) are in the map's signal colour, each marked by a
#	square about it, over the colour map (inverted: frameRead's own
#	image); with rings, the resolution rings, their labels and the beam
#	centre are drawn over it, as the view shows them. The frame is frame
#	index (from 0) of path, or the stack from it when the stack's setting
#	has one. Drawn from the
#	frame store and encoded natively: no Tk, no display.
proc ::frameview::savePng {output path window transposed {shrink 1} {overloads 0}
	{colours inverted} {rings 0} {index 0}} {
    set key ::frameview::saved
    try {
	set info [storeStacked $key $path $index]
	set extra {}
	if {$overloads} {
	    set extra [overloadOptions $colours [lindex [store overloads $key] 1]]
	}
	if {$rings} {
	    set geometry [frameGeometry $info problem]
	    if {$geometry eq ""} {
		error "--rings: \"$path\" has no usable geometry: $problem"
	    }
	    lappend extra -shapes [frameRingShapes $geometry \
		    [dict get $info width] [dict get $info height] \
		    $shrink $transposed]
	}
	set png [framePng $key -window $window -transpose $transposed -shrink $shrink \
		-colours $colours {*}$extra]
	writeInPlace $output $png {-translation binary}
    } finally {
	store drop $key
    }
}
