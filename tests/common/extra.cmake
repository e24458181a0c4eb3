# Support code shared by the test drivers of several areas. Its own tests
# (tests/common/self) check the temporary folders, file helpers and program
# runner that every test executable links (ztest_common, declared in
# tests/common/targets.cmake).

# The fuzz replay driver: each area's fuzz target links it and supplies its
# own main with its own kind of mutation.
add_library(zfuzz_replay STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay.cpp)
target_link_libraries(zfuzz_replay PUBLIC ztest_root PRIVATE ztest_common)

# The JSON document, reader and differ of the archive dumps, the fixtures'
# reference tables and the image manifest, used by the abc, alembicmesh and
# images tests. It links none of the code under test.
add_library(ztest_json STATIC ${CMAKE_CURRENT_LIST_DIR}/json_reader.cpp)
target_link_libraries(ztest_json PUBLIC ztest_root PRIVATE ztest_common ZLIB::ZLIB)

# Global allocation functions that fail where a test says, for the test
# programs of out-of-memory paths (tests/*/alloc); objects, so that they
# replace the library's whatever the link order.
add_library(ztest_failing_alloc OBJECT ${CMAKE_CURRENT_LIST_DIR}/failing_alloc.cpp)
target_link_libraries(ztest_failing_alloc PUBLIC ztest_root)
