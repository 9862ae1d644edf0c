# SPDX-License-Identifier: BSD-3-Clause
# nameCheck.tcl --
#
#	Reads Tcl source and finds each open, exec and file command that
#	writes or removes (delete, rename, copy, mkdir, link), and what it is
#	given: a name must be an absolute path, as absolutePath (or a proc
#	known to give one) makes it, and a pipeline or exec runs a fixed
#	program with arguments that are no names from outside. The value of
#	a variable is followed back to its last assignment before the use,
#	within its proc; a proc's arguments are names from outside. The
#	source is parsed by Tcl's rules (words, braces, quotes, brackets) and
#	every braced word is read as a script too, so that the bodies of if,
#	foreach, try and the rest, and expressions, are looked into.

namespace eval ::nameCheck {
    # What a value can be: abs (an absolute path), fixed (text in the
    # source, or a table of it), safe (no name: numbers, checked
    # settings) or unknown.
    #
    # Commands whose result is an absolute path: always, or when the
    # argument at the index given is one.
    variable absoluteCommands {
	absolutePath always
	inFolder 1
	partialPath 1
	{file dirname} 2
	{info nameofexecutable} always
    }
    # Procs that set the variable named by the argument at the index
    # given to an absolute path.
    variable absoluteSetters {
	createPartialFile 2
    }
    # Command texts (regular expressions) whose result is known: the
    # script's own path made absolute.
    variable knownResults {
	{^file normalize \[info script\]$} abs
	{^pid } safe
    }
    # The viewer's own state that holds absolute paths or checked values,
    # set where it is made: the private folders (made absolute there), the
    # worker's program, and the thumbnail run's size, window and colour
    # map (checked by wholeNumber, parseWindow and checkColourMap).
    variable knownState {
	thumbs(private) abs
	thumbnailProgram abs
	thumbs(size) safe
	thumbs(window) safe
	thumbs(colours) safe
    }
}

# ::nameCheck::parseScript --
#	The commands of script, each a list of words {text offset}, offset
#	counted from base; parsing stops at the end or at a "]" when inBracket
#	(its index in endVar).
proc ::nameCheck::parseScript {script {base 0} {inBracket 0} {endVar {}}} {
    if {$endVar ne ""} {
	upvar 1 $endVar end
    }
    set commands {}
    set words {}
    set i 0
    set n [string length $script]
    while {1} {
	# Between words.
	while {$i < $n} {
	    set c [string index $script $i]
	    if {$c eq " " || $c eq "\t"} {
		incr i
	    } elseif {$c eq "\\" && [string index $script $i+1] eq "\n"} {
		incr i 2
	    } else {
		break
	    }
	}
	if {$i >= $n} {
	    break
	}
	set c [string index $script $i]
	if {$c eq "\n" || $c eq ";"} {
	    if {[llength $words]} {
		lappend commands $words
		set words {}
	    }
	    incr i
	    continue
	}
	if {$c eq "\]" && $inBracket} {
	    break
	}
	if {$c eq "#" && ![llength $words]} {
	    while {$i < $n && [string index $script $i] ne "\n"} {
		if {[string index $script $i] eq "\\"} {
		    incr i
		}
		incr i
	    }
	    continue
	}
	set start $i
	if {[string range $script $i $i+2] eq "\{*\}" && $i + 3 < $n
		&& [string index $script $i+3] ni {" " "\t" "\n" ";"}} {
	    incr i 3
	}
	set c [string index $script $i]
	if {$c eq "\{"} {
	    set i [skipBraces $script $i]
	} elseif {$c eq "\""} {
	    set i [skipQuoted $script $i $base]
	} else {
	    set i [skipBare $script $i $base $inBracket]
	}
	lappend words [list [string range $script $start $i-1] [expr {$base + $start}]]
    }
    if {[llength $words]} {
	lappend commands $words
    }
    if {$inBracket} {
	if {$i >= $n} {
	    error "missing close-bracket at [expr {$base + $i}]"
	}
	set end $i
    }
    return $commands
}

