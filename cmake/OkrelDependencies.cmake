# Every third-party package comes from Debian; find them once here so all folders share them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(glm REQUIRED)
find_package(Vulkan REQUIRED)
# X windows for the tests that present to a swapchain on Xvfb.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

find_program(GLSLC_PROGRAM glslc REQUIRED)

# Compiles GLSL files to SPIR-V at build time: okrel_compile_shaders(<target> OUTPUT_DIR <dir> SOURCES <files>)
# The target gets a dependency on the produced .spv files.
function(okrel_compile_shaders target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES" ${ARGN})
  set(outputs)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(name ${source} NAME)
    set(output ${ARG_OUTPUT_DIR}/${name}.spv)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
      COMMAND ${GLSLC_PROGRAM} --target-env=vulkan1.2 -o ${output} ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      COMMENT "Compiling ${source}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target}_shaders DEPENDS ${outputs})
  add_dependencies(${target} ${target}_shaders)
endfunction()

# SPIR-V reflection of shader programs (Brisel), through SPIRV-Cross's C API.
pkg_check_modules(SPIRV_CROSS_C REQUIRED IMPORTED_TARGET spirv-cross-c-shared)

# Image decoding for textures (Brisel): stb_image for PNG and JPEG, libtiff for TIFF.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
