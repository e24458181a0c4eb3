# Fuzz target of the archive reader. Its seed corpus (the small Alembic
# fixtures, read in place) and seeded mutations of it replay in ctest through
# the shared replay driver (tests/common); a clang build also gets the
# libFuzzer binary fuzz_abc
# (configure with -DCMAKE_CXX_COMPILER=clang++ and, for coverage,
# -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link).
set(ZARN_ABC_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)
add_executable(abc_fuzz_replay ${ZARN_ABC_FUZZ_DIR}/abc_fuzz.cpp ${ZARN_ABC_FUZZ_DIR}/replay_main.cpp)
target_link_libraries(abc_fuzz_replay PRIVATE zabcdump zabc zfuzz_replay)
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
  target_link_libraries(fuzz_abc PRIVATE zabcdump zabc)
endif()

# The command-line dump: a valid archive prints its objects, an HDF5 one says
# it cannot be read yet (exit code 1).
zarn_fixture_test(abcdump_prints_archive alembic/cube_static.ogawa.abc
  COMMAND abcdump ${ZARN_FIXTURES_DIR}/alembic/cube_static.ogawa.abc)
set_tests_properties(abcdump_prints_archive PROPERTIES LABELS abc
  PASS_REGULAR_EXPRESSION "\"fullName\": \"/root_xf/child_xf/cubeShape\"")
zarn_fixture_test(abcdump_refuses_hdf5 alembic/cube_static.hdf5.abc
  COMMAND abcdump ${ZARN_FIXTURES_DIR}/alembic/cube_static.hdf5.abc)
set_tests_properties(abcdump_refuses_hdf5 PROPERTIES LABELS abc
  PASS_REGULAR_EXPRESSION "abcdump: HDF5 archives are not readable yet")

# The abc tests run abcdump itself too.
if(TARGET test_abc)
  add_dependencies(test_abc abcdump)
  target_compile_definitions(test_abc PRIVATE ABCDUMP_EXE="$<TARGET_FILE:abcdump>")
endif()