# ::nameCheck::skipBraces --
#	The index after the brace that closes the one at i.
proc ::nameCheck::skipBraces {script i} {
    set depth 0
    set n [string length $script]
    for {} {$i < $n} {incr i} {
	switch -- [string index $script $i] {
	    "\\" {incr i}
	    "\{" {incr depth}
	    "\}" {
		if {[incr depth -1] == 0} {
		    return [expr {$i + 1}]
		}
	    }
	}
    }
    error "missing close-brace"
}

# ::nameCheck::skipBracket --
#	The index after the bracket that closes the command substitution
#	opened at i.
proc ::nameCheck::skipBracket {script i base} {
    parseScript [string range $script $i+1 end] 0 1 end
    expr {$i + 1 + $end + 1}
}

proc ::nameCheck::skipQuoted {script i base} {
    set n [string length $script]
    for {incr i} {$i < $n} {incr i} {
	switch -- [string index $script $i] {
	    "\\" {incr i}
	    "\[" {set i [expr {[skipBracket $script $i $base] - 1}]}
	    "\"" {return [expr {$i + 1}]}
	}
    }
    error "missing close-quote"
}

proc ::nameCheck::skipBare {script i base inBracket} {
    set n [string length $script]
    for {} {$i < $n} {incr i} {
	set c [string index $script $i]
	if {$c in {" " "\t" "\n" ";"} || ($c eq "\]" && $inBracket)} {
	    break
	}
	if {$c eq "\\"} {
	    incr i
	} elseif {$c eq "\["} {
	    set i [expr {[skipBracket $script $i $base] - 1}]
	} elseif {$c eq "\$" && [string index $script $i+1] eq "\{"} {
	    set i [expr {[string first "\}" $script $i] }]
	}
    }
    return $i
}

# ::nameCheck::pieces --
#	A word (not braced) cut into its pieces: {var NAME}, {cmd SCRIPT
#	OFFSET} and {text TEXT}, quotes and {*} taken off.
proc ::nameCheck::pieces {text offset} {
    if {[string range $text 0 2] eq "\{*\}"} {
	set text [string range $text 3 end]
	incr offset 3
    }
    if {[string index $text 0] eq "\""} {
	set text [string range $text 1 end-1]
	incr offset
    }
    set pieces {}
    set literal {}
    set n [string length $text]
    for {set i 0} {$i < $n} {incr i} {
	set c [string index $text $i]
	if {$c eq "\\"} {
	    append literal [string range $text $i $i+1]
	    incr i
	} elseif {$c eq "\["} {
	    set end [skipBracket $text $i 0]
	    if {$literal ne ""} {
		lappend pieces [list text $literal]
		set literal {}
	    }
	    lappend pieces [list cmd [string range $text $i+1 $end-2] [expr {$offset + $i + 1}]]
	    set i [expr {$end - 1}]
	} elseif {$c eq "\$" && [regexp -start $i {\A\$(?:\{([^\}]*)\}|((?:::)?[A-Za-z0-9_:]+)(\([^)]*\))?)} $text match braced plain index]} {
	    if {$literal ne ""} {
		lappend pieces [list text $literal]
		set literal {}
	    }
	    set name [expr {$braced ne "" ? $braced : "[namespace tail $plain]$index"}]
	    lappend pieces [list var $name]
	    incr i [expr {[string length $match] - 1}]
	} else {
	    append literal $c
	}
    }
    if {$literal ne ""} {
	lappend pieces [list text $literal]
    }
    return $pieces
}

# ::nameCheck::checkSource --
#	The violations in source, a file's text named file: each {file line
#	proc reason command}.
proc ::nameCheck::checkSource {source file} {
    variable found {}
    variable text $source
    variable fileName $file
    walkScript [parseScript $source] {} 1
    return $found
}

