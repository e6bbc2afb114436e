/*
 * Embeds six font files in the binary and serves them under fonts/ from one shared tree. The embed
 * macros supply the begin and end symbols that buildFontResources passes on with each path.
 */
#include "builtin_resources.h"

#include "embedded_bytes.h"

// The paths are those of the Debian font packages, found when the build is configured.
BRISEL_EMBED_FILE(brisel_font_lato_bold, BRISEL_FONT_LATO_BOLD);
BRISEL_EMBED_FILE(brisel_font_lato_bold_italic, BRISEL_FONT_LATO_BOLD_ITALIC);
BRISEL_EMBED_FILE(brisel_font_lato_italic, BRISEL_FONT_LATO_ITALIC);
BRISEL_EMBED_FILE(brisel_font_lato_regular, BRISEL_FONT_LATO_REGULAR);
BRISEL_EMBED_FILE(brisel_font_noto_emoji, BRISEL_FONT_NOTO_EMOJI);
BRISEL_EMBED_FILE(brisel_font_roboto_medium, BRISEL_FONT_ROBOTO_MEDIUM);

namespace Brisel {

std::unique_ptr<EmbeddedTree> buildFontResources()
{
    auto tree = std::make_unique<EmbeddedTree>();
    tree->addDirectory("fonts");
    tree->addFile("fonts/LatoLatin-Bold.ttf", brisel_font_lato_bold_begin, brisel_font_lato_bold_end);
    tree->addFile("fonts/LatoLatin-BoldItalic.ttf", brisel_font_lato_bold_italic_begin, brisel_font_lato_bold_italic_end);
    tree->addFile("fonts/LatoLatin-Italic.ttf", brisel_font_lato_italic_begin, brisel_font_lato_italic_end);
    tree->addFile("fonts/LatoLatin-Regular.ttf", brisel_font_lato_regular_begin, brisel_font_lato_regular_end);
    tree->addFile("fonts/NotoEmoji-Regular.ttf", brisel_font_noto_emoji_begin, brisel_font_noto_emoji_end);
    tree->addFile("fonts/Roboto-Medium.ttf", brisel_font_roboto_medium_begin, brisel_font_roboto_medium_end);
    return tree;
}

EmbeddedFileSystem fontResources()
{
    // Built once, on the first call; concurrent first callers wait for that one initialisation.
    // The returned file system is given a pointer into this tree, so the tree is static and lives
    // on after the call.
    static const std::unique_ptr<EmbeddedTree> tree = buildFontResources();
    return EmbeddedFileSystem(&tree->index());
}

} // namespace Brisel
