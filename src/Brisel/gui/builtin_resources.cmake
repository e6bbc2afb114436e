# The built-in shader and font trees: modules compiled from shaders/ and fonts from Debian's font
# packages, both placed in the library by the assembler (see embedded_bytes.h).

target_sources(Brisel PRIVATE embedded_file_system.cpp shader_resources.cpp font_resources.cpp)

# --- Shaders: Vulkan 1.0 code, each module checked by spirv-val when it is built.
set(BRISEL_SHADER_DIR ${CMAKE_CURRENT_BINARY_DIR}/shaders)
set(BRISEL_SHADER_SOURCES
  shaders/null.vert
  shaders/null.frag
  shaders/stereo/fullscreen_quad.vert
  shaders/stereo/anaglyph-fsq.frag
  shaders/stereo/stereo-fsq.frag
  shaders/overlay.vert
  shaders/overlay.frag
  shaders/debug_drawer.vert
  shaders/debug_drawer.frag
  shaders/line_renderer.vert
  shaders/line_renderer.frag
  shaders/line_renderer_miter.vert
  shaders/line_renderer_miter.frag
  shaders/miter_line_renderer.vert
  shaders/miter_line_renderer.geom
  shaders/miter_line_renderer.frag
  shaders/point_renderer.vert
  shaders/point_renderer.frag
  shaders/model_position.vert
  shaders/manipulators.frag
  shaders/quick_overlay.vert
  shaders/quick_overlay.frag
  shaders/wireframe_renderer.geom
  shaders/wireframe_renderer.frag
  shaders/brush/brush.comp)
okrel_compile_shaders(Brisel OUTPUT_DIR ${BRISEL_SHADER_DIR} TARGET_ENV vulkan1.0 VALIDATE
  SOURCES ${BRISEL_SHADER_SOURCES})
set(shader_modules)
foreach(source IN LISTS BRISEL_SHADER_SOURCES)
  get_filename_component(name ${source} NAME)
  list(APPEND shader_modules ${BRISEL_SHADER_DIR}/${name}.spv)
endforeach()
# The library target lives in the parent folder, where its source properties must be set.
set_source_files_properties(shader_resources.cpp TARGET_DIRECTORY Brisel PROPERTIES
  COMPILE_DEFINITIONS "BRISEL_SHADER_DIR=\"${BRISEL_SHADER_DIR}\""
  OBJECT_DEPENDS "${shader_modules}")

# --- Fonts: taken from the Debian packages when the build is configured, never committed.
# brisel_find_font(<definition> <file> <package> <folder>)
set(font_definitions)
set(font_files)
function(brisel_find_font definition file package folder)
  find_file(${definition}_PATH ${file} PATHS ${folder} NO_DEFAULT_PATH)
  if(NOT ${definition}_PATH)
    message(FATAL_ERROR "${file} not found in ${folder}: install the Debian package ${package} "
                        "(scripts/install-dependencies installs it)")
  endif()
  set(font_definitions ${font_definitions} "${definition}=\"${${definition}_PATH}\"" PARENT_SCOPE)
  set(font_files ${font_files} ${${definition}_PATH} PARENT_SCOPE)
endfunction()
brisel_find_font(BRISEL_FONT_LATO_BOLD Lato-Bold.ttf fonts-lato /usr/share/fonts/truetype/lato)
brisel_find_font(BRISEL_FONT_LATO_BOLD_ITALIC Lato-BoldItalic.ttf fonts-lato /usr/share/fonts/truetype/lato)
brisel_find_font(BRISEL_FONT_LATO_ITALIC Lato-Italic.ttf fonts-lato /usr/share/fonts/truetype/lato)
brisel_find_font(BRISEL_FONT_LATO_REGULAR Lato-Regular.ttf fonts-lato /usr/share/fonts/truetype/lato)
brisel_find_font(BRISEL_FONT_NOTO_EMOJI NotoColorEmoji.ttf fonts-noto-color-emoji /usr/share/fonts/truetype/noto)
brisel_find_font(BRISEL_FONT_ROBOTO_MEDIUM Roboto-Medium.ttf fonts-roboto-unhinted
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set_source_files_properties(font_resources.cpp TARGET_DIRECTORY Brisel PROPERTIES
  COMPILE_DEFINITIONS "${font_definitions}"
  OBJECT_DEPENDS "${font_files}")

# The fonts' licences (SIL Open Font License for Lato and Noto Emoji, Apache 2.0 for Roboto) ask
# for their texts to travel with the program: they are copied beside the build and installed.
set(font_licenses
  /usr/share/doc/fonts-lato/copyright fonts-lato.copyright
  /usr/share/doc/fonts-noto-color-emoji/copyright fonts-noto-color-emoji.copyright
  /usr/share/doc/fonts-roboto-unhinted/copyright fonts-roboto-unhinted.copyright
  /usr/share/common-licenses/Apache-2.0 Apache-2.0)
set(installed_licenses)
while(font_licenses)
  list(POP_FRONT font_licenses source name)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "The font licence ${source} is missing: reinstall the font packages "
                        "(scripts/install-dependencies)")
  endif()
  configure_file(${source} ${CMAKE_BINARY_DIR}/licenses/fonts/${name} COPYONLY)
  list(APPEND installed_licenses ${CMAKE_BINARY_DIR}/licenses/fonts/${name})
endwhile()
install(FILES ${installed_licenses} DESTINATION share/doc/okrel-skelvor/licenses/fonts)
