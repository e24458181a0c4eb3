# Fuzz target of the znmesh reader, run over its seed corpus (plus
# deterministic mutations of each seed) by ctest through the shared replay
# driver in tests/common.
set(ZARN_MESHFILE_FUZZ_DIR "${CMAKE_CURRENT_SOURCE_DIR}/meshfile/fuzz")
add_executable(fuzz_znmesh "${ZARN_MESHFILE_FUZZ_DIR}/znmesh_fuzz.cpp")
target_include_directories(fuzz_znmesh PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/meshfile")
target_link_libraries(fuzz_znmesh PRIVATE zmeshfile zfuzz_replay ztest_common Threads::Threads)
target_compile_definitions(fuzz_znmesh PRIVATE ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_test(NAME meshfile_fuzz_corpus
         COMMAND fuzz_znmesh --mutations 1000 "${ZARN_MESHFILE_FUZZ_DIR}/corpus")
set_tests_properties(meshfile_fuzz_corpus PROPERTIES TIMEOUT 600 LABELS meshfile)
# A clang build also gets the coverage-guided libFuzzer binary.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_znmesh_libfuzzer "${ZARN_MESHFILE_FUZZ_DIR}/znmesh_fuzz.cpp")
  target_include_directories(fuzz_znmesh_libfuzzer PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/meshfile")
  target_compile_definitions(fuzz_znmesh_libfuzzer PRIVATE ZARN_LIBFUZZER ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_options(fuzz_znmesh_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_znmesh_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_znmesh_libfuzzer PRIVATE zmeshfile ztest_common Threads::Threads)
endif()

# Fuzz target of the subdivision driver: a voxel made from the input,
# subdivided at a level and scheme it picks; replayed by ctest over its seeds
# with deterministic mutations, and in a clang build also a libFuzzer binary.
# The seeds (tests/meshfile/subdiv/fuzz/seeds, in the target's own input
# layout) were made by hand (a cube at Catmull-Clark level 2, an octahedron at
# Loop level 3, a cube with creases and a corner, a cube with a map channel of
# seams, a level that must be refused), but for split_of_repeated_vertices.bin,
# a libFuzzer finding: a map polygon repeating a vertex whose split named a
# vertex beyond the copies.
set(ZARN_SUBDIV_FUZZ_DIR "${CMAKE_CURRENT_SOURCE_DIR}/meshfile/subdiv/fuzz")
add_executable(fuzz_subdiv "${ZARN_SUBDIV_FUZZ_DIR}/subdiv_fuzz.cpp")
target_link_libraries(fuzz_subdiv PRIVATE zbase_testing zsubdiv zmeshfile zbase zfuzz_replay ztest_common
                      ZarnOpenSubdiv::osdCPU Threads::Threads)
add_test(NAME meshfile_subdiv_fuzz_corpus
         COMMAND fuzz_subdiv --mutations 1000 "${ZARN_SUBDIV_FUZZ_DIR}/seeds")
set_tests_properties(meshfile_subdiv_fuzz_corpus PROPERTIES TIMEOUT 600 LABELS meshfile)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_subdiv_libfuzzer "${ZARN_SUBDIV_FUZZ_DIR}/subdiv_fuzz.cpp")
  target_compile_definitions(fuzz_subdiv_libfuzzer PRIVATE ZARN_LIBFUZZER)
  target_compile_options(fuzz_subdiv_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_subdiv_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_subdiv_libfuzzer PRIVATE zbase_testing zsubdiv zmeshfile zbase ztest_common
                        ZarnOpenSubdiv::osdCPU Threads::Threads)
endif()
