# Fuzz target of the archive reader. Its seed corpus (the small Alembic
# fixtures, read in place) and seeded mutations of it replay in ctest through
# the shared replay driver (tests/common); a clang build also gets the
# libFuzzer binary fuzz_abc
# (configure with -DCMAKE_CXX_COMPILER=clang++ and, for coverage,
# -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link).
set(ZARN_ABC_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)
add_library(zabc_fuzz_read STATIC ${ZARN_ABC_FUZZ_DIR}/read_archive.cpp)
target_link_libraries(zabc_fuzz_read PUBLIC zabcdump zabc ztest_root)
add_executable(abc_fuzz_replay ${ZARN_ABC_FUZZ_DIR}/abc_fuzz.cpp ${ZARN_ABC_FUZZ_DIR}/replay_main.cpp)
target_link_libraries(abc_fuzz_replay PRIVATE zabc_fuzz_read zfuzz_replay)
zarn_fixture_test(abc_fuzz_seed_corpus alembic
  COMMAND abc_fuzz_replay --mutations 100 ${ZARN_FIXTURES_DIR}/alembic)
set_tests_properties(abc_fuzz_seed_corpus PROPERTIES LABELS abc TIMEOUT 600)
# Seeds of our own, made with the tests' archive builder (instance cycles),
# are written to ${ZARN_ABC_BUILT_SEEDS} at build time: give that folder to
# fuzz_abc beside the fixtures.
set(ZARN_ABC_BUILT_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/abc_fuzz_seeds)
add_executable(abc_write_fuzz_seeds ${ZARN_ABC_FUZZ_DIR}/write_seeds.cpp)
target_link_libraries(abc_write_fuzz_seeds PRIVATE ztest_root)
add_custom_command(OUTPUT ${ZARN_ABC_BUILT_SEEDS}/instance_cycle_2.abc ${ZARN_ABC_BUILT_SEEDS}/instance_cycle_3.abc
  COMMAND abc_write_fuzz_seeds ${ZARN_ABC_BUILT_SEEDS}
  DEPENDS abc_write_fuzz_seeds
  COMMENT "Writing the archive fuzz seeds of the tests' builder")
add_custom_target(abc_fuzz_built_seeds ALL
  DEPENDS ${ZARN_ABC_BUILT_SEEDS}/instance_cycle_2.abc ${ZARN_ABC_BUILT_SEEDS}/instance_cycle_3.abc)
add_test(NAME abc_fuzz_built_seeds COMMAND abc_fuzz_replay --mutations 200 ${ZARN_ABC_BUILT_SEEDS})
set_tests_properties(abc_fuzz_built_seeds PROPERTIES LABELS abc TIMEOUT 600)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_abc ${ZARN_ABC_FUZZ_DIR}/abc_fuzz.cpp)
  target_compile_options(fuzz_abc PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_abc PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_abc PRIVATE zabc_fuzz_read)
  add_executable(fuzz_abc_hdf5 ${ZARN_ABC_FUZZ_DIR}/hdf5_fuzz.cpp)
  target_compile_options(fuzz_abc_hdf5 PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_abc_hdf5 PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_abc_hdf5 PRIVATE zabc_fuzz_read)
endif()

# The HDF5 path has a target of its own: the HDF5 server reads the bytes with
# libhdf5, and only an archive in its container gets past the signature. Its
# seeds are the HDF5 fixtures; what the server does on damage must never
# crash this process nor make it allocate more than the records hold.
add_executable(abc_hdf5_fuzz_replay ${ZARN_ABC_FUZZ_DIR}/hdf5_fuzz.cpp ${ZARN_ABC_FUZZ_DIR}/replay_main.cpp)
target_link_libraries(abc_hdf5_fuzz_replay PRIVATE zabc_fuzz_read zfuzz_replay)
file(GLOB ZARN_ABC_HDF5_SEEDS ${ZARN_FIXTURES_DIR}/alembic/*.hdf5.abc)
zarn_fixture_test(abc_hdf5_fuzz_seed_corpus alembic/parts/hdf5
  COMMAND abc_hdf5_fuzz_replay --mutations 30 ${ZARN_ABC_HDF5_SEEDS} ${ZARN_FIXTURES_DIR}/alembic/parts/hdf5)
set_tests_properties(abc_hdf5_fuzz_seed_corpus PROPERTIES LABELS abc TIMEOUT 900)

# The command-line dump: a valid archive prints its objects, an HDF5 one
# names its container.
zarn_fixture_test(abcdump_prints_archive alembic/cube_static.ogawa.abc
  COMMAND abcdump ${ZARN_FIXTURES_DIR}/alembic/cube_static.ogawa.abc)
set_tests_properties(abcdump_prints_archive PROPERTIES LABELS abc
  PASS_REGULAR_EXPRESSION "\"fullName\": \"/root_xf/child_xf/cubeShape\"")
zarn_fixture_test(abcdump_reads_hdf5 alembic/cube_static.hdf5.abc
  COMMAND abcdump ${ZARN_FIXTURES_DIR}/alembic/cube_static.hdf5.abc)
set_tests_properties(abcdump_reads_hdf5 PROPERTIES LABELS abc
  PASS_REGULAR_EXPRESSION "\"core\": \"HDF5\"")

# The abc tests run abcdump itself too, and read what the plug-in module
# needs (only the HDF5 server may name libhdf5).
if(TARGET test_abc)
  add_dependencies(test_abc abcdump ZarnSceneForMaya)
  target_compile_definitions(test_abc PRIVATE ABCDUMP_EXE="$<TARGET_FILE:abcdump>"
                             ZARN_PLUGIN_MODULE="$<TARGET_FILE:ZarnSceneForMaya>")
endif()

# The HDF5 server with the faults its tests ask for (ZABC_SERVE_FAULT): the
# server's own code with the faults of serve/ in place of its empty ones.
add_executable(zabc_hdf5_serve_faults ${CMAKE_CURRENT_LIST_DIR}/serve/hdf5_serve_faults.cpp)
target_link_libraries(zabc_hdf5_serve_faults PRIVATE zabc_hdf5_serve_code)
if(TARGET test_abc)
  add_dependencies(test_abc zabc_hdf5_serve_faults)
  target_compile_definitions(test_abc PRIVATE ZABC_FAULTY_SERVER="$<TARGET_FILE:zabc_hdf5_serve_faults>")
endif()
