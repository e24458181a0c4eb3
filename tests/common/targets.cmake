# The tests' own helpers, shared with the benchmarks (either may be built
# without the other, so both include this file).
if(NOT TARGET ztest_common)
  # The tests include their own helpers by their path from the source root
  # ("tests/common/fresh_process.h"); the code under test they see through
  # the libraries they link.
  add_library(ztest_root INTERFACE)
  zarn_expose(ztest_root tests)

  # Temporary folders, whole-file reads and writes and a program runner, for
  # the tests of every folder.
  add_library(ztest_common STATIC ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp ${CMAKE_CURRENT_LIST_DIR}/files.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/run_program.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/generated_input.cpp)
  target_link_libraries(ztest_common PUBLIC ztest_root)
endif()
