# Every file includes the tree's headers by their path from the source root
# ("base/containers/hash_map.h"), but no target sees the whole root: a library
# exposes its own folders through a root of its own in the build tree (a
# folder of symbolic links), and a target sees the folders of the libraries
# it links and nothing else. An #include of a folder a target does not link
# fails to compile; the layer test (tests/layers) checks the rest against
# the README's layer table.
set(ZARN_INCLUDE_ROOTS "${CMAKE_BINARY_DIR}/include_roots")

# zarn_expose(<target> <folder>...)
# The folders (paths from the source root) become includable by <target> and
# by every target that links it.
function(zarn_expose target)
  set(root "${ZARN_INCLUDE_ROOTS}/${target}")
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "zarn_expose(${target}): no folder ${folder}")
    endif()
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(REMOVE "${root}/${folder}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  target_include_directories(${target} ${scope} "${root}")
  # Headers found through the root are named by their path from the source
  # root in diagnostics and __FILE__, as the sources are.
  target_compile_options(${target} ${scope} "-ffile-prefix-map=${root}/=")
endfunction()

# zarn_glob_library(<target> <STATIC|SHARED|MODULE|OBJECT> DIRS <dir>... [EXCLUDE <regex>...]
#                   [EXPOSE <folder>...] [PUBLIC <libs>...] [PRIVATE <libs>...])
# Builds a library of every .cpp below the given folders (recursively).
# New files join on the next build (CONFIGURE_DEPENDS). EXPOSE names the
# folders (from the source root) that the library and its dependents include;
# it defaults to the folder of the calling CMakeLists.txt. Links are PUBLIC
# only where a public header of the library includes the other library.
function(zarn_glob_library target kind)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;EXPOSE;PUBLIC;PRIVATE" ${ARGN})
  set(srcs)
  foreach(d ${ARG_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS "${d}/*.cpp" "${d}/*.c")
    list(APPEND srcs ${s})
  endforeach()
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "zarn_glob_library(${target}): no sources in ${ARG_DIRS}")
  endif()
  add_library(${target} ${kind} ${srcs})
  if(ARG_PUBLIC)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC})
  endif()
  if(ARG_PRIVATE)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE})
  endif()
  if(NOT ARG_EXPOSE)
    file(RELATIVE_PATH ARG_EXPOSE "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  zarn_expose(${target} ${ARG_EXPOSE})
endfunction()
