// The built-in read-only file systems: path normalisation, lookups, opening, the shader and font
// trees, and their first use from several threads at once.
#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/embedded_file_system.h>

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

using namespace Brisel;

namespace {

// Copied with memcpy because the embedded bytes need not be aligned for a uint32_t. The word comes
// out in host byte order, so a little-endian machine reads the bytes 03 02 23 07 as 0x07230203.
// Nothing checks the range: the caller must know that byteOffset + 4 lies within the file.
uint32_t wordAt(const EmbeddedFile &file, size_t byteOffset)
{
    uint32_t word = 0;
    std::memcpy(&word, file.begin + byteOffset, sizeof(word));
    return word;
}

// Big-endian, as TrueType stores it.
uint32_t bigEndianWordAt(const EmbeddedFile &file, size_t byteOffset)
{
    // Unsigned bytes keep values of 0x80 and above from being sign-extended, and widening before
    // the shift keeps the top byte out of an int's sign bit. The bytes 00 01 00 00 give 0x00010000
    // on any host.
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.begin + byteOffset);
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Expects open to throw no_such_file_or_directory naming the path as passed.
void expectNotOpenable(const EmbeddedFileSystem &fileSystem, const std::string &path)
{
    // Callers loop over many paths, so each failure below has to say which one it belongs to.
    SCOPED_TRACE("open \"" + path + "\"");
    try {
        fileSystem.open(path);
        // Reached only when open returns. It records the failure without throwing, so the handler
        // below sees nothing but exceptions from open itself.
        ADD_FAILURE() << "opened";
    } catch (const std::system_error &error) {
        // Comparing with std::errc tests for an equivalent condition, whichever category the code
        // has; the next line also pins the raw value.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.code().value(), 2);
        // An empty path is found in any string, so for "" this check always holds.
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}

constexpr uint32_t SpirvMagic = 0x07230203u;
constexpr uint32_t TrueTypeVersion1 = 0x00010000u;

} // namespace

TEST(NormalizeResourcePath, RemovesOuterSlashesAndShrinksRunsOfSlashesOnly)
{
    // Only slashes are touched: dot segments, letter case and backslashes come back as they went
    // in. "/" and "" both end as the empty string, which is the key of the root directory in the
    // index.
    const std::pair<std::string, std::string> cases[] = {
        { "shaders/null.vert.spv", "shaders/null.vert.spv" },
        { "/shaders/null.vert.spv", "shaders/null.vert.spv" },
        { "///shaders/null.vert.spv", "shaders/null.vert.spv" },
        { "shaders//null.vert.spv", "shaders/null.vert.spv" },
        { "shaders////stereo///x", "shaders/stereo/x" },
        { "shaders/null.vert.spv/", "shaders/null.vert.spv" },
        { "//shaders//null.vert.spv//", "shaders/null.vert.spv" },
        { "/", "" },
        { "////", "" },
        { "", "" },
        { "shaders/./null.vert.spv", "shaders/./null.vert.spv" },
        { "shaders/../shaders", "shaders/../shaders" },
        { "Shaders/Null", "Shaders/Null" },
        { "shaders\\null.vert.spv", "shaders\\null.vert.spv" },
        { "\\\\x\\", "\\\\x\\" },
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(normalizeResourcePath(path), expected) << "path \"" << path << "\"";
}

TEST(EmbeddedTree, IndexesEveryDirectoryAndFileByFullPath)
{
    // The contents do not matter, since the tests compare addresses and sizes. A file is given as
    // a begin and end pointer, so c.bin covers four of these bytes and top.bin the first two.
    const std::byte bytes[4] = {};
    EmbeddedTree tree;
    // Parents go in before their children, as adding to a missing directory is refused (see the
    // end of this test).
    tree.addDirectory("a");
    tree.addDirectory("a/b");
    tree.addFile("a/b/c.bin", bytes, bytes + 4);
    tree.addFile("top.bin", bytes, bytes + 2);

    // The file system works on the tree's own index, so the tree has to outlive it.
    const EmbeddedFileSystem fileSystem(&tree.index());
    std::vector<std::string> paths;
    for (const auto &[path, entry] : fileSystem.index())
        paths.push_back(path);
    // Iteration is in path order, not in order of insertion, and the root appears as the empty
    // path.
    EXPECT_EQ(paths, (std::vector<std::string>{ "", "a", "a/b", "a/b/c.bin", "top.bin" }));

    const EmbeddedEntry *root = fileSystem.entry("/");
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->isFile);
    // Only direct children count: "a" is listed here, but "a/b" is not.
    EXPECT_EQ(root->directory->subdirectories().size(), 1u);
    ASSERT_EQ(root->directory->files().size(), 1u);
    EXPECT_EQ(root->directory->files().front().size(), 2u);

    const EmbeddedEntry *b = fileSystem.entry("a/b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->directory->entries().count("c.bin"), 1u);
    // A directory keys its entries by bare name while the index uses full paths; both must lead to
    // the same file.
    EXPECT_EQ(b->directory->entries().at("c.bin").file, fileSystem.entry("a/b/c.bin")->file);
    EXPECT_EQ(fileSystem.open("a//b/c.bin/").begin, bytes);

    // A directory added under a file, or a path added twice, is a fault of the tree's builder.
    EXPECT_THROW(tree.addDirectory("top.bin/x"), std::logic_error);
    // addFile does not create parents: "missing" was never added, so there is no directory to hold
    // the file.
    EXPECT_THROW(tree.addFile("missing/x.bin", bytes, bytes + 1), std::logic_error);
    EXPECT_THROW(tree.addFile("a/b/c.bin", bytes, bytes + 1), std::logic_error);
}

TEST(ShaderResources, ExtraDoubledAndTrailingSlashesOpenTheSameFile)
{
    const EmbeddedFileSystem shaders = shaderResources();
    const EmbeddedFile file = shaders.open("shaders/null.vert.spv");
    for (const std::string path : { "/shaders/null.vert.spv", "shaders//null.vert.spv", "shaders/null.vert.spv/",
                                    "//shaders///null.vert.spv//" }) {
        // Equal begin and end pointers show that each spelling reaches the same embedded range,
        // not just equal contents.
        const EmbeddedFile same = shaders.open(path);
        EXPECT_EQ(same.begin, file.begin) << path;
        EXPECT_EQ(same.end, file.end) << path;
    }
}

TEST(ShaderResources, DirectoriesAndTheRootAreFoundButNotOpenable)
{
    const EmbeddedFileSystem shaders = shaderResources();
    // The last two paths both normalise to the root.
    for (const std::string path : { "shaders", "shaders/stereo/", "shaders/brush", "/", "" }) {
        const EmbeddedEntry *entry = shaders.entry(path);
        // An assertion, as the lines below dereference the entry.
        ASSERT_NE(entry, nullptr) << path;
        EXPECT_FALSE(entry->isFile) << path;
        EXPECT_NE(entry->directory, nullptr) << path;
        expectNotOpenable(shaders, path);
    }
}

TEST(ShaderResources, PathsThatDifferInCaseDotsOrSeparatorsAreNotFound)
{
    const EmbeddedFileSystem shaders = shaderResources();
    // Besides case, dots and backslashes, the list has a cut-off extension, a missing directory
    // and a file name looked up in the wrong directory.
    for (const std::string path : { "Shaders/null.vert.spv", "shaders/Null.vert.spv", "shaders/./null.vert.spv",
                                     "./shaders/null.vert.spv", "shaders\\null.vert.spv", "shaders/null.vert",
                                     "null.vert.spv", "shaders/stereo/null.vert.spv" }) {
        // The two ways in report a miss differently: entry returns null, open throws.
        EXPECT_EQ(shaders.entry(path), nullptr) << path;
        expectNotOpenable(shaders, path);
    }
}

TEST(ShaderResources, RepeatedCallsAndOpensShareTheSameIndexAndBytes)
{
    const EmbeddedFileSystem first = shaderResources();
    const EmbeddedFileSystem second = shaderResources();
    // The addresses are compared, so two file system objects must share one index rather than hold
    // equal copies.
    EXPECT_EQ(&first.index(), &second.index());
    EXPECT_EQ(first.entry("shaders/null.frag.spv"), second.entry("shaders/null.frag.spv"));
    EXPECT_EQ(first.open("shaders/null.frag.spv").begin, first.open("shaders/null.frag.spv").begin);
    EXPECT_EQ(first.open("shaders/null.frag.spv").begin, second.open("shaders/null.frag.spv").begin);
    // A tree built anew is a tree of its own over the same bytes.
    const std::unique_ptr<EmbeddedTree> rebuilt = buildShaderResources();
    EXPECT_NE(&rebuilt->index(), &first.index());
    EXPECT_EQ(EmbeddedFileSystem(&rebuilt->index()).open("shaders/null.frag.spv").begin,
              first.open("shaders/null.frag.spv").begin);
}

TEST(ShaderResources, TheNullVertexModuleIsSpirvOnePointZero)
{
    const EmbeddedFile file = shaderResources().open("shaders/null.vert.spv");
    // A SPIR-V header is five words, or 20 bytes. Stopping here on a shorter file keeps the reads
    // below in range.
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(file.size() % 4, 0u);
    EXPECT_EQ(wordAt(file, 0), SpirvMagic);
    EXPECT_EQ(wordAt(file, 4), 0x00010000u); // version 1.0
    const std::vector<uint32_t> words = spirvWords(file);
    ASSERT_EQ(words.size(), file.size() / 4);
    EXPECT_EQ(words.front(), SpirvMagic);
}

TEST(ShaderResources, TheStereoVertexEntriesAreOneModule)
{
    const EmbeddedFileSystem shaders = shaderResources();
    const EmbeddedFile stereo = shaders.open("shaders/stereo/stereo-fsq.vert.spv");
    const EmbeddedFile anaglyph = shaders.open("shaders/stereo/anaglyph-fsq.vert.spv");
    EXPECT_EQ(stereo.begin, anaglyph.begin);
    EXPECT_EQ(stereo.end, anaglyph.end);
}

TEST(FontResources, EveryFontOpensAsATrueTypeFile)
{
    const EmbeddedFileSystem fonts = fontResources();
    // Kept in sorted order, because the list is compared with the index as iterated. "Bold.ttf"
    // comes before "BoldItalic.ttf" since '.' sorts before 'I'.
    const std::vector<std::string> expected = { "fonts/LatoLatin-Bold.ttf",    "fonts/LatoLatin-BoldItalic.ttf",
                                                "fonts/LatoLatin-Italic.ttf",  "fonts/LatoLatin-Regular.ttf",
                                                "fonts/NotoEmoji-Regular.ttf", "fonts/Roboto-Medium.ttf" };
    // Directories are in the index too, so they are filtered out before the comparison.
    std::vector<std::string> files;
    for (const auto &[path, entry] : fonts.index())
        if (entry->isFile)
            files.push_back(path);
    EXPECT_EQ(files, expected);

    for (const std::string &path : expected) {
        const EmbeddedFile font = fonts.open(path);
        // The table header at the start of a TrueType file takes 12 bytes, so a font with any
        // content is longer.
        ASSERT_GT(font.size(), 12u) << path;
        EXPECT_EQ(bigEndianWordAt(font, 0), TrueTypeVersion1) << path;
    }
    ASSERT_NE(fonts.entry("fonts"), nullptr);
    EXPECT_FALSE(fonts.entry("fonts")->isFile);
    EXPECT_EQ(fonts.entry("fonts")->directory->files().size(), expected.size());
    EXPECT_EQ(fonts.open("fonts/Roboto-Medium.ttf").begin, fontResources().open("/fonts/Roboto-Medium.ttf").begin);
    expectNotOpenable(fonts, "fonts/roboto-medium.ttf");
}

// Run alone (as CTest does), the threads make the very first calls.
TEST(BuiltinResources, FirstCallsFromSeveralThreadsBuildEachTreeOnce)
{
    constexpr int ThreadCount = 8;
    // Holds each thread until all eight have arrived, so that their first calls overlap.
    std::barrier start(ThreadCount);
    // Each thread writes only to its own slot in these arrays, and they are read after the joins,
    // so no lock is needed.
    std::array<const EmbeddedIndex *, ThreadCount> shaderIndices{};
    std::array<const EmbeddedIndex *, ThreadCount> fontIndices{};
    std::array<const std::byte *, ThreadCount> nullFragments{};
    std::vector<std::thread> threads;
    for (int i = 0; i < ThreadCount; ++i) {
        // i is captured by value because the loop goes on changing it. The captures by reference
        // stay valid, since the threads are joined before the locals go away.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Half the threads start with the fonts, so both trees see concurrent first calls.
            if (i % 2)
                fontIndices[i] = &fontResources().index();
            shaderIndices[i] = &shaderResources().index();
            nullFragments[i] = shaderResources().open("shaders/null.frag.spv").begin;
            // Odd threads ask a second time here and overwrite their slot, with the same pointer
            // if the tree was built once.
            fontIndices[i] = &fontResources().index();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 1; i < ThreadCount; ++i) {
        EXPECT_EQ(shaderIndices[i], shaderIndices[0]);
        EXPECT_EQ(fontIndices[i], fontIndices[0]);
        EXPECT_EQ(nullFragments[i], nullFragments[0]);
    }
    // A later call from the main thread must still find the index the threads saw.
    EXPECT_EQ(shaderIndices[0], &shaderResources().index());
}
