# Fuzz target of the scene parser, run over its seed corpus (plus
# deterministic mutations of each seed) by ctest through the shared replay
# driver in tests/common.
set(ZARN_PARSER_FUZZ_DIR "${CMAKE_CURRENT_SOURCE_DIR}/parser/fuzz")
add_executable(fuzz_scene "${ZARN_PARSER_FUZZ_DIR}/scene_fuzz.cpp")
target_link_libraries(fuzz_scene PRIVATE zparser_testing zparser zfuzz_replay ztest_common Threads::Threads)
add_test(NAME parser_fuzz_corpus
         COMMAND fuzz_scene --mutations 300 "${ZARN_PARSER_FUZZ_DIR}/corpus")
set_tests_properties(parser_fuzz_corpus PROPERTIES TIMEOUT 600 LABELS parser)
# A clang build also gets the coverage-guided libFuzzer binary. The parser's
# sources are compiled into it so that the fuzzer sees their coverage, with
# the tests' switch of the list scan (parser/testing) in place of the
# library's.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB_RECURSE ZARN_PARSER_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/parser/*.cpp")
  list(REMOVE_ITEM ZARN_PARSER_FUZZ_SOURCES "${CMAKE_SOURCE_DIR}/parser/list_scan_enabled.cpp")
  add_executable(fuzz_scene_libfuzzer "${ZARN_PARSER_FUZZ_DIR}/scene_fuzz.cpp" ${ZARN_PARSER_FUZZ_SOURCES})
  target_include_directories(fuzz_scene_libfuzzer PRIVATE $<TARGET_PROPERTY:zparser,INTERFACE_INCLUDE_DIRECTORIES>
                             $<TARGET_PROPERTY:zparser_testing,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(fuzz_scene_libfuzzer PRIVATE ZARN_LIBFUZZER)
  target_compile_options(fuzz_scene_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_scene_libfuzzer PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_scene_libfuzzer PRIVATE zbase ztest_common Threads::Threads)
endif()