# ::nameCheck::walkScript --
#	Looks into each command of a parsed script in order, in the proc
#	named procName, whose variables' values are in the dict in valuesVar
#	(updated as they are assigned). At the top level, procs and
#	namespace evals are looked into each with values of their own.
proc ::nameCheck::walkScript {commands procName topLevel {valuesVar {}}} {
    if {$valuesVar ne ""} {
	upvar 1 $valuesVar values
    } else {
	set values {}
    }
    foreach words $commands {
	set head [lindex $words 0 0]
	if {$topLevel && $head in {proc ::proc} && [llength $words] == 4} {
	    set body [lindex $words 3]
	    set procValues {}
	    walkWord $body [namespace tail [lindex $words 1 0]] procValues
	    continue
	}
	if {$topLevel && $head eq "namespace" && [lindex $words 1 0] eq "eval"} {
	    set inner [lindex $words end]
	    if {[string index [lindex $inner 0] 0] eq "\{"} {
		walkScript [parseScript [string range [lindex $inner 0] 1 end-1] \
			[expr {[lindex $inner 1] + 1}]] {} 1
		continue
	    }
	}
	# A loop's variables hold their values in its body; other commands
	# assign once their words are done.
	set loop [expr {[namespace tail $head] in {foreach lmap}}]
	if {$loop} {
	    assign $words $procName values
	}
	set scripts [scriptWords $words]
	foreach word $words index [lseq [llength $words]] {
	    walkWord $word $procName values [expr {$index in $scripts}]
	}
	checkCommand $words $procName values
	if {!$loop} {
	    assign $words $procName values
	}
    }
}

# ::nameCheck::scriptWords --
#	The indices of the words of a command that may be scripts (or
#	expressions) when braced: all but those of commands that take data,
#	and of foreach and lmap only the body.
proc ::nameCheck::scriptWords {words} {
    set head [namespace tail [lindex $words 0 0]]
    set count [llength $words]
    if {$head in {set variable array list lappend dict}} {
	return {}
    }
    if {$head in {foreach lmap}} {
	return [expr {$count - 1}]
    }
    lseq 1 $count
}

proc ::nameCheck::lseq {from {to {}}} {
    if {$to eq ""} {
	set to $from
	set from 0
    }
    set numbers {}
    for {set k $from} {$k < $to} {incr k} {
	lappend numbers $k
    }
    return $numbers
}

# ::nameCheck::walkWord --
#	Looks into the scripts a word holds: its command substitutions, or
#	when braced and a script its text as one (one that is no Tcl, such
#	as a shell script, is passed over).
proc ::nameCheck::walkWord {word procName valuesVar {script 1}} {
    upvar 1 $valuesVar values
    lassign $word text offset
    if {[string index $text 0] eq "\{" && [string range $text 0 2] ne "\{*\}"} {
	if {$script && ![catch {parseScript [string range $text 1 end-1] [expr {$offset + 1}]} commands]} {
	    walkScript $commands $procName 0 values
	}
	return
    }
    foreach piece [pieces $text $offset] {
	if {[lindex $piece 0] eq "cmd"} {
	    walkScript [parseScript [lindex $piece 1] [lindex $piece 2]] $procName 0 values
	}
    }
}

# ::nameCheck::wordValue --
#	What a word's value is: abs, fixed, safe or unknown.
proc ::nameCheck::wordValue {word valuesVar} {
    upvar 1 $valuesVar values
    lassign $word text offset
    if {[string index $text 0] eq "\{" && [string range $text 0 2] ne "\{*\}"} {
	return [expr {[string index $text 1] eq "/" ? "abs" : "fixed"}]
    }
    set kinds {}
    foreach piece [pieces $text $offset] {
	switch -- [lindex $piece 0] {
	    text {lappend kinds [expr {[string index [lindex $piece 1] 0] eq "/" ? "abs" : "fixed"}]}
	    var {lappend kinds [variableValue [lindex $piece 1] values]}
	    cmd {lappend kinds [commandValue [lindex $piece 1] [lindex $piece 2] values]}
	}
    }
    if {![llength $kinds]} {
	return fixed
    }
    # An absolute path stays one whatever follows it.
    if {[lindex $kinds 0] eq "abs"} {
	return abs
    }
    if {"unknown" in $kinds} {
	return unknown
    }
    if {[llength $kinds] == 1} {
	return [lindex $kinds 0]
    }
    return safe
}

proc ::nameCheck::variableValue {name valuesVar} {
    upvar 1 $valuesVar values
    variable knownState
    if {[dict exists $values $name]} {
	return [dict get $values $name]
    }
    if {[dict exists $knownState $name]} {
	return [dict get $knownState $name]
    }
    return unknown
}

