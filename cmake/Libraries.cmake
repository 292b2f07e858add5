# The table of libraries: one static library per layer, each owning one or
# more folders below Sources/, each depending only on the libraries it names
# (and, through them, on theirs). zem_library() records the table; the layer
# check (cmake/CheckLayers.cmake, run on every build) fails on an include that
# reaches a library the including one does not depend on, on one that reaches
# a folder above its own in its library's table of folders, and on
# <windows.h> in a header of an audio library.
#
# zem_library(<name> DIRS <folder>... SOURCES <file>... [DEPENDS <lib>...]
#             [LINK <external>...] [AUDIO] [LEVELS <level>...])
#   DIRS     folders below Sources/ whose files belong to the library
#   LEVELS   the library's own table of its folders, lowest first: a file
#            includes from its own level and those below it only; a level
#            of several folders that include one another names them joined
#            by "+" (UI+UI/Window). Every folder of DIRS stands in one level.
#   SOURCES  the library's .cpp files, relative to the calling folder
#   DEPENDS  lower libraries of the table
#   LINK     libraries from outside the table (zlib, system libraries)
#   AUDIO    a library of the audio side: its headers never include
#            <windows.h> (the audio code builds on the foundation's types)

set_property(GLOBAL PROPERTY ZEM_LIBRARIES "")

function(zem_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "AUDIO" "" "DIRS;SOURCES;DEPENDS;LINK;LEVELS")
  if(NOT arg_DIRS OR NOT arg_SOURCES)
    message(FATAL_ERROR "zem_library(${name}): DIRS and SOURCES are required")
  endif()
  if(arg_LEVELS)
    string(REPLACE "+" ";" leveled "${arg_LEVELS}")
    foreach(dir IN LISTS arg_DIRS)
      list(FIND leveled "${dir}" found)
      if(found EQUAL -1)
        message(FATAL_ERROR "zem_library(${name}): ${dir} stands in no level of LEVELS")
      endif()
    endforeach()
  endif()
  foreach(dep IN LISTS arg_DEPENDS)
    get_property(known GLOBAL PROPERTY ZEM_LIBRARY_${dep}_DIRS SET)
    if(NOT known)
      message(FATAL_ERROR "zem_library(${name}): ${dep} is not in the table yet; list the lower libraries first")
    endif()
  endforeach()
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS} ${arg_LINK})

  # Everything the library may include: its own folders and, transitively,
  # those of its dependencies.
  set(reach ${arg_DIRS})
  foreach(dep IN LISTS arg_DEPENDS)
    get_property(dep_reach GLOBAL PROPERTY ZEM_LIBRARY_${dep}_REACH)
    list(APPEND reach ${dep_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY ZEM_LIBRARY_${name}_DIRS ${arg_DIRS})
  set_property(GLOBAL PROPERTY ZEM_LIBRARY_${name}_REACH ${reach})
  set_property(GLOBAL PROPERTY ZEM_LIBRARY_${name}_AUDIO ${arg_AUDIO})
  set_property(GLOBAL PROPERTY ZEM_LIBRARY_${name}_LEVELS ${arg_LEVELS})
  set_property(GLOBAL APPEND PROPERTY ZEM_LIBRARIES ${name})
endfunction()

# Writes the table for the layer check and adds the check to every build.
# Call once, after the last zem_library().
function(zem_add_layer_check)
  get_property(libraries GLOBAL PROPERTY ZEM_LIBRARIES)
  set(table "")
  set(owned "")
  foreach(lib IN LISTS libraries)
    get_property(dirs GLOBAL PROPERTY ZEM_LIBRARY_${lib}_DIRS)
    get_property(reach GLOBAL PROPERTY ZEM_LIBRARY_${lib}_REACH)
    get_property(audio GLOBAL PROPERTY ZEM_LIBRARY_${lib}_AUDIO)
    get_property(levels GLOBAL PROPERTY ZEM_LIBRARY_${lib}_LEVELS)
    string(REPLACE ";" "," dirs_text "${dirs}")
    string(REPLACE ";" "," reach_text "${reach}")
    string(REPLACE ";" "," levels_text "${levels}")
    string(APPEND table "${lib}|${dirs_text}|${reach_text}|${audio}|${levels_text}\n")
    foreach(dir IN LISTS dirs)
      file(GLOB files CONFIGURE_DEPENDS
           ${CMAKE_SOURCE_DIR}/Sources/${dir}/*.h ${CMAKE_SOURCE_DIR}/Sources/${dir}/*.cpp)
      list(APPEND owned ${files})
    endforeach()
  endforeach()
  set(table_file ${CMAKE_BINARY_DIR}/layers.txt)
  file(WRITE ${table_file} "${table}")
  set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table_file} -DSOURCES=${CMAKE_SOURCE_DIR}/Sources
            -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${owned} ${table_file} ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking the includes against the table of libraries"
    VERBATIM)
  add_custom_target(zem_layer_check ALL DEPENDS ${stamp})
  foreach(lib IN LISTS libraries)
    add_dependencies(${lib} zem_layer_check)
  endforeach()
endfunction()
