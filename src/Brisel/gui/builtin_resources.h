#pragma once

#include <Brisel/gui/embedded_file_system.h>

#include <memory>

namespace Brisel {

// The framework's built-in shader modules, under "shaders/" (for example "shaders/null.vert.spv").
// The first call builds the tree; every call returns a handle on the same index. Safe to call from
// any thread.
EmbeddedFileSystem shaderResources();
// The built-in TrueType fonts, under "fonts/" (for example "fonts/Roboto-Medium.ttf"). They sit in
// an object file of their own: a program that never calls this carries no fonts.
EmbeddedFileSystem fontResources();

// Build a fresh tree; the functions above keep the one they built first.
std::unique_ptr<EmbeddedTree> buildShaderResources();
std::unique_ptr<EmbeddedTree> buildFontResources();

} // namespace Brisel
