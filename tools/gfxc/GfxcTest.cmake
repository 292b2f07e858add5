# Runs the graphics compiler on small sources and checks what it refuses and
# where it says the fault is. Usage:
#   cmake -DTOOL=<tidewell-gfxc> -DWORK_DIR=<scratch folder> -P GfxcTest.cmake

if(NOT EXISTS "${TOOL}")
  message(FATAL_ERROR "graphics compiler not built: ${TOOL}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(failures 0)
set(output "${WORK_DIR}/out.bin")

macro(count_failure text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# run(<command> <source file>... ): runs the tool over a stale output with the
# sources (written before) and the output; sets rc and err.
function(run command)
  file(WRITE "${output}" "stale")
  execute_process(COMMAND "${TOOL}" ${command} ${ARGN} "${output}"
                  RESULT_VARIABLE code ERROR_VARIABLE text OUTPUT_QUIET)
  set(rc "${code}" PARENT_SCOPE)
  set(err "${text}" PARENT_SCOPE)
endfunction()

# expect_accepted(<name>): the last run succeeded and replaced the output.
function(expect_accepted name)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    count_failure("${name}: exit ${rc}, stderr '${err}'")
  else()
    file(READ "${output}" head LIMIT 5)
    if(head STREQUAL "stale")
      count_failure("${name}: output not replaced")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# expect_refused(<name> <regex>): exit 1, stderr matching the regex, and no
# output left behind.
function(expect_refused name regex)
  if(NOT rc EQUAL 1)
    count_failure("${name}: exit ${rc}, expected 1 (stderr '${err}')")
  elseif(NOT err MATCHES "${regex}")
    count_failure("${name}: stderr '${err}' does not match '${regex}'")
  elseif(EXISTS "${output}")
    count_failure("${name}: output left behind")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(layout "${WORK_DIR}/Layout.xml")
set(scheme "${WORK_DIR}/Scheme.xml")
set(good_layout [=[<palette-layout>
  <color name="Default" role="text" states="Hover"/>
  <color name="Disabled" role="panel"/>
  <color name="DisabledText" role="text"/>
  <sequence name="S" steps="4"><stop at="0" role="panel"/><stop at="1" role="text"/></sequence>
</palette-layout>
]=])
set(good_scheme [=[<palette-scheme>
  <role name="panel" rgb="#202428"/>
  <role name="text" rgb="#e0e0e0"/>
</palette-scheme>
]=])

# A palette from a layout and a scheme.
file(WRITE "${layout}" "${good_layout}")
file(WRITE "${scheme}" "${good_scheme}")
run(palette "${layout}" "${scheme}")
expect_accepted(palette)
file(SIZE "${output}" size)
# Version, count, 8 colours (Default, Default_Hover, Disabled, DisabledText
# and S|0 .. S|3: a length, the name, the 776-byte colour), count, sequence S.
math(EXPR expected "4 + 4 + 8 * (4 + 776) + 7 + 13 + 8 + 12 + 4 * 3 + 4 + 4 + 1 + 4")
if(NOT size EQUAL expected)
  count_failure("palette: ${size} bytes, expected ${expected}")
endif()

# Roles the scheme lacks, roles it has too many of, names given twice.
file(WRITE "${layout}" [=[<palette-layout>
  <color name="Default" role="text"/>
  <color name="Disabled" role="missing"/>
</palette-layout>
]=])
run(palette "${layout}" "${scheme}")
expect_refused(unknown-role "Layout.xml:3: role \"missing\" is not in ")

file(WRITE "${layout}" "${good_layout}")
file(WRITE "${scheme}" [=[<palette-scheme>
  <role name="panel" rgb="#202428"/>
  <role name="text" rgb="#e0e0e0"/>
  <role name="spare" rgb="#e0e0e0"/>
</palette-scheme>
]=])
run(palette "${layout}" "${scheme}")
expect_refused(unused-role "Scheme.xml: role \"spare\" is not used by the layout")

file(WRITE "${scheme}" [=[<palette-scheme>
  <role name="panel" rgb="#20242"/>
</palette-scheme>
]=])
run(palette "${layout}" "${scheme}")
expect_refused(bad-rgb "Scheme.xml:2: \"rgb\" must be #rrggbb")

file(WRITE "${scheme}" "${good_scheme}")
file(WRITE "${layout}" [=[<palette-layout>
  <color name="Default" role="text" states="Hover"/>
  <color name="Default_Hover" role="text"/>
</palette-layout>
]=])
run(palette "${layout}" "${scheme}")
expect_refused(twice "Layout.xml:3: colour \"Default_Hover\" given twice")

file(WRITE "${layout}" [=[<palette-layout>
  <color name="Disabled" role="panel"/>
  <color name="DisabledText" role="text"/>
</palette-layout>
]=])
run(palette "${layout}" "${scheme}")
expect_refused(required "the colour \"Default\" is required")

file(WRITE "${layout}" "<palette-layout>\n  <color name=\"Default\" role=\"text\">\n</palette-layout>\n")
run(palette "${layout}" "${scheme}")
expect_refused(malformed "Layout.xml:3: ")

# Brushes: the sub-pixel grid must divide the supersampling.
file(WRITE "${WORK_DIR}/brushes.xml" "<brush-set supersampling=\"12\" sub-pixel-bits=\"4\">\n  <brush width=\"1\"/>\n</brush-set>\n")
run(brushes "${WORK_DIR}/brushes.xml")
expect_refused(brush-grid "brushes.xml:1: the supersampling must be a positive multiple")

# Fonts: a character listed twice, a font that is not there.
file(WRITE "${WORK_DIR}/fonts.xml" [=[<fonts face-dir="/usr/share/fonts/truetype/dejavu">
  <characters>
    <range from="32" to="126"/>
    <chars>é A</chars>
  </characters>
  <font name="f" face="DejaVuSans.ttf" size="12" ascent="14" descent="3" superscript-gap="3"/>
</fonts>
]=])
execute_process(COMMAND "${TOOL}" font "${WORK_DIR}/fonts.xml" f "${output}"
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
expect_refused(char-twice "fonts.xml:4: character 65 listed twice")
file(WRITE "${WORK_DIR}/fonts.xml" [=[<fonts face-dir="/usr/share/fonts/truetype/dejavu">
  <characters><range from="32" to="40"/></characters>
  <font name="f" face="DejaVuSans.ttf" size="12" ascent="14" descent="3" superscript-gap="3"/>
</fonts>
]=])
execute_process(COMMAND "${TOOL}" font "${WORK_DIR}/fonts.xml" g "${output}"
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
expect_refused(no-font "no font \"g\"")
file(WRITE "${output}" "stale")
execute_process(COMMAND "${TOOL}" font "${WORK_DIR}/fonts.xml" f "${output}"
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
expect_accepted(font)

# Image sets: a shape the tool does not know, a range given twice, a knob
# without its parts.
file(WRITE "${WORK_DIR}/button.xml" [=[<button-set corner="6" radius="3">
  <icon range="A" width="8" height="8">
    <star cx="4" cy="4"/>
  </icon>
</button-set>
]=])
run(button "${WORK_DIR}/button.xml")
expect_refused(shape "button.xml:3: unknown shape <star>")
file(WRITE "${WORK_DIR}/button.xml" [=[<button-set corner="6" radius="3">
  <icon range="A" width="8" height="8"><circle cx="4" cy="4" r="3"/></icon>
  <icon range="A" width="8" height="8"><circle cx="4" cy="4" r="2"/></icon>
</button-set>
]=])
run(button "${WORK_DIR}/button.xml")
expect_refused(range-twice "button.xml:3: range \"A\" given twice")
file(WRITE "${WORK_DIR}/knob.xml" "<knob-set frames=\"3\" width=\"20\" height=\"20\" center-x=\"10\" center-y=\"10\"\n  zone-start=\"0.9\" zone-span=\"0.7\"/>\n")
run(knob "${WORK_DIR}/knob.xml")
expect_refused(knob-parts "knob.xml:1: <knob-set> needs <track>")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
