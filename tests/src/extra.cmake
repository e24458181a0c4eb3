# The plug-in tests load the built module and run zarnhost; build both first
# and tell the tests where they are (the folder's own tests and those of its
# subfolders).
foreach(t test_src test_src_scene test_src_scene_host)
  if(TARGET ${t} AND TARGET ZarnSceneForMaya AND TARGET zarnhost)
    add_dependencies(${t} ZarnSceneForMaya zarnhost)
    target_compile_definitions(${t} PRIVATE
      ZARN_PLUGIN_MODULE="$<TARGET_FILE:ZarnSceneForMaya>"
      ZARNHOST_EXE="$<TARGET_FILE:zarnhost>"
      ZARN_NOT_A_PLUGIN="$<TARGET_FILE:zmaya>")
  endif()
endforeach()
