# SPDX-License-Identifier: BSD-3-Clause
# callGraph.tcl --
#
#	Reads the viewer's Tcl source and finds which file defines each proc
#	and which procs each file uses: words in command position, in braced
#	bodies (bind, after, if, foreach...) too, and the names of procs
#	given as callbacks (-command ::frameview::x, after 0 [list
#	::frameview::x]). A proc registered as a listener is used by the file
#	that registers it; the file that announces calls only the listener
#	list, so that a part that listens depends on the one it listens to,
#	never the other way round. From these, the calls between files, their
#	cycles, and the calls against the layers' direction. The source is
#	parsed with nameCheck.tcl's parser (Tcl's rules).

source [file join [file dirname [file normalize [info script]]] nameCheck.tcl]

namespace eval ::callGraph {
    # The layers, lowest first: a file may call files of its own layer and
    # of those below it. A file's layer is its folder under viewer/; the
    # viewer's top file (viewer/ itself) sources and starts all of them.
    variable layers {data draw drive .}
}

# ::callGraph::definitions --
#	A dict of each proc's name (in ::frameview, without it) to the file
#	that defines it, from sources (a dict of file name to its text).
proc ::callGraph::definitions {sources} {
    set defined {}
    dict for {file source} $sources {
	foreach name [procsIn [::nameCheck::parseScript $source]] {
	    dict set defined $name $file
	}
    }
    return $defined
}

proc ::callGraph::procsIn {commands} {
    set names {}
    foreach words $commands {
	set head [lindex $words 0 0]
	if {$head in {proc ::proc} && [llength $words] == 4} {
	    lappend names [procName [lindex $words 1 0]]
	} elseif {$head eq "namespace" && [lindex $words 1 0] eq "eval"} {
	    set body [lindex $words end 0]
	    if {[string index $body 0] eq "\{"} {
		lappend names {*}[procsIn [::nameCheck::parseScript [string range $body 1 end-1]]]
	    }
	}
    }
    return $names
}

# ::callGraph::procName --
#	A command's name as the viewer's procs are known: without ::frameview::
#	(or a leading ::).
proc ::callGraph::procName {text} {
    regsub {^(::)?(frameview::)?} $text {} name
    return $name
}

# ::callGraph::uses --
#	The names of the procs in known (a dict of name to file) that source
#	uses, each once.
proc ::callGraph::uses {source known} {
    variable used {}
    walk [::nameCheck::parseScript $source] $known
    lsort -unique $used
}

