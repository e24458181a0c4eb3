# The export test reads the built plug-in module's dynamic symbols.
get_property(zarn_sdk_test_targets DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${zarn_sdk_test_targets})
  if(t STREQUAL "test_sdk" AND TARGET ZarnSceneForMaya)
    add_dependencies(${t} ZarnSceneForMaya)
    target_compile_definitions(${t} PRIVATE ZARN_PLUGIN_MODULE="$<TARGET_FILE:ZarnSceneForMaya>")
  endif()
endforeach()
