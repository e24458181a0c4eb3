# ztest_common: temporary folders, whole-file reads and writes and a program
# runner, for the tests of every folder and for the benchmarks that build
# their inputs like the tests do. Included by tests/ and bench/; declared once.
include_guard(GLOBAL)
add_library(ztest_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_program.cpp)
target_include_directories(ztest_common PUBLIC ${CMAKE_SOURCE_DIR})
