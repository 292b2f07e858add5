# Runs the definition compiler on small definitions and checks the bytes it
# writes, what it refuses and where it says the fault is. Usage:
#   cmake -DTOOL=<tidewell-defc> -DWORK_DIR=<scratch folder> -P DefcTest.cmake

include(${CMAKE_CURRENT_LIST_DIR}/DefcTestHelpers.cmake)
set(output "${WORK_DIR}/out.bin")

# compile(<name> <xml text>): runs the tool over a stale output; sets rc, err.
function(compile name text)
  file(WRITE "${WORK_DIR}/${name}.xml" "${text}")
  file(WRITE "${output}" "stale")
  execute_process(COMMAND "${TOOL}" "${WORK_DIR}/${name}.xml" "${output}"
                  RESULT_VARIABLE code ERROR_VARIABLE text OUTPUT_QUIET)
  set(rc "${code}" PARENT_SCOPE)
  set(err "${text}" PARENT_SCOPE)
endfunction()

# expect_bytes(<name> <xml text> <hex>): accepted, and the output is exactly
# the given bytes (hex, blanks ignored).
function(expect_bytes name text hex)
  compile(${name} "${text}")
  string(REGEX REPLACE "[ \n]" "" expected "${hex}")
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    count_failure("${name}: exit ${rc}, stderr '${err}'")
  else()
    file(READ "${output}" actual HEX)
    if(NOT actual STREQUAL expected)
      count_failure("${name}: wrote\n  ${actual}\nexpected\n  ${expected}")
    endif()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# expect_accepted(<name> <xml text>): accepted, output written.
function(expect_accepted name text)
  compile(${name} "${text}")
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

# expect_refused(<name> <line> <message regex> <xml text>): exit 1, the
# message "FILE:LINE: ..." on stderr, and no output left (not even the stale
# one).
function(expect_refused name line regex text)
  compile(${name} "${text}")
  check_refused(${name} "${output}" "/${name}\\.xml:${line}" "${regex}")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# Strings are numbered by first use (b z y x a template t; the empty value is
