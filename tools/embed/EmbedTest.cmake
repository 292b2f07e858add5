# Runs the resource embedder on small manifests and checks what it accepts,
# what it refuses and what it says. Usage:
#   cmake -DTOOL=<tidewell-embed> -DWORK_DIR=<scratch folder> -P EmbedTest.cmake

if(NOT EXISTS "${TOOL}")
  message(FATAL_ERROR "embedder not built: ${TOOL}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/sub")
file(WRITE "${WORK_DIR}/a.bin" "abc")
file(WRITE "${WORK_DIR}/b.bin" "")
file(WRITE "${WORK_DIR}/sub/c.bin" "0123456789")

set(failures 0)
set(output "${WORK_DIR}/out.cpp")

# expect_case(<name> <OK|FAIL> <stderr regex> <manifest text> [<output regex>...])
# A refused manifest must leave no output file, even when one was there.
function(expect_case name expected error_regex text)
  set(manifest "${WORK_DIR}/${name}.manifest")
  file(WRITE "${manifest}" "${text}")
  file(WRITE "${output}" "stale")
  execute_process(COMMAND "${TOOL}" "${manifest}" "${output}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  set(problems "")
  if(expected STREQUAL "OK" AND NOT rc EQUAL 0)
    string(APPEND problems " exit ${rc} (${err});")
  elseif(expected STREQUAL "FAIL")
    if(NOT rc EQUAL 1)
      string(APPEND problems " exit ${rc}, expected 1;")
    endif()
    if(EXISTS "${output}")
      string(APPEND problems " output left behind;")
    endif()
  endif()
  if(NOT err MATCHES "${error_regex}")
    string(APPEND problems " stderr '${err}' does not match '${error_regex}';")
  endif()
  if(expected STREQUAL "OK" AND EXISTS "${output}")
    file(READ "${output}" generated)
    foreach(pattern IN LISTS ARGN)
      string(FIND "${generated}" "${pattern}" at)
      if(at EQUAL -1)
        string(APPEND problems " output lacks '${pattern}';")
      endif()
    endforeach()
  endif()
  if(problems)
    message(SEND_ERROR "${name}:${problems}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

expect_case(missing_file FAIL "missing_file.manifest:2: cannot open '.*/missing.bin'"
  "one a.bin\ntwo missing.bin\n")
expect_case(duplicate_name FAIL "duplicate_name.manifest:3: duplicate resource name 'one' \\(first on line 1\\)"
  "one a.bin\ntwo b.bin\none sub/c.bin\n")
expect_case(one_field FAIL "one_field.manifest:2: expected 'NAME PATH', found 1 field"
  "one a.bin\nlonely\n")
expect_case(three_fields FAIL "three_fields.manifest:1: expected 'NAME PATH', found 3 field"
  "name a.bin extra\n")
expect_case(folder_as_file FAIL "folder_as_file.manifest:1: cannot (open|read) '.*/sub'"
  "dir sub\n")
expect_case(empty OK "^$" ""
  "resourceDirectory[] = {\n    {nullptr, nullptr},\n};")
# Comments, blank lines, tabs, CR LF, names differing only in case, a path
# below the manifest, an absolute path; blocks in manifest order.
expect_case(accepted OK "^$"
  "# resources\n\n  one\ta.bin  \r\nOne b.bin\r\n../../../Gfx/x.fnt sub/c.bin\nabs ${WORK_DIR}/a.bin\n"
  "block0[4 + 3 + 1] =\n    \"\\003\\000\\000\\000\"\n    \"abc\";"
  "block1[4 + 0 + 1] =\n    \"\\000\\000\\000\\000\";"
  "block2[4 + 10 + 1]"
  "name1[] =\n    \"One\";"
  "name2[] =\n    \"../../../Gfx/x.fnt\";"
  "{block3, name3},\n    {nullptr, nullptr},")

file(REMOVE "${output}")
execute_process(COMMAND "${TOOL}" "${WORK_DIR}/absent.manifest" "${output}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "absent.manifest: cannot open the manifest")
  message(SEND_ERROR "absent manifest: exit ${rc}, '${err}'")
  math(EXPR failures "${failures} + 1")
endif()
execute_process(COMMAND "${TOOL}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "usage")
  message(SEND_ERROR "no arguments: exit ${rc}, '${err}'")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} embedder case(s) failed")
endif()
