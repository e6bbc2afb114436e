#include "builtin_resources.h"

#include "embedded_bytes.h"

// BRISEL_SHADER_DIR is where the build compiled the modules of shaders/.
BRISEL_EMBED_FILE(brisel_shader_null_vert, BRISEL_SHADER_DIR "/null.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_null_frag, BRISEL_SHADER_DIR "/null.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_fullscreen_quad_vert, BRISEL_SHADER_DIR "/fullscreen_quad.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_anaglyph_fsq_frag, BRISEL_SHADER_DIR "/anaglyph-fsq.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_stereo_fsq_frag, BRISEL_SHADER_DIR "/stereo-fsq.frag.spv");
BRISEL_EMBED_FILE(brisel_shader_overlay_vert, BRISEL_SHADER_DIR "/overlay.vert.spv");
BRISEL_EMBED_FILE(brisel_shader_overlay_frag, BRISEL_SHADER_DIR "/overlay.frag.spv");

namespace Brisel {

namespace {

#define BRISEL_SHADER(path, symbol) { path, symbol##_begin, symbol##_end }

struct BuiltinFile {
    const char *path;
    const std::byte *begin;
    const std::byte *end;
};

// In the order the tree lists them. Both stereo compositing modes share one vertex module.
const BuiltinFile shaderFiles[] = {
    BRISEL_SHADER("shaders/null.vert.spv", brisel_shader_null_vert),
    BRISEL_SHADER("shaders/null.frag.spv", brisel_shader_null_frag),
    BRISEL_SHADER("shaders/stereo/anaglyph-fsq.vert.spv", brisel_shader_fullscreen_quad_vert),
    BRISEL_SHADER("shaders/stereo/anaglyph-fsq.frag.spv", brisel_shader_anaglyph_fsq_frag),
    BRISEL_SHADER("shaders/stereo/stereo-fsq.vert.spv", brisel_shader_fullscreen_quad_vert),
    BRISEL_SHADER("shaders/stereo/stereo-fsq.frag.spv", brisel_shader_stereo_fsq_frag),
    BRISEL_SHADER("shaders/overlay.vert.spv", brisel_shader_overlay_vert),
    BRISEL_SHADER("shaders/overlay.frag.spv", brisel_shader_overlay_frag),
};

#undef BRISEL_SHADER

} // namespace

std::unique_ptr<EmbeddedTree> buildShaderResources()
{
    auto tree = std::make_unique<EmbeddedTree>();
    for (const char *directory : { "shaders", "shaders/stereo", "shaders/brush" })
        tree->addDirectory(directory);
    for (const BuiltinFile &file : shaderFiles)
        tree->addFile(file.path, file.begin, file.end);
    return tree;
}

EmbeddedFileSystem shaderResources()
{
    static const std::unique_ptr<EmbeddedTree> tree = buildShaderResources();
    return EmbeddedFileSystem(&tree->index());
}

} // namespace Brisel
