# The sanitizer options (cmake/ZarnSanitizers.cmake) link and load a module
# under g++ and under clang, as the sanitizer build and the libFuzzer builds
# use them. Run by the sanitizer suite only: the options under test are the
# same whatever this build's own configuration is.
if(ZARN_SANITIZE)
  set(probe "${CMAKE_CURRENT_SOURCE_DIR}/cmake/sanitized_module/run.sh")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/sanitized_module")
  foreach(variant
      "gxx|g++|-DZARN_SANITIZE=ON"
      "clang|clang++|-DZARN_SANITIZE=ON"
      "clang_fuzzer_no_link|clang++|-DZARN_SANITIZE=ON;-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link")
    string(REPLACE "|" ";" parts "${variant}")
    list(POP_FRONT parts name cxx)
    add_test(NAME sanitized_module_${name}
             COMMAND bash "${probe}" "${CMAKE_SOURCE_DIR}" "${work}/${name}" ${cxx} ${parts})
    set_tests_properties(sanitized_module_${name} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()

# What `cmake --install` puts in place: the module, the host, the tools and
# the HDF5 server, each where the others look for it, and runnable there.
add_test(NAME install_tree
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_tree/run.sh" "${CMAKE_BINARY_DIR}"
                 "${CMAKE_CURRENT_BINARY_DIR}/install_tree")
