# Runs tools/check_layers.cmake on small trees, one include each, and checks that it refuses every
# include that points up or across and lets the rest through.
#   cmake -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -P tests/check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# Each case: the file, the line it holds, and "pass" or the text the refusal must hold.
set(cases
  "search/a.cpp|#include \"timetable/timetable.h\"|pass"
  "shell/qt/a.cpp|#include <QWidget>|pass"
  "tests/shell/a.cpp|#include \"tests/server/server_fixture.h\"|pass"
  "tests/search/a.cpp|#include \"tests/test_files.h\"|pass"
  "server/a.cpp|#include <gtest/gtest.h>|pass"
  "timetable/a.h|#include \"search/leg.h\"|timetable/a.h includes \"search/leg.h\""
  "search/a.cpp|  #  include \"server/channel.h\"|search/a.cpp includes \"server/channel.h\""
  "server/a.cpp|#include \"shell/common/config.h\"|server/a.cpp includes \"shell/common/config.h\""
  "shell/console/a.cpp|#include \"shell/qt/startup.h\"|shell/console/a.cpp includes \"shell/qt/startup.h\""
  "shell/common/a.cpp|#include \"shell/console/texts.h\"|shell/common/a.cpp includes"
  "gtfs/a.cpp|#include \"timetable/timetable.h\"|gtfs/a.cpp includes \"timetable/timetable.h\""
  "search/a.cpp|#include \"gtfs/csv_reader.h\"|search/a.cpp includes \"gtfs/csv_reader.h\""
  "timetable/a.cpp|#include \"gtfs/stop_times.h\"|pass"
  "shell/common/a.cpp|#include \"gtfs/csv_reader.h\"|shell/common/a.cpp includes \"gtfs/csv_reader.h\""
  "shell/common/a.cpp|#include \"text/cp1250.h\"|pass"
  "gtfs/a.cpp|#include \"text/cp1250.h\"|pass"
  "search/a.cpp|#include \"text/json_text.h\"|pass"
  "tests/server/a.cpp|#include \"text/response_buffer.h\"|pass"
  "text/a.cpp|#include \"gtfs/csv_reader.h\"|text/a.cpp includes \"gtfs/csv_reader.h\""
  "text/a.h|#include \"timetable/timetable.h\"|text/a.h includes \"timetable/timetable.h\""
  "tests/text/a.cpp|#include \"tests/search/search_fixture.h\"|tests/text/a.cpp includes"
  "server/a.cpp|#include \"gtfs/csv_reader.h\"|server/a.cpp includes \"gtfs/csv_reader.h\""
  "server/a.cpp|#include <QString>|server/a.cpp includes <QString>"
  "tests/search/a.cpp|#include \"tests/server/server_fixture.h\"|tests/search/a.cpp includes"
  "tests/timetable/a.cpp|#include \"server/request.h\"|tests/timetable/a.cpp includes"
)

set(failures "")
set(number 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  math(EXPR number "${number} + 1")
  set(tree ${WORK_DIR}/case${number})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "// ${file}\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${SOURCE_DIR}/tools/check_layers.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "pass")
    if(NOT result EQUAL 0)
      list(APPEND failures "${file} with '${line}' was refused:\n${output}")
    endif()
  else()
    string(FIND "${output}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "${file} with '${line}' was not refused as '${expected}' (exit ${result}):\n${output}")
    endif()
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" listed "${failures}")
  message(FATAL_ERROR "${listed}")
endif()
