# Every file includes the tree's headers by their path from the source root
# ("base/containers/hash_map.h"), but no target sees the whole root: a library
# exposes its own folders through a root of its own in the build tree (a
# folder of symbolic links), and a target sees the folders of the libraries
# it links and nothing else. An #include of a folder a target does not link
# fails to compile; the layer test (tests/layers) checks the rest against
# the README's layer table.
#
# A folder's seams for the tests (a fake, a switch, a reading of internal
# state) lie in a folder of its own named testing/ (abc/testing,
# platform/testing), built into a library of its own that only tests and
# benchmarks link. No other library compiles them or sees their headers:
# a folder exposed holds everything of its own but its testing/ folders,
# which only a library that names one exposes (tests/layers checks every
# #include of one as well).
set(ZARN_INCLUDE_ROOTS "${CMAKE_BINARY_DIR}/include_roots")

# Whether the path (from the source root, or the path of a file or folder
# below a folder) lies in a testing/ folder.
function(zarn_in_testing path out)
  if(path MATCHES "(^|/)testing(/|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Places the source folder at place: a link to it, or, where a testing/
# folder lies below it, a folder of links to its entries without the
# testing/ folders. A file added to such a folder of links' source joins it
# when the build configures again, which the change of that folder brings.
function(_zarn_place source place)
  file(GLOB_RECURSE below LIST_DIRECTORIES true "${source}/*")
  set(seams FALSE)
  foreach(p ${below})
    if(IS_DIRECTORY "${p}" AND p MATCHES "/testing$")
      set(seams TRUE)
      break()
    endif()
  endforeach()
  if(NOT seams)
    file(CREATE_LINK "${source}" "${place}" SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY "${place}")
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${source}" "${source}/*")
  foreach(e ${entries})
    if(e STREQUAL "testing")
      continue()
    elseif(IS_DIRECTORY "${source}/${e}")
      _zarn_place("${source}/${e}" "${place}/${e}")
    else()
      file(CREATE_LINK "${source}/${e}" "${place}/${e}" SYMBOLIC)
    endif()
  endforeach()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

# zarn_expose(<target> <folder>...)
# The folders (paths from the source root) become includable by <target> and
# by every target that links it: without their testing/ folders, unless the
# folder named is one or lies in one.
function(zarn_expose target)
  set(root "${ZARN_INCLUDE_ROOTS}/${target}")
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "zarn_expose(${target}): no folder ${folder}")
    endif()
    set(place "${root}/${folder}")
    # What an earlier configuration placed on the way: a link (into the
    # source tree, whose folders must never be made or removed through it)
    # is removed itself, and the way made of folders of this build; then
    # what stands at the place, a link or a folder of links (removing it
    # follows none of them).
    file(RELATIVE_PATH way "${ZARN_INCLUDE_ROOTS}" "${place}")
    string(REPLACE "/" ";" steps "${way}")
    set(at "${ZARN_INCLUDE_ROOTS}")
    foreach(step ${steps})
      set(at "${at}/${step}")
      if(IS_SYMLINK "${at}")
        file(REMOVE "${at}")
      endif()
    endforeach()
    get_filename_component(parent "${place}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(REAL_PATH "${ZARN_INCLUDE_ROOTS}" roots)
    file(REAL_PATH "${parent}" real)
    file(RELATIVE_PATH below "${ZARN_INCLUDE_ROOTS}" "${parent}")
    if(NOT real STREQUAL "${roots}/${below}")
      message(FATAL_ERROR "zarn_expose(${target}): ${parent} leads to ${real}, outside the build's include roots")
    endif()
    if(EXISTS "${place}")
      file(REMOVE_RECURSE "${place}")
    endif()
    zarn_in_testing("${folder}" seam)
    if(seam)
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${place}" SYMBOLIC)
    else()
      _zarn_place("${CMAKE_SOURCE_DIR}/${folder}" "${place}")
    endif()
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
# Builds a library of every .cpp below the given folders (recursively), but
# those of the testing/ folders below them (a testing library names its
# folder itself). New files join on the next build (CONFIGURE_DEPENDS).
# EXPOSE names the folders (from the source root) that the library and its
# dependents include; it defaults to the folder of the calling
# CMakeLists.txt. Links are PUBLIC only where a public header of the library
# includes the other library.
function(zarn_glob_library target kind)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;EXPOSE;PUBLIC;PRIVATE" ${ARGN})
  set(srcs)
  foreach(d ${ARG_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS "${d}/*.cpp" "${d}/*.c")
    foreach(f ${s})
      file(RELATIVE_PATH below "${d}" "${f}")
      zarn_in_testing("${below}" seam)
      if(NOT seam)
        list(APPEND srcs "${f}")
      endif()
    endforeach()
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