# ::nameCheck::commandValue --
#	What the result of a command substitution (its last command) is.
proc ::nameCheck::commandValue {script offset valuesVar} {
    upvar 1 $valuesVar values
    variable absoluteCommands
    variable knownResults
    set commands [parseScript $script $offset]
    if {![llength $commands]} {
	return fixed
    }
    set words [lindex $commands end]
    set text [string trim [string range $script \
	    [expr {[lindex $words 0 1] - $offset}] end]]
    foreach {pattern kind} $knownResults {
	if {[regexp $pattern $text]} {
	    return $kind
	}
    }
    set name [namespace tail [lindex $words 0 0]]
    set two "$name [lindex $words 1 0]"
    foreach key [list $two $name] {
	if {[dict exists $absoluteCommands $key]} {
	    set rule [dict get $absoluteCommands $key]
	    if {$rule eq "always"} {
		return abs
	    }
	    if {[llength $words] > $rule
		    && [wordValue [lindex $words $rule] values] eq "abs"} {
		return abs
	    }
	    return unknown
	}
    }
    # file join of an absolute path and text that starts with no "~".
    if {$two eq "file join" && [llength $words] >= 3
	    && [wordValue [lindex $words 2] values] eq "abs"} {
	set rest [lrange $words 3 end]
	if {[llength [lmap word $rest {
	    if {[wordValue $word values] eq "fixed" && ![string match ~* [lindex $word 0]]
		    && [string index [lindex $word 0] 0] ni {"\$" "\["}} continue
	    set word
	}]] == 0} {
	    return abs
	}
    }
    return unknown
}

# ::nameCheck::assign --
#	Records what a command assigns to a variable of the proc.
proc ::nameCheck::assign {words procName valuesVar} {
    upvar 1 $valuesVar values
    set head [namespace tail [lindex $words 0 0]]
    set target [lindex $words 1 0]
    set name [lindex [pieces "\$$target" 0] 0 1]
    variable absoluteSetters
    variable knownState
    if {[dict exists $absoluteSetters $head]} {
	set index [dict get $absoluteSetters $head]
	if {[llength $words] > $index} {
	    dict set values [lindex $words $index 0] abs
	}
	return
    }
    switch -- $head {
	set - variable {
	    if {[llength $words] == 3} {
		set kind [wordValue [lindex $words 2] values]
		# The state said to hold absolute paths is checked where it
		# is set (emptied, or set to one).
		if {[dict exists $knownState $name] && [dict get $knownState $name] eq "abs"
			&& $kind ne "abs" && [lindex $words 2 0] ni {{{}} {""}}} {
		    violation $words $procName "$name is to hold an absolute path, and is\
			    set to \"[lindex $words 2 0]\""
		}
		if {$head eq "set"} {
		    dict set values $name $kind
		}
	    }
	}
	append {
	    if {[variableValue $name values] ne "abs"} {
		dict set values $name unknown
	    }
	}
	lassign {
	    set kind [wordValue [lindex $words 1] values]
	    if {$kind ni {fixed safe}} {
		set kind unknown
	    }
	    foreach word [lrange $words 2 end] {
		dict set values [lindex $word 0] $kind
	    }
	}
	catch {
	    # The variable holds the result of the script's last command.
	    if {[llength $words] >= 3} {
		set script [lindex $words 1]
		set kind unknown
		if {[string index [lindex $script 0] 0] eq "\{"} {
		    set kind [commandValue [string range [lindex $script 0] 1 end-1] \
			    [expr {[lindex $script 1] + 1}] values]
		}
		dict set values [lindex $words 2 0] $kind
		foreach word [lrange $words 3 end] {
		    dict set values [lindex $word 0] unknown
		}
	    }
	}
	foreach - lmap {
	    foreach index [lseq 1 [expr {[llength $words] - 1}]] {
		if {$index % 2} {
		    foreach variable [string trim [lindex $words $index 0] "\{\}"] {
			dict set values $variable unknown
		    }
		}
	    }
	}
	lappend - gets - upvar - regexp - scan - dict - binary {
	    # Names or values from elsewhere: not followed. (Any word that
	    # names a variable known here.)
	    foreach word [lrange $words 1 end] {
		set variable [lindex $word 0]
		if {[dict exists $values $variable]} {
		    dict set values $variable unknown
		}
	    }
	}
	incr {
	    dict set values $name safe
	}
    }
}

