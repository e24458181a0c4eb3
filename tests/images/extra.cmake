# Fuzz targets of the image readers, one per format family, replayed by
# ctest over that family's fixtures (read in place) and seeded mutations of
# them through the shared replay driver (tests/common). A clang build also
# gets the libFuzzer binaries: fuzz_images_<family>, and fuzz_images over the
# whole table (the first input byte picks the row), whose seeds (the
# fixtures with their row in front) are written to ${ZARN_IMAGES_FUZZ_SEEDS}
# (configure with -DCMAKE_CXX_COMPILER=clang++ and, for coverage,
# -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link).
set(ZARN_IMAGES_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)
# family, file prefix, row of the format table
set(ZARN_IMAGE_FUZZ_FAMILIES "png:png:0" "jpeg:jpeg:2" "exr:exr:4" "tiff:tiff:8" "tga:tga:1" "bmp:bmp:3"
    "hdr:hdr:5" "sgi:sgi:6" "pic:pic:7" "psd:psd:9" "dds:dds:10")
set(ZARN_IMAGE_FUZZ_ALL_SEEDS)
foreach(f ${ZARN_IMAGE_FUZZ_FAMILIES})
  string(REPLACE ":" ";" parts "${f}")
  list(GET parts 0 family)
  list(GET parts 1 prefix)
  list(GET parts 2 row)
  add_executable(image_fuzz_replay_${family} ${ZARN_IMAGES_FUZZ_DIR}/image_fuzz.cpp
                 ${ZARN_IMAGES_FUZZ_DIR}/replay_main.cpp)
  target_compile_definitions(image_fuzz_replay_${family} PRIVATE ZARN_IMAGE_FUZZ_ROW=${row})
  target_link_libraries(image_fuzz_replay_${family} PRIVATE zimages zfuzz_replay)
  file(GLOB seeds "${ZARN_FIXTURES_DIR}/images/${prefix}_*")
  list(APPEND ZARN_IMAGE_FUZZ_ALL_SEEDS ${seeds})
  zarn_fixture_test(images_fuzz_${family} images/manifest.json
    COMMAND image_fuzz_replay_${family} --mutations 150 ${seeds})
  set_tests_properties(images_fuzz_${family} PROPERTIES LABELS images TIMEOUT 600)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_images_${family} ${ZARN_IMAGES_FUZZ_DIR}/image_fuzz.cpp)
    target_compile_definitions(fuzz_images_${family} PRIVATE ZARN_IMAGE_FUZZ_ROW=${row})
    target_compile_options(fuzz_images_${family} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_images_${family} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_images_${family} PRIVATE zimages)
  endif()
endforeach()

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_images ${ZARN_IMAGES_FUZZ_DIR}/image_fuzz.cpp)
  target_compile_options(fuzz_images PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_images PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_images PRIVATE zimages)
  set(ZARN_IMAGES_FUZZ_SEEDS ${CMAKE_CURRENT_BINARY_DIR}/image_fuzz_seeds)
  add_executable(image_fuzz_write_seeds ${ZARN_IMAGES_FUZZ_DIR}/write_seeds.cpp)
  target_link_libraries(image_fuzz_write_seeds PRIVATE zimages)
  add_custom_command(OUTPUT ${ZARN_IMAGES_FUZZ_SEEDS}/.written
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZARN_IMAGES_FUZZ_SEEDS}
    COMMAND image_fuzz_write_seeds ${ZARN_IMAGES_FUZZ_SEEDS} ${ZARN_IMAGE_FUZZ_ALL_SEEDS}
    COMMAND ${CMAKE_COMMAND} -E touch ${ZARN_IMAGES_FUZZ_SEEDS}/.written
    DEPENDS image_fuzz_write_seeds
    COMMENT "Writing the image fuzz seeds")
  add_custom_target(image_fuzz_seeds ALL DEPENDS ${ZARN_IMAGES_FUZZ_SEEDS}/.written)
endif()

# imagedump on a fixture: the probe's packed value, and a damaged file's
# failure in the exit status.
zarn_fixture_test(imagedump_prints_probes images/png_rgb8.png
  COMMAND imagedump ${ZARN_FIXTURES_DIR}/images/png_rgb8.png --probe 16,8)
set_tests_properties(imagedump_prints_probes PROPERTIES LABELS images
  PASS_REGULAR_EXPRESSION "\"x\": 16, \"y\": 8, \"argb\": \"ff112233\"")
zarn_fixture_test(imagedump_reports_failed_load images/exr_truncated.exr
  COMMAND imagedump ${ZARN_FIXTURES_DIR}/images/exr_truncated.exr)
set_tests_properties(imagedump_reports_failed_load PROPERTIES LABELS images WILL_FAIL TRUE)
# The readers without a library through imagedump: a bottom-up Targa's top
# row, a float DDS pixel, and a PSD file that has a header but no load.
zarn_fixture_test(imagedump_reads_targa images/tga_rgb24.tga
  COMMAND imagedump ${ZARN_FIXTURES_DIR}/images/tga_rgb24.tga --probe 32,0)
set_tests_properties(imagedump_reads_targa PROPERTIES LABELS images
  PASS_REGULAR_EXPRESSION "\"x\": 32, \"y\": 0, \"argb\": \"ff00ff00\"")
zarn_fixture_test(imagedump_reads_dds_floats images/dds_rgba32f_fourcc116.dds
  COMMAND imagedump ${ZARN_FIXTURES_DIR}/images/dds_rgba32f_fourcc116.dds --probe 32,0)
set_tests_properties(imagedump_reads_dds_floats PROPERTIES LABELS images
  PASS_REGULAR_EXPRESSION "\"float_rgba\": \\[0, 2.5, 0, 0.75\\]")
zarn_fixture_test(imagedump_describes_psd images/psd_rgb8.psd
  COMMAND imagedump ${ZARN_FIXTURES_DIR}/images/psd_rgb8.psd)
set_tests_properties(imagedump_describes_psd PROPERTIES LABELS images
  PASS_REGULAR_EXPRESSION "\"code\": 0, \"error\": \"\", \"image\": {\"width\": 33, \"height\": 17.*\"load\": null")
