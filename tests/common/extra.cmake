# Support code shared by the test drivers of several areas (no tests here).
# The fuzz replay driver: each area's fuzz target links it and supplies its
# own main with its own kind of mutation.
add_library(zfuzz_replay STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay.cpp)
target_include_directories(zfuzz_replay PUBLIC ${CMAKE_SOURCE_DIR})
