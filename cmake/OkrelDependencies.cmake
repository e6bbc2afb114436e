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
find_program(SPIRV_VAL_PROGRAM spirv-val REQUIRED)

# Compiles GLSL files to SPIR-V at build time:
#   okrel_compile_shaders(<target> OUTPUT_DIR <dir> SOURCES <files> [TARGET_ENV <env>] [VALIDATE])
# TARGET_ENV is the Vulkan version the code is made for (glslc's --target-env, default vulkan1.2);
# VALIDATE runs spirv-val on each module for that environment, so invalid code fails the build.
# The target gets a dependency on the produced .spv files, each named after its source file; files
# the sources #include are tracked too.
function(okrel_compile_shaders target)
  cmake_parse_arguments(ARG "VALIDATE" "OUTPUT_DIR;TARGET_ENV" "SOURCES" ${ARGN})
  if(NOT ARG_TARGET_ENV)
    set(ARG_TARGET_ENV vulkan1.2)
  endif()
  set(outputs)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(name ${source} NAME)
    set(output ${ARG_OUTPUT_DIR}/${name}.spv)
    set(validation)
    if(ARG_VALIDATE)
      set(validation COMMAND ${SPIRV_VAL_PROGRAM} --target-env ${ARG_TARGET_ENV} ${output})
    endif()
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
      COMMAND ${GLSLC_PROGRAM} --target-env=${ARG_TARGET_ENV} -MD -MF ${output}.d -MT ${output}
              -o ${output} ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      ${validation}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      DEPFILE ${output}.d
      COMMENT "Compiling ${source}"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target}_shaders DEPENDS ${outputs})
  add_dependencies(${target} ${target}_shaders)
endfunction()

# SPIR-V reflection of shader programs (Brisel), through SPIRV-Cross's C API.
pkg_check_modules(SPIRV_CROSS_C REQUIRED IMPORTED_TARGET spirv-cross-c-shared)

# Image decoding for textures (Brisel): stb_image for PNG and JPEG, libtiff for TIFF. The tests'
# whole-image expectations read and write PNG files through stb too.
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
# The program decodes its photos and the model loader's textures itself, a band of rows at a time,
# so that a cancel stops within a picture and the rows go straight where they are wanted (TavBrisel).
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

# Dear ImGui for the framework's ImGui overlay: Debian's static library, asserts compiled in.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)

# Qt for the shell, the side menu's controllers and its QML module.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui QmlIntegration Qml Quick)

# FFmpeg for video playback (the program's video decoder): demuxing, decoding, and libswscale for
# frames whose pixel format the renderer does not take as it comes.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)

# Assimp for the program's model import.
find_package(assimp REQUIRED)
