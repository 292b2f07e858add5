# Start and checks shared by the definition compiler's test scripts:
# including it checks that TOOL exists, empties WORK_DIR and sets "failures"
# to 0, which the checks count into.

if(NOT EXISTS "${TOOL}")
  message(FATAL_ERROR "definition compiler not built: ${TOOL}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures 0)

macro(count_failure text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

# check_refused(<label> <output> <where> <message regex>): after a run that
# set rc and err, the tool exited 1 with "tidewell-defc: ...<where>: message"
# on stderr (where: a regex for FILE:LINE) and left no output.
function(check_refused label output where regex)
  set(problems "")
  if(NOT rc EQUAL 1)
    string(APPEND problems " exit ${rc}, expected 1;")
  endif()
  if(EXISTS "${output}")
    string(APPEND problems " output left behind;")
  endif()
  if(NOT err MATCHES "^tidewell-defc: [^\n]*${where}: ${regex}\n$")
    string(APPEND problems " stderr '${err}' is not '${where}: ${regex}';")
  endif()
  if(problems)
    count_failure("${label}:${problems}")
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()
