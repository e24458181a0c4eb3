# The sanitizer options of every build: ZARN_SANITIZE (AddressSanitizer and
# UndefinedBehaviorSanitizer), ZARN_TSAN, and the caller's own -fsanitize=
# flags (the libFuzzer builds' fuzzer-no-link). Sets ZARN_LINK_NO_UNDEFINED,
# the option shared objects link with. The sanitizer suite builds a small
# module with these options under each compiler it finds
# (tests/build/sanitized_module), so a change here that breaks the module's
# link or load under one compiler fails there.
if(ZARN_SANITIZE AND ZARN_TSAN)
  message(FATAL_ERROR "ZARN_SANITIZE and ZARN_TSAN are exclusive")
endif()
if(ZARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # The module and the in-process tests that load it both define the
  # exported SDK classes; the loaded module's references bind to the
  # program's copies. Without an ODR indicator clang's AddressSanitizer
  # registers such a global twice and reports an ODR violation on load
  # (g++ tells the copies apart by itself).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize-address-use-odr-indicator)
  endif()
endif()
if(ZARN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Shared objects are linked with --no-undefined, so that a symbol nothing
# provides fails the link rather than the load, except where clang's
# sanitizer and coverage runtimes are in use (ZARN_SANITIZE, ZARN_TSAN, or a
# -fsanitize= of the caller's flags, as the libFuzzer builds' fuzzer-no-link):
# clang links those runtimes into executables only, and a shared object
# takes their symbols from the program that loads it.
set(ZARN_LINK_NO_UNDEFINED "LINKER:--no-undefined")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (ZARN_SANITIZE OR ZARN_TSAN OR CMAKE_CXX_FLAGS MATCHES "-fsanitize="))
  set(ZARN_LINK_NO_UNDEFINED "")
endif()
