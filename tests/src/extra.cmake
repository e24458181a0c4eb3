# The plug-in tests load the built module and run zarnhost; build both first
# and tell the tests where they are.
if(TARGET test_src AND TARGET ZarnSceneForMaya AND TARGET zarnhost)
  add_dependencies(test_src ZarnSceneForMaya zarnhost)
  target_compile_definitions(test_src PRIVATE
    ZARN_PLUGIN_MODULE="$<TARGET_FILE:ZarnSceneForMaya>"
    ZARNHOST_EXE="$<TARGET_FILE:zarnhost>"
    ZARN_NOT_A_PLUGIN="$<TARGET_FILE:zmaya>")
endif()
