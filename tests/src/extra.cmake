# The plug-in tests load the built module and run zarnhost; build both first
# and tell the tests where they are (every test executable of tests/src and
# its subfolders).
get_property(zarn_test_targets DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${zarn_test_targets})
  if(t MATCHES "^test_src" AND TARGET ZarnSceneForMaya AND TARGET zarnhost)
    add_dependencies(${t} ZarnSceneForMaya zarnhost)
    target_compile_definitions(${t} PRIVATE
      ZARN_PLUGIN_MODULE="$<TARGET_FILE:ZarnSceneForMaya>"
      ZARNHOST_EXE="$<TARGET_FILE:zarnhost>"
      ZARN_NOT_A_PLUGIN="$<TARGET_FILE:zmaya>")
  endif()
endforeach()