proc ::callGraph::walk {commands known} {
    variable used
    variable heads
    foreach words $commands {
	set head [lindex $words 0 0]
	if {[string index $head 0] ni {"\{" "\""} && ![string match {*[[$]*} $head]} {
	    lappend heads $head
	    if {[dict exists $known [procName $head]]} {
		lappend used [procName $head]
	    }
	} else {
	    # A head made by substitution (or an expression's operand).
	    walkWord $head $known 0
	}
	set words [scriptWords $head $words]
	# The words of commands that take data are looked into only for
	# substitutions and callbacks' names.
	set data [expr {[namespace tail $head] in {set variable array lappend dict}}]
	foreach word $words {
	    walkWord [lindex $word 0] $known $data
	}
    }
}

# ::callGraph::scriptWords --
#	The words after a command's name that may hold scripts: not the
#	names of a proc's arguments, nor a loop's or a try handler's
#	variables.
proc ::callGraph::scriptWords {head words} {
    switch -- [namespace tail $head] {
	proc {
	    if {[llength $words] == 4} {
		return [list [lindex $words 3]]
	    }
	}
	foreach - lmap {
	    set kept {}
	    foreach {variables list} [lrange $words 1 end-1] {
		lappend kept $list
	    }
	    return [linsert $kept end [lindex $words end]]
	}
	try {
	    set kept {}
	    for {set i 1} {$i < [llength $words]} {incr i} {
		lappend kept [lindex $words $i]
		if {[lindex $words $i 0] in {on trap}} {
		    # The code or pattern, then the variables, skipped.
		    lappend kept [lindex $words [incr i]]
		    incr i
		}
	    }
	    return $kept
	}
    }
    lrange $words 1 end
}

# ::callGraph::walkWord --
#	A braced word is read as a script (one that is not Tcl is passed
#	over); any other word for its command substitutions and for the
#	names of procs written out in full, as a callback gives them.
proc ::callGraph::walkWord {text known data} {
    variable used
    if {[string index $text 0] eq "\{" && [string range $text 0 2] ne "\{*\}"} {
	if {!$data && ![catch {::nameCheck::parseScript [string range $text 1 end-1]} commands]} {
	    walk $commands $known
	}
	return
    }
    foreach piece [::nameCheck::pieces $text 0] {
	switch -- [lindex $piece 0] {
	    cmd {
		walk [::nameCheck::parseScript [lindex $piece 1]] $known
	    }
	    text {
		foreach {- name} [regexp -all -inline {::frameview::([A-Za-z0-9_]+)(?![A-Za-z0-9_(])} \
			[lindex $piece 1]] {
		    if {[dict exists $known $name]} {
			lappend used $name
		    }
		}
	    }
	}
    }
}

# ::callGraph::commandNames --
#	The names, as written, of every command source runs (in braced
#	bodies too), each once.
proc ::callGraph::commandNames {source} {
    variable heads {}
    uses $source {}
    lsort -unique $heads
}

# ::callGraph::calls --
#	The calls between files of sources: a dict of each file to a dict of
#	each other file it calls to the procs of it called.
proc ::callGraph::calls {sources} {
    set known [definitions $sources]
    set calls {}
    dict for {file source} $sources {
	dict set calls $file {}
	foreach name [uses $source $known] {
	    set callee [dict get $known $name]
	    if {$callee ne $file} {
		dict lappend calls $file $callee $name
	    }
	}
    }
    dict map {file callees} $calls {
	set merged {}
	foreach {callee name} $callees {
	    dict lappend merged $callee $name
	}
	set merged
    }
}

# ::callGraph::cycles --
#	The files that call each other round a cycle, each set sorted: the
#	strongly connected components of more than one file (Tarjan's).
proc ::callGraph::cycles {calls} {
    variable index 0
    variable stack {}
    variable order {}
    variable low {}
    variable onStack {}
    variable found {}
    foreach file [lsort [dict keys $calls]] {
	if {![dict exists $order $file]} {
	    connect $file $calls
	}
    }
    lsort $found
}

proc ::callGraph::connect {file calls} {
    variable index
    variable stack
    variable order
    variable low
    variable onStack
    variable found
    dict set order $file $index
    dict set low $file $index
    incr index
    lappend stack $file
    dict set onStack $file 1
    set callees [expr {[dict exists $calls $file] ? [dict keys [dict get $calls $file]] : {}}]
    foreach callee [lsort $callees] {
	if {![dict exists $order $callee]} {
	    connect $callee $calls
	    dict set low $file [expr {min([dict get $low $file], [dict get $low $callee])}]
	} elseif {[dict exists $onStack $callee]} {
	    dict set low $file [expr {min([dict get $low $file], [dict get $order $callee])}]
	}
    }
    if {[dict get $low $file] == [dict get $order $file]} {
	set component {}
	while {1} {
	    set top [lindex $stack end]
	    set stack [lrange $stack 0 end-1]
	    dict unset onStack $top
	    lappend component $top
	    if {$top eq $file} {
		break
	    }
	}
	if {[llength $component] > 1} {
	    lappend found [lsort $component]
	}
    }
}

# ::callGraph::layerOf --
#	The rank of a file's layer (its folder), lowest 0; an error for a
#	folder that is no layer.
proc ::callGraph::layerOf {file} {
    variable layers
    set rank [lsearch -exact $layers [file dirname $file]]
    if {$rank < 0} {
	error "$file is in no layer (the layers are [join $layers {, }])"
    }
    return $rank
}

# ::callGraph::upward --
#	The calls against the layers' direction, each "FILE calls CALLEE
#	(PROC ...)": from a file to one of a layer above its own.
proc ::callGraph::upward {calls} {
    set wrong {}
    dict for {file callees} $calls {
	dict for {callee names} $callees {
	    if {[layerOf $callee] > [layerOf $file]} {
		lappend wrong "$file calls $callee ([join [lsort $names]])"
	    }
	}
    }
    lsort $wrong
}

# ::callGraph::readSources --
#	The sources of the .tcl files under dir, at any depth: a dict of each
#	one's name relative to dir to its text.
proc ::callGraph::readSources {dir} {
    set sources {}
    foreach path [tclFiles $dir] {
	set f [open $path r]
	dict set sources [string range $path [string length $dir]+1 end] [read $f]
	close $f
    }
    return $sources
}

proc ::callGraph::tclFiles {dir} {
    set files [glob -nocomplain -directory $dir -type f *.tcl]
    foreach sub [glob -nocomplain -directory $dir -type d *] {
	lappend files {*}[tclFiles $sub]
    }
    lsort $files
}

# ::callGraph::tkInData --
#	The Tk commands (named in tkCommands, without a leading ::) that the
#	files of the data layer run, each "FILE runs COMMAND": what holds the
#	data works without a display.
proc ::callGraph::tkInData {sources tkCommands} {
    set found {}
    dict for {file source} $sources {
	if {[file dirname $file] ne "data"} {
	    continue
	}
	foreach name [commandNames $source] {
	    if {[string trimleft $name :] in $tkCommands} {
		lappend found "$file runs $name"
	    }
	}
    }
    lsort $found
}
