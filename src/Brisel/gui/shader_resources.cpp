/*
 * Builds compiled SPIR-V modules into the program and serves them as read-only files under
 * shaders/. Each module is embedded once as a symbol, a table maps virtual paths to the bounds of
 * those symbols, and buildShaderResources enters the table into an EmbeddedTree. shaderResources
 * keeps one such tree for the whole process and hands out file systems that point at its index. A
 * new module needs both an embed line and a table entry.
 */
#include "builtin_resources.h"

#include "embedded_bytes.h"

// BRISEL_SHADER_DIR is where the build compiled the modules of shaders/.
BRISEL_EMBED_FILE(brisel_shader_null_vert, BRISEL_SHADER_DIR "/null.vert.spv");
// The build directory is flat, while the served paths have subfolders, so the name here and the
// path in the table may differ.
BRISEL_EMBED_FILE(brisel_shader_null_frag, BRISEL_SHADER_DIR "/null.frag.spv");
// Embedded once but served twice, as the vertex module of anaglyph-fsq and of stereo-fsq under
// shaders/stereo/.
BRISEL_EMBED_FILE(brisel_shader_fullscreen_quad_vert, BRISEL_SHADER_DIR "/fullscreen_quad.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_anaglyph_fsq_frag, BRISEL_SHADER_DIR "/anaglyph-fsq.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_stereo_fsq_frag, BRISEL_SHADER_DIR "/stereo-fsq.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_overlay_vert, BRISEL_SHADER_DIR "/overlay.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_overlay_frag, BRISEL_SHADER_DIR "/overlay.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_debug_drawer_vert, BRISEL_SHADER_DIR "/debug_drawer.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_debug_drawer_frag, BRISEL_SHADER_DIR "/debug_drawer.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_line_renderer_vert, BRISEL_SHADER_DIR "/line_renderer.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_line_renderer_frag, BRISEL_SHADER_DIR "/line_renderer.frag.spv");
// Not to be confused with miter_line_renderer below: this pair has no geometry module, the other
// does.
BRISEL_EMBED_FILE(brisel_shader_line_renderer_miter_vert, BRISEL_SHADER_DIR "/line_renderer_miter.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_line_renderer_miter_frag, BRISEL_SHADER_DIR "/line_renderer_miter.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_miter_line_renderer_vert, BRISEL_SHADER_DIR "/miter_line_renderer.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_miter_line_renderer_geom, BRISEL_SHADER_DIR "/miter_line_renderer.geom.spv");
BRISEL_EMBED_FILE(brisel_shader_miter_line_renderer_frag, BRISEL_SHADER_DIR "/miter_line_renderer.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_point_renderer_vert, BRISEL_SHADER_DIR "/point_renderer.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_point_renderer_frag, BRISEL_SHADER_DIR "/point_renderer.frag.spv");
// No served path carries this name. The table offers it as manipulators.vert.spv and as
// wireframe_renderer.vert.spv, so a change to this module affects both.
BRISEL_EMBED_FILE(brisel_shader_model_position_vert, BRISEL_SHADER_DIR "/model_position.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_manipulators_frag, BRISEL_SHADER_DIR "/manipulators.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_quick_overlay_vert, BRISEL_SHADER_DIR "/quick_overlay.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_quick_overlay_frag, BRISEL_SHADER_DIR "/quick_overlay.frag.spv");
// Only the geometry and fragment modules belong to the wireframe alone.
BRISEL_EMBED_FILE(brisel_shader_wireframe_renderer_geom, BRISEL_SHADER_DIR "/wireframe_renderer.geom.spv");
BRISEL_EMBED_FILE(brisel_shader_wireframe_renderer_frag, BRISEL_SHADER_DIR "/wireframe_renderer.frag.spv");
// The one compute module here; it is served from its own folder, shaders/brush/.
BRISEL_EMBED_FILE(brisel_shader_brush_comp, BRISEL_SHADER_DIR "/brush.comp.spv");

namespace Brisel {

namespace {

// Pastes the suffixes onto the symbol, so brisel_shader_overlay_vert yields
// brisel_shader_overlay_vert_begin and brisel_shader_overlay_vert_end. A table entry without its
// embed line therefore fails to build, while an embed line without an entry builds but cannot be
// reached by path.
#define BRISEL_SHADER(path, symbol) { path, symbol##_begin, symbol##_end }

// One served path with the bounds of its bytes. It owns nothing: the pointers refer to data
// embedded in the program, which is why two entries can share the same module.
struct BuiltinFile {
    const char *path;
    const std::byte *begin;
    const std::byte *end;
};

// In the order the tree lists them. Both stereo compositing modes share one vertex module, and so do
// the manipulators and the wireframe.
const BuiltinFile shaderFiles[] = {
    BRISEL_SHADER("shaders/null.vert.spv", brisel_shader_null_vert),
    BRISEL_SHADER("shaders/null.frag.spv", brisel_shader_null_frag),
    BRISEL_SHADER("shaders/stereo/anaglyph-fsq.vert.spv", brisel_shader_fullscreen_quad_vert),
    BRISEL_SHADER("shaders/stereo/anaglyph-fsq.frag.spv", brisel_shader_anaglyph_fsq_frag),
    BRISEL_SHADER("shaders/stereo/stereo-fsq.vert.spv", brisel_shader_fullscreen_quad_vert),
    BRISEL_SHADER("shaders/stereo/stereo-fsq.frag.spv", brisel_shader_stereo_fsq_frag),
    BRISEL_SHADER("shaders/overlay.vert.spv", brisel_shader_overlay_vert),
    BRISEL_SHADER("shaders/overlay.frag.spv", brisel_shader_overlay_frag),
    BRISEL_SHADER("shaders/debug_drawer.vert.spv", brisel_shader_debug_drawer_vert),
    BRISEL_SHADER("shaders/debug_drawer.frag.spv", brisel_shader_debug_drawer_frag),
    BRISEL_SHADER("shaders/line_renderer.vert.spv", brisel_shader_line_renderer_vert),
    BRISEL_SHADER("shaders/line_renderer.frag.spv", brisel_shader_line_renderer_frag),
    BRISEL_SHADER("shaders/line_renderer_miter.vert.spv", brisel_shader_line_renderer_miter_vert),
    BRISEL_SHADER("shaders/line_renderer_miter.frag.spv", brisel_shader_line_renderer_miter_frag),
    BRISEL_SHADER("shaders/miter_line_renderer.vert.spv", brisel_shader_miter_line_renderer_vert),
    BRISEL_SHADER("shaders/miter_line_renderer.geom.spv", brisel_shader_miter_line_renderer_geom),
    BRISEL_SHADER("shaders/miter_line_renderer.frag.spv", brisel_shader_miter_line_renderer_frag),
    BRISEL_SHADER("shaders/point_renderer.vert.spv", brisel_shader_point_renderer_vert),
    BRISEL_SHADER("shaders/point_renderer.frag.spv", brisel_shader_point_renderer_frag),
    BRISEL_SHADER("shaders/manipulators.vert.spv", brisel_shader_model_position_vert),
    BRISEL_SHADER("shaders/manipulators.frag.spv", brisel_shader_manipulators_frag),
    BRISEL_SHADER("shaders/quick_overlay.vert.spv", brisel_shader_quick_overlay_vert),
    BRISEL_SHADER("shaders/quick_overlay.frag.spv", brisel_shader_quick_overlay_frag),
    BRISEL_SHADER("shaders/wireframe_renderer.vert.spv", brisel_shader_model_position_vert),
    BRISEL_SHADER("shaders/wireframe_renderer.geom.spv", brisel_shader_wireframe_renderer_geom),
    BRISEL_SHADER("shaders/wireframe_renderer.frag.spv", brisel_shader_wireframe_renderer_frag),
    BRISEL_SHADER("shaders/brush/brush.comp.spv", brisel_shader_brush_comp),
};

#undef BRISEL_SHADER

} // namespace

// Makes a new tree on every call and gives it to the caller, who must keep it alive as long as
// anything uses its index.
std::unique_ptr<EmbeddedTree> buildShaderResources()
{
    auto tree = std::make_unique<EmbeddedTree>();
    // Folders are entered parent first and ahead of the files. A table path in a new subfolder
    // needs that folder added to this list.
    for (const char *directory : { "shaders", "shaders/stereo", "shaders/brush" })
        tree->addDirectory(directory);
    for (const BuiltinFile &file : shaderFiles)
        tree->addFile(file.path, file.begin, file.end);
    return tree;
}

EmbeddedFileSystem shaderResources()
{
    // Built on the first call and kept until the program ends; C++ guarantees that simultaneous
    // first calls build it just once.
    static const std::unique_ptr<EmbeddedTree> tree = buildShaderResources();
    // The file system receives a pointer to the index, so the tree has to be static: a local one
    // would leave the pointer dangling on return. Results of separate calls share this one index.
    return EmbeddedFileSystem(&tree->index());
}

} // namespace Brisel
