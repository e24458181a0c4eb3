# The plug-in tests load the built module; build it first and tell them where it is.
if(TARGET test_src AND TARGET ZarnSceneForMaya)
  add_dependencies(test_src ZarnSceneForMaya)
  target_compile_definitions(test_src PRIVATE ZARN_PLUGIN_MODULE="$<TARGET_FILE:ZarnSceneForMaya>")
endif()