# ::nameCheck::checkCommand --
#	Records a violation when an open, exec or writing file command takes
#	a name that is not absolute, or runs what the source does not fix.
proc ::nameCheck::checkCommand {words procName valuesVar} {
    upvar 1 $valuesVar values
    set head [namespace tail [lindex $words 0 0]]
    switch -- $head {
	open {
	    set name [lindex $words 1]
	    if {[string index [lindex $name 0] 0] eq "|"} {
		checkPipeline $words $procName values
	    } elseif {[llength $words] >= 2 && [wordValue $name values] ne "abs"} {
		violation $words $procName "open takes \"[lindex $name 0]\", which is not made absolute"
	    }
	}
	exec {
	    set rest [lrange $words 1 end]
	    while {[string match -* [lindex $rest 0 0]]} {
		set option [lindex $rest 0 0]
		set rest [lrange $rest 1 end]
		if {$option eq "--"} {
		    break
		}
	    }
	    checkCommandLine $rest $words $procName values exec
	}
	file {
	    if {[lindex $words 1 0] in {delete rename copy mkdir link}} {
		set rest [lrange $words 2 end]
		while {[lindex $rest 0 0] in {-force -symbolic -hard --}} {
		    set rest [lrange $rest 1 end]
		}
		foreach word $rest {
		    if {[wordValue $word values] ne "abs"} {
			violation $words $procName "file [lindex $words 1 0] takes\
				\"[lindex $word 0]\", which is not made absolute"
		    }
		}
	    }
	}
    }
}

# ::nameCheck::checkPipeline --
#	open |[list PROGRAM ARGUMENT...]: the list's words are checked as
#	exec's; anything else after "|" is a command line made of text.
proc ::nameCheck::checkPipeline {words procName valuesVar} {
    upvar 1 $valuesVar values
    lassign [lindex $words 1] text offset
    set pieces [pieces [string range $text 1 end] [expr {$offset + 1}]]
    if {[llength $pieces] != 1 || [lindex $pieces 0 0] ne "cmd"} {
	violation $words $procName "a pipeline that is not |\[list PROGRAM ...\]"
	return
    }
    lassign [lindex $pieces 0] - script scriptOffset
    set list [lindex [parseScript $script $scriptOffset] end]
    if {[lindex $list 0 0] ne "list"} {
	violation $words $procName "a pipeline that is not |\[list PROGRAM ...\]"
	return
    }
    checkCommandLine [lrange $list 1 end] $words $procName values pipeline
}

# ::nameCheck::checkCommandLine --
#	A program and its arguments, for exec or a pipeline: the program is
#	fixed (text, or a known one), each argument no name from outside (a
#	redirection's channel, text, or a value known to be absolute or
#	safe: exec reads "<", ">" and "|" at the start of any argument).
proc ::nameCheck::checkCommandLine {line words procName valuesVar how} {
    upvar 1 $valuesVar values
    set program [lindex $line 0]
    if {[lindex $program 0] ne "\[info nameofexecutable\]"
	    && [wordValue $program values] ne "fixed"} {
	violation $words $procName "$how runs \"[lindex $program 0]\", which is not a fixed program"
    }
    set previous {}
    foreach word [lrange $line 1 end] {
	if {$previous ni {<@ >@ 2>@ >&@} && [wordValue $word values] eq "unknown"} {
	    violation $words $procName "$how is given \"[lindex $word 0]\", which may be a\
		    name from outside"
	}
	set previous [lindex $word 0]
    }
}

proc ::nameCheck::violation {words procName reason} {
    variable found
    variable text
    variable fileName
    set offset [lindex $words 0 1]
    set line [expr {[regexp -all \n [string range $text 0 $offset-1]] + 1}]
    lappend found [list $fileName $line $procName $reason]
}

# ::nameCheck::checkFiles --
#	The violations in the files given.
proc ::nameCheck::checkFiles {files} {
    set all {}
    foreach file $files {
	set f [open $file r]
	set source [read $f]
	close $f
	lappend all {*}[checkSource $source [file tail $file]]
    }
    return $all
}
