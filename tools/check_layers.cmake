# Fails when a folder includes a header of a folder above it. Dependencies point one way:
#   shell/ -> server/ -> search/ -> timetable/ -> gtfs/ -> text/
# and every folder may use text/ (bytes and code pages), which uses nothing of the project. The two
# front ends (shell/console, shell/qt) share shell/common and never use each other. gtfs/ (the GTFS
# reader and the importer) uses nothing of the core; of the core only timetable/ uses it (its GTFS
# loader). Only shell/qt may include Qt. The tests
# of a folder (tests/search, ...) keep to the same rule, with the test helpers of the folders that
# folder may use and the shared ones at the top of tests/. The link lines catch a symbol used
# upwards; this catches a header, which may hold no symbol at all.
#   cmake -DSOURCE_DIR=<the source tree> -P tools/check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P check_layers.cmake")
endif()

# What the files directly in each folder may include, beside the standard library and the
# system's headers: the folder itself first, then those below it.
set(uses_timetable timetable gtfs text)
set(uses_search search timetable text)
set(uses_server server search timetable text)
set(uses_shell/common shell/common server search timetable text)
set(uses_shell/console shell/console shell/common server search timetable text)
set(uses_shell/qt shell/qt shell/common server search timetable text)
set(uses_gtfs gtfs text)
set(uses_text text)
# The tests of each folder, where they have their own: folder of tests, then the folder they test.
set(tested tests/text text tests/timetable timetable tests/search search tests/server server tests/shell shell/console
           tests/shell/qt shell/qt)
# The first names of our folders: an include starting otherwise ("gtest/gtest.h") is not ours.
set(project_folders text timetable search server shell gtfs tests bench tools resources)

set(problems "")

# Checks the files directly in `folder` against the prefixes in `allowed`.
function(check_folder folder allowed)
  file(GLOB sources LIST_DIRECTORIES false RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  string(REPLACE ";" "/, " may "${allowed}")
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        string(REGEX MATCH "^[^/]+" top "${header}")
        if(NOT top IN_LIST project_folders)
          continue()
        endif()
        set(ok FALSE)
        foreach(prefix IN LISTS allowed)
          string(FIND "${header}" "${prefix}/" at)
          # Directly in the folder, not in a folder of its own below (shell/ is not shell/qt/).
          if(at EQUAL 0)
            string(LENGTH "${prefix}/" length)
            string(SUBSTRING "${header}" ${length} -1 rest)
            if(NOT rest MATCHES "/")
              set(ok TRUE)
            endif()
          endif()
        endforeach()
        # The helpers shared by all tests, at the top of tests/.
        if(folder MATCHES "^tests/" AND header MATCHES "^tests/[^/]+$")
          set(ok TRUE)
        endif()
        if(NOT ok)
          list(APPEND problems "${source} includes \"${header}\": ${folder}/ may use only ${may}/")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z]*(/[^>]*)?)>" AND NOT "shell/qt" IN_LIST allowed)
        list(APPEND problems "${source} includes <${CMAKE_MATCH_1}>: only shell/qt/ and its tests may use Qt")
      endif()
    endforeach()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

foreach(folder text timetable search server shell/common shell/console shell/qt gtfs)
  check_folder(${folder} "${uses_${folder}}")
endforeach()
while(tested)
  list(POP_FRONT tested tests_folder folder)
  set(allowed ${uses_${folder}})
  foreach(used IN LISTS uses_${folder})
    list(APPEND allowed tests/${used})
  endforeach()
  check_folder(${tests_folder} "${allowed}")
endwhile()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n  " listed "${problems}")
  message(FATAL_ERROR "${count} include(s) point up or across the folders "
          "(shell/ -> server/ -> search/ -> timetable/ -> gtfs/ -> text/):\n  ${listed}\n")
endif()
message(STATUS "Includes point down: shell/ -> server/ -> search/ -> timetable/ -> gtfs/ -> text/")
