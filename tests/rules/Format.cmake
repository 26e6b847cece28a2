# Fails when a C++ file of the repository differs from what clang-format makes of it. Run as
#   cmake -DSOURCE_DIR=<repository> -DCLANG_FORMAT=<clang-format> -P Format.cmake
# Fix the drift with: clang-format -i <the files named>.
cmake_minimum_required(VERSION 3.25)
set(files "")
foreach(folder app jsoncore tests fuzz bench)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND files ${found})
endforeach()
execute_process(
  COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result
  ERROR_VARIABLE drift)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Files that clang-format would change:\n${drift}")
endif()
