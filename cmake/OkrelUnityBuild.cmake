# With OKREL_UNITY_BUILD, a library's sources are compiled eight at a time, each batch one
# translation unit: the heavy headers are parsed, and their templates instantiated and compiled,
# once per batch instead of once per source. From an empty compiler cache that about halves the
# processor time of the instrumented libraries, which is what CI pays on every run; other builds
# compile source by source and so still check that each source compiles on its own.
#
# In a batch, the names a source keeps to itself (an unnamed namespace, static) meet those of the
# others. The sources below define such a name that another source of their library defines too, and
# are compiled alone; better is one definition in a shared internal header, or a distinct name.
# In the shell's Qt libraries only our own sources are batched: Qt's generated sources (moc's, the
# compiled QML, the type registrations) keep their own translation units. The tests are batched by
# folder (tests/CMakeLists.txt).

if(NOT OKREL_UNITY_BUILD)
  return()
endif()

foreach(library VelBindings WindowsServices VelUtils VelFoundation VelGui VelGpu VelGpuUtils Brisel TavBrisel
                TavNavigation)
  if(TARGET ${library})
    get_target_property(automoc ${library} AUTOMOC)
    if(NOT automoc)
      set_target_properties(${library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
  endif()
endforeach()
set(okrel_unity_alone
  Brisel src/Brisel/gui/render/swapchain_render_target.cpp
  Brisel src/Brisel/gui/render/texture_storage.cpp
  Brisel src/Brisel/gui/render/renderer.cpp
  Brisel src/Brisel/gui/render/algorithm/stereo_forward_frame.cpp
  Brisel src/Brisel/gui/render/algorithm/stereo_forward_bind_groups.cpp
  Brisel src/Brisel/gui/render/algorithm/imgui_overlay_renderer.cpp
  TavBrisel renderer/brisel/stereo_render_algorithm_eyes.cpp
  TavBrisel renderer/brisel/wireframe_model.cpp
  TavBrisel renderer/brisel/frustum.cpp
  TavBrisel renderer/brisel/materials.cpp
  TavBrisel renderer/brisel/mesh_loader.cpp
  TavBrisel renderer/brisel/orbital_stereo_camera.cpp
  VelGpu src/VelGpu/vulkan/vulkan_resource_manager_render_pass.cpp
  VelGpu src/VelGpu/vulkan/vulkan_resource_manager_acceleration_structure.cpp
  VelGpu src/VelGpu/render_pass_command_recorder.cpp
  TavShell app/mouse_camera_control.cpp
)
while(okrel_unity_alone)
  list(POP_FRONT okrel_unity_alone library source)
  if(TARGET ${library})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${library}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endwhile()

foreach(library TavControllers TavShell)
  if(TARGET ${library})
    get_target_property(sources ${library} SOURCES)
    get_target_property(folder ${library} SOURCE_DIR)
    set(index 0)
    foreach(source IN LISTS sources)
      # Our own sources are named relative to the library's folder; Qt's generated ones by full path.
      if(source MATCHES "\\.cpp$" AND NOT IS_ABSOLUTE ${source})
        get_source_file_property(alone ${folder}/${source} TARGET_DIRECTORY ${library} SKIP_UNITY_BUILD_INCLUSION)
        if(alone)
          continue()
        endif()
        math(EXPR batch "${index} / 8")
        math(EXPR index "${index} + 1")
        set_source_files_properties(${folder}/${source} TARGET_DIRECTORY ${library}
                                    PROPERTIES UNITY_GROUP batch${batch})
      endif()
    endforeach()
    set_target_properties(${library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endforeach()
