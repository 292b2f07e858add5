# Runs the definition compiler's defaults: a definition written out in full
# and the same definition left to its defaults table compile to the same
# bytes; shrinking writes the expected text and is idempotent; faults in the
# table, the instruction or the marker are refused where they are; the
# product's editor tree compiles the same expanded and shrunk. Usage:
#   cmake -DTOOL=<tidewell-defc> -DWORK_DIR=<scratch folder>
#         -DPRODUCT=<Product/UserInterface.xml> -P DefcDefaultsTest.cmake

include(${CMAKE_CURRENT_LIST_DIR}/DefcTestHelpers.cmake)

# run(<arg>...): runs the tool in WORK_DIR; sets rc and err.
function(run)
  execute_process(COMMAND "${TOOL}" ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE code ERROR_VARIABLE text OUTPUT_QUIET)
  set(rc "${code}" PARENT_SCOPE)
  set(err "${text}" PARENT_SCOPE)
endfunction()

# expect_ok(<what> <arg>...): the tool succeeds silently.
function(expect_ok what)
  run(${ARGN})
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    count_failure("${what}: exit ${rc}, stderr '${err}'")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# expect_same(<what> <file a> <file b>): the two files hold the same bytes.
function(expect_same what a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    count_failure("${what}: ${a} and ${b} differ")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# The table: <w> starts from <v>'s list, changes b's default and adds d.
set(table [[<?xml version="1.0" encoding="UTF-8"?>
<!-- defaults -->
<defaults>
  <v a="1" b="2" c="">
    <w b="3" d="4"/>
  </v>
  <x k="&lt;"/>
</defaults>
]])
file(WRITE "${WORK_DIR}/table.xml" "${table}")

# Every attribute written, in the order the loader is to receive them: all
# defaults; one differing value and one attribute the table lacks; such an
# attribute amid defaults; an element without c, which must be written whole;
# a template body; an escaped default; a tag without an entry.
set(explicit [[<root>
  <v name="p" a="1" b="2" c=""/>
  <v name="q" a="9" b="2" c="" e="5"/>
  <w name="r" a="1" e="7" b="3" c="" d="4"/>
  <w name="s" a="1" b="3" d="4"/>
  <template name="t"><w a="1" b="3" c="" d="8"/></template>
  <x k="&lt;" z="1"/>
  <y m="1"/>
</root>
]])
# The same, shrunk: what the tool writes. b stays on r, since its default
# would otherwise land before e.
set(authored [[<?defc defaults="table.xml"?>
<root>
  <v name="p"/>
  <v name="q" a="9" e="5"/>
  <w name="r" e="7" b="3"/>
  <w name="s" defc:defaults="none" a="1" b="3" d="4"/>
  <template name="t"><w d="8"/></template>
  <x z="1"/>
  <y m="1"/>
</root>
]])
file(WRITE "${WORK_DIR}/explicit.xml" "${explicit}")
file(WRITE "${WORK_DIR}/authored.xml" "${authored}")

expect_ok("compile explicit" explicit.xml explicit.bin)
expect_ok("compile authored" authored.xml authored.bin)
expect_same("explicit and authored compile alike" "${WORK_DIR}/explicit.bin" "${WORK_DIR}/authored.bin")

# Shrinking the explicit form writes the authored one; shrinking that again
# (in place) changes nothing.
expect_ok("shrink" --shrink table.xml explicit.xml shrunk.xml)
expect_same("shrink writes the authored form" "${WORK_DIR}/shrunk.xml" "${WORK_DIR}/authored.xml")
expect_ok("shrink again" --shrink table.xml shrunk.xml shrunk.xml)
expect_same("shrink is idempotent" "${WORK_DIR}/shrunk.xml" "${WORK_DIR}/authored.xml")

# Expanding states every attribute and drops the instruction and the marker.
expect_ok("expand" --expand authored.xml expanded.xml)
file(READ "${WORK_DIR}/expanded.xml" expanded)
if(expanded MATCHES "defc")
  count_failure("expand left the instruction or the marker:\n${expanded}")
endif()
expect_ok("compile expanded" expanded.xml expanded.bin)
expect_same("expanded compiles alike" "${WORK_DIR}/expanded.bin" "${WORK_DIR}/explicit.bin")

# The depfile names the table the output was made from.
expect_ok("depfile" --depfile authored.d authored.xml authored.bin)
file(READ "${WORK_DIR}/authored.d" depfile)
if(NOT depfile STREQUAL "${WORK_DIR}/authored.bin: ${WORK_DIR}/table.xml\n")
  count_failure("depfile reads '${depfile}'")
endif()

# expect_refused(<name> <file:line> <message regex> <definition> [<table>]):
# compiling <definition> (with <table> as table.xml when given) exits 1 with
# "FILE:LINE: message" and leaves no output.
function(expect_refused name where regex definition)
  file(WRITE "${WORK_DIR}/${name}.xml" "${definition}")
  if(ARGC GREATER 4)
    file(WRITE "${WORK_DIR}/table.xml" "${ARGV4}")
  endif()
  run(${name}.xml ${name}.bin)
  check_refused(${name} "${WORK_DIR}/${name}.bin" "${where}" "${regex}")
  file(WRITE "${WORK_DIR}/table.xml" "${table}")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

expect_refused(instruction_form "instruction_form.xml:1" "the instruction reads <\\?defc defaults=\"FILE\"\\?>"
  "<?defc default=\"table.xml\"?>\n<root/>\n")
expect_refused(instruction_twice "instruction_twice.xml:2" "a second <\\?defc\\?> instruction"
  "<?defc defaults=\"table.xml\"?>\n<?defc defaults=\"table.xml\"?>\n<root/>\n")
expect_refused(table_absent "absent.xml" "cannot open the definition"
  "<?defc defaults=\"absent.xml\"?>\n<root/>\n")
expect_refused(marker_value "marker_value.xml:3" "'defc:defaults' takes only \"none\""
  "<?defc defaults=\"table.xml\"?>\n<root>\n<v defc:defaults=\"all\"/>\n</root>\n")
expect_refused(marker_no_entry "marker_no_entry.xml:3" "'defc:defaults' on <y>, which has no defaults"
  "<?defc defaults=\"table.xml\"?>\n<root>\n<y defc:defaults=\"none\"/>\n</root>\n")
foreach(case
    "table_named|table.xml:2|'name' has no default: it names one object|<defaults>\n<v name=\"n\"/>\n</defaults>\n"
    "table_twice|table.xml:5|a second entry for <w>|<defaults>\n<v>\n<w/>\n</v>\n<w/>\n</defaults>\n"
    "table_template|table.xml:2|a template takes no defaults|<defaults>\n<template a=\"1\"/>\n</defaults>\n"
    "table_marker|table.xml:2|'defc:defaults' belongs in a definition, not in its defaults|<defaults>\n<v defc:defaults=\"none\"/>\n</defaults>\n"
    "table_repeat|table.xml:2|duplicate attribute 'a'|<defaults>\n<v a=\"1\" a=\"2\"/>\n</defaults>\n"
    "table_text|table.xml:2|text in the defaults table|<defaults>\n  words\n</defaults>\n")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 where)
  list(GET fields 2 regex)
  list(GET fields 3 bad_table)
  string(REPLACE "\\n" "\n" bad_table "${bad_table}")
  expect_refused(${name} "${where}" "${regex}" "<?defc defaults=\"table.xml\"?>\n<root/>\n" "${bad_table}")