# string 0, "a" and "z" are used again) but lie in the block sorted by bytes
# ("" a b t template x y z). The template is a data node named by its body's
# tag, holding that tag's index and the body.
expect_bytes(tiny
  "<root>\n<b name=\"z\" y=\"\" x=\"a\"/>\n<template name=\"t\"><a y=\"z\"/></template>\n</root>\n"
  "08000000 36000000
   20000000 23000000 34000000 32000000 30000000 21000000 27000000 25000000
   00 6100 6200 7400 74656d706c61746500 7800 7900 7a00
   00000000
   00 0000 0200
   0100 0200 00 0200 03000000 04000500 0000
   0600 0700 01 0500 0d000000 05000000 00 0100 03000200 0000")

# A byte order mark, the declaration and comments are not content; the root's
# own attributes are written; entities are decoded into UTF-8; a template
# inside a template body is a data node inside a data node.
string(ASCII 239 187 191 bom)
expect_bytes(details
  "${bom}<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!-- comment -->
<root k=\"v\">
  <c:x name=\"n\" k=\"&lt;&#xE9;\"/>
  <template name=\"t\">
    <c:x v=\"k\"><template name=\"u\"><c:x/></template></c:x>
  </template>
</root>
"
  "09000000 40000000
   24000000 2d000000 3e000000 29000000 2f000000 25000000 33000000 31000000 3c000000
   00 3cc3a900 633a7800 6b00 6e00 7400 74656d706c61746500 7500 7600
   00000000
   00 0100 01000200 0200
   03000400 00 0100 01000500 0000
   06000700 01 0300 21000000
     03000000 00 0100 02000100 0100
     06000800 01 0300 09000000 03000000 00 0000 0000")

# The root element's tag is not stored, and a child without "name" has the
# empty name.
expect_bytes(bare "<anything><x/></anything>"
  "02000000 0b000000 08000000 09000000 00 7800
   00000000 00 0000 0100 0100 0000 00 0000 0000")

expect_refused(malformed 3 "malformed XML: Start-end tags mismatch"
  "<root>\n<a>\n</root>\n")
expect_refused(no_root 1 "no root element" "")
expect_refused(only_comment 2 "no root element" "<!-- nothing -->\n")
expect_refused(second_root 3 "a second root element <other>"
  "<root>\n</root>\n<other/>\n")
expect_refused(text_outside 2 "text outside the root element"
  "<root/>\n  stray\n")
expect_refused(text_inside 3 "text inside <a>; objects hold no text"
  "<root>\n<a>\n  words</a>\n</root>\n")
expect_refused(cdata_inside 2 "text inside <root>; objects hold no text"
  "<root>\n<![CDATA[x]]>\n</root>\n")
expect_refused(duplicate_attribute 2 "duplicate attribute 'k'"
  "<root>\n<a k=\"1\" b=\"2\" k=\"3\"/>\n</root>\n")
expect_refused(root_named 1 "the root element takes no 'name'.*"
  "<root name=\"x\"/>\n")
expect_refused(template_empty 2 "a template holds exactly one element, found 0"
  "<root>\n<template name=\"t\">\n</template>\n</root>\n")
expect_refused(template_two 2 "a template holds exactly one element, found 2"
  "<root>\n<template name=\"t\">\n<a/>\n<b/>\n</template>\n</root>\n")
expect_refused(template_text 3 "text inside <template>; a template holds one element"
  "<root>\n<template name=\"t\"><a/>\nmore</template>\n</root>\n")
expect_refused(template_attribute 2 "a template takes no attribute but 'name'; 'k' belongs on the element inside"
  "<root>\n<template name=\"t\" k=\"1\"><a/></template>\n</root>\n")
expect_refused(template_body_named 3 "a template's element takes no 'name'; the template is named on <template>"
  "<root>\n<template name=\"t\">\n<a name=\"b\"/>\n</template>\n</root>\n")
# A fault deep inside a template body is found there.
expect_refused(template_deep 4 "duplicate attribute 'z'"
  "<root>\n<template name=\"t\">\n<a>\n<b z=\"1\" z=\"2\"/>\n</a>\n</template>\n</root>\n")
expect_refused(latin1 1 "not UTF-8; definitions are written in UTF-8"
  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root/>\n")
# Bytes that are no well-formed UTF-8 are refused on their line, also where
# the parser lets them through: a stray byte, an overlong form, a surrogate,
# a code point past U+10FFFF and a sequence cut short. Well-formed two-, three-
# and four-byte sequences pass.
string(ASCII 255 b_ff)
string(ASCII 192 175 b_overlong)
string(ASCII 237 160 128 b_surrogate)
string(ASCII 244 144 128 128 b_too_high)
string(ASCII 226 130 b_cut)
string(ASCII 195 169 226 130 172 240 159 142 181 b_valid)
foreach(bad ff overlong surrogate too_high cut)
  expect_refused(utf8_${bad} 2 "not UTF-8; definitions are written in UTF-8"
    "<root>\n<a k=\"x${b_${bad}}\"/>\n</root>\n")
endforeach()
expect_refused(utf8_in_name 3 "not UTF-8; definitions are written in UTF-8"
  "<root>\n<a/>\n<b${b_ff}/>\n</root>\n")
expect_accepted(utf8_valid "<root>\n<a k=\"${b_valid}\"/>\n</root>\n")

# Line numbers count LF only; CR LF files number the same.
expect_refused(crlf_lines 3 "duplicate attribute 'k'"
  "<root>\r\n<a/>\r\n<b k=\"\" k=\"\"/>\r\n</root>\r\n")

# The 16-bit limits. An element a0 with the 65535 attributes a0... (empty
# values) uses 65536 strings, the most the format can number; one string more
# is refused where it is first used, one attribute more where the element is.
# Built a thousand names at a time: each append copies the whole string, so
# one name at a time costs minutes of processor.
set(attributes "")
foreach(thousand RANGE 65)
  math(EXPR first "${thousand} * 1000")
  math(EXPR last "${first} + 999")
  if(last GREATER 65534)
    set(last 65534)
  endif()
  set(names "")
  foreach(i RANGE ${first} ${last})
    string(APPEND names " a${i}=\"\"")
  endforeach()
  string(APPEND attributes "${names}")
endforeach()
expect_accepted(strings_at_limit "<root>\n<a0${attributes}/>\n</root>\n")
expect_refused(strings_over_limit 3 "more than 65536 different strings; .*"
  "<root>\n<a0${attributes}>\n<c/>\n</a0>\n</root>\n")
expect_refused(attributes_over_limit 2 "<a0> has 65536 attributes; an object holds at most 65535"
  "<root>\n<a0${attributes} a0-more=\"\"/>\n</root>\n")
# "name" is the entry's name, not an attribute: it does not count.
expect_accepted(attributes_at_limit_with_name
  "<root>\n<a0 name=\"a1\"${attributes}/>\n</root>\n")
string(REPEAT "<c/>" 65535 children)
expect_accepted(children_at_limit "<root>${children}</root>")
expect_refused(children_over_limit 2 "<p> has 65536 children; an object holds at most 65535"
  "<root>\n<p>${children}<c/></p>\n</root>\n")

# Nesting: the loader reads 256 levels below the root, and again below a
# template body, which it reads on its own.
string(REPEAT "\n<a>" 256 open256)
string(REPEAT "</a>" 256 close256)
string(REPEAT "\n<a>" 200 open200)
string(REPEAT "</a>" 200 close200)
expect_accepted(depth_at_limit "<root>${open256}${close256}</root>")
expect_refused(depth_over_limit 258 "nested 257 levels deep; the loader reads at most 256"
  "<root>${open256}\n<a/>${close256}</root>")
expect_accepted(depth_restarts_in_template
  "<root>${open200}<template name=\"t\"><b>${open256}${close256}</b></template>${close200}</root>")
expect_refused(depth_template_over_limit 258 "nested 257 levels deep; .*"
  "<root>${open256}\n<template name=\"t\"><b/></template>${close256}</root>")
expect_refused(template_named_twice 2 "duplicate attribute 'name'"
  "<root>\n<template name=\"t\" name=\"u\"><a/></template>\n</root>\n")

# Input that cannot be read, and the command line.
file(WRITE "${output}" "stale")
execute_process(COMMAND "${TOOL}" "${WORK_DIR}/absent.xml" "${output}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "absent.xml: cannot open the definition" OR EXISTS "${output}")
  count_failure("absent input: exit ${rc}, '${err}'")
endif()
execute_process(COMMAND "${TOOL}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "usage")
  count_failure("no arguments: exit ${rc}, '${err}'")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} definition compiler case(s) failed")
endif()
