# Fails when a file includes a layer above its own, or when a test's first include is not the
# code it tests (which proves that header complete on its own). Run as
#   cmake -DSOURCE_DIR=<repository> -P IncludeRules.cmake
# The layers and what each may include: platform <- document <- text, tree <- shell, with the
# shared widgets (Qt only, no layer) under the modes; text and tree never include each other;
# the model library includes no layer and no Qt. A layer's tests keep its rules. The shell's own code reaches text mode through its seam only: of the text layer
# it includes the headers in shell_text_headers, never the view behind them (its tests may).
# The text store (app/text/store) stays without Qt and without the layers: it includes only
# itself, the standard library, ICU and the model library (Qt-free, below every layer), so that it
# builds, fuzzes and benchmarks without the application.
cmake_minimum_required(VERSION 3.25)
set(allowed_platform platform)
set(allowed_widgets widgets)
set(allowed_document platform document)
set(allowed_text platform widgets document text)
set(allowed_tree platform widgets document tree)
set(allowed_shell platform widgets document text tree shell)
set(layers platform widgets document text tree shell)
set(shell_text_headers text/TextModeView.h)

set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files
    ${SOURCE_DIR}/app/${layer}/*.h ${SOURCE_DIR}/app/${layer}/*.cpp
    ${SOURCE_DIR}/tests/${layer}/*.h ${SOURCE_DIR}/tests/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z]+/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "[\"<]([a-z]+)/" _ "${line}")
      set(target ${CMAKE_MATCH_1})
      if(target IN_LIST layers AND NOT target IN_LIST allowed_${layer})
        file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
        string(STRIP "${line}" line)
        string(APPEND faults "  ${where}: ${layer} includes ${target}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE shell_files ${SOURCE_DIR}/app/shell/*.h ${SOURCE_DIR}/app/shell/*.cpp)
foreach(file IN LISTS shell_files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]text/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "[\"<](text/[^\">]*)" _ "${line}")
    if(NOT CMAKE_MATCH_1 IN_LIST shell_text_headers)
      file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND faults "  ${where}: the shell includes text mode past its seam: ${line}\n")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE store_files ${SOURCE_DIR}/app/text/store/*.h ${SOURCE_DIR}/app/text/store/*.cpp)
foreach(file IN LISTS store_files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](Q|jsoncore/|[a-z]+/)")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "[\"<](text/store|unicode|jsoncore)/")
      file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND faults "  ${where}: the text store includes Qt or a layer: ${line}\n")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE model_files ${SOURCE_DIR}/jsoncore/*.h ${SOURCE_DIR}/jsoncore/*.cpp)
foreach(file IN LISTS model_files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](Q|(platform|widgets|document|text|tree|shell)/)")
  foreach(line IN LISTS includes)
    file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
    string(STRIP "${line}" line)
    string(APPEND faults "  ${where}: the model library includes the application or Qt: ${line}\n")
  endforeach()
endforeach()

file(GLOB_RECURSE tests ${SOURCE_DIR}/tests/*Test.cpp)
foreach(file IN LISTS tests)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  list(GET includes 0 first)
  if(first MATCHES "(TestSupport|TestFiles|FuzzCheck|TreeCheck|OutlineChangeCheck|EditSession)\\.h|<[a-z_]+>|<gtest/|<Q")
    file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
    string(STRIP "${first}" first)
    string(APPEND faults "  ${where}: the first include is not the code under test: ${first}\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the rules:\n${faults}")
endif()
