# Runs the layer check on a small tree of its own and checks what it refuses.
# Usage: cmake -DCHECK=<CheckLayers.cmake> -DWORK_DIR=<scratch folder> -P CheckLayersTest.cmake

set(failures "")

# expect_case(<name> <OK|FAIL> <output regex> <table text> <file> <include>...)
# Writes Sources/<file> holding an #include of each <include> beside the
# fixed headers, then runs the check over the table.
function(expect_case name expected regex table file)
  set(root "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${root}")
  foreach(header Base/Base.h Base/Low/Low.h Base/High/High.h Top/Top.h)
    file(WRITE "${root}/Sources/${header}" "#pragma once\n")
  endforeach()
  set(text "")
  foreach(include IN LISTS ARGN)
    string(APPEND text "#include \"${include}\"\n")
  endforeach()
  file(WRITE "${root}/Sources/${file}" "${text}")
  file(WRITE "${root}/layers.txt" "${table}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DTABLE=${root}/layers.txt -DSOURCES=${root}/Sources
                          -DSTAMP=${root}/stamp -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "OK" AND NOT rc EQUAL 0)
    list(APPEND failures "${name}: refused: ${out}")
  elseif(expected STREQUAL "FAIL" AND (rc EQUAL 0 OR EXISTS "${root}/stamp"))
    list(APPEND failures "${name}: passed")
  endif()
  if(NOT out MATCHES "${regex}")
    list(APPEND failures "${name}: output '${out}' does not match '${regex}'")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# lib_base owns Base (with Base/Low sharing its level) below Base/High;
# lib_top depends on it and has no table of folders.
set(table "lib_base|Base,Base/Low,Base/High|Base,Base/Low,Base/High||Base+Base/Low,Base/High
lib_top|Top|Top,Base,Base/Low,Base/High||
")
expect_case(down OK "^$" "${table}" Base/High/High.cpp Base/Base.h Base/Low/Low.h)
expect_case(same_level OK "^$" "${table}" Base/Low/Low.cpp Base/Base.h)
expect_case(same_level_back OK "^$" "${table}" Base/Base.cpp Base/Low/Low.h)
expect_case(up FAIL "Base/Low/Low.cpp: includes Base/High/High.h \\(Base/High\\), a folder above Base/Low in lib_base's table of folders"
            "${table}" Base/Low/Low.cpp Base/High/High.h)
expect_case(no_table OK "^$" "${table}" Top/Top.cpp Base/High/High.h Base/Base.h)
expect_case(library_above FAIL "Base/Base.cpp: includes Top/Top.h \\(lib_top\\), which lib_base does not depend on"
            "${table}" Base/Base.cpp Top/Top.h)

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Layer check cases failed:\n  ${text}")
endif()