endforeach()

# A shrink that fails leaves the file it was to rewrite as it was.
file(WRITE "${WORK_DIR}/kept.xml" "${explicit}")
run(--shrink absent.xml kept.xml kept.xml)
file(READ "${WORK_DIR}/kept.xml" kept)
if(NOT rc EQUAL 1 OR NOT kept STREQUAL explicit)
  count_failure("failed shrink: exit ${rc}, file now '${kept}'")
endif()

# The product's editor tree: expanded (every attribute written, no table) it
# compiles to the same bytes as written; shrunk again, too, and a second
# shrink changes nothing.
if(PRODUCT)
  expect_ok("product compile" "${PRODUCT}" product.bin)
  expect_ok("product expand" --expand "${PRODUCT}" product-full.xml)
  expect_ok("product full compile" product-full.xml product-full.bin)
  expect_same("product expanded compiles alike" "${WORK_DIR}/product-full.bin" "${WORK_DIR}/product.bin")
  get_filename_component(product_dir "${PRODUCT}" DIRECTORY)
  get_filename_component(product_stem "${PRODUCT}" NAME_WLE)
  expect_ok("product shrink" --shrink "${product_dir}/${product_stem}.defaults.xml" product-full.xml product-shrunk.xml)
  expect_ok("product shrunk compile" product-shrunk.xml product-shrunk.bin)
  expect_same("product shrunk compiles alike" "${WORK_DIR}/product-shrunk.bin" "${WORK_DIR}/product.bin")
  expect_ok("product shrink again" --shrink "${product_dir}/${product_stem}.defaults.xml" product-shrunk.xml product-again.xml)
  expect_same("product shrink is idempotent" "${WORK_DIR}/product-again.xml" "${WORK_DIR}/product-shrunk.xml")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} definition defaults case(s) failed")
endif()
