// The search by file name of the model file lookup: each folder read once per lookup however many
// names are searched, the budget on folders and on entries, a cancelled load's search, and
// references no system call can take (an over-long name, a path through a file) finding nothing
// instead of throwing.
#include "model_files.h"

#include <renderer/brisel/model_file_lookup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using tav::brisel::ModelFileLookup;

namespace OkrelTest {
namespace {

class ModelFileLookupTest : public testing::Test
{
protected:
    // An empty file: the lookup only reads names.
    void touch(const std::string &name) { folder.write(name, ""); }

    ModelFolder folder;
};

TEST_F(ModelFileLookupTest, EachFolderIsReadOnceHoweverManyNamesAreSearched)
{
    for (int i = 0; i < 40; ++i)
        touch("model/photo_" + std::to_string(i) + ".jpg");
    touch("model/a/Wood.PNG");
    touch("model/b/c/stone.png");
    touch("model/b/c/d/too_deep/deeper.png");
    ModelFileLookup lookup(folder.path() / "model");

    // A missing name walks every folder within reach: model, a, b, b/c, b/c/d.
    EXPECT_EQ(lookup.find("C:\\maps\\nowhere.png"), std::nullopt);
    EXPECT_EQ(lookup.foldersRead(), 5u);
    const size_t entries = lookup.entriesRead();
    // Entries include "." and ".." of each folder.
    EXPECT_EQ(entries, 40u + 2u + 1u + 1u + 2u + 1u + 5u * 2u);

    struct Case {
        const char *reference;
        std::string found; // empty: nothing
    };
    const std::vector<Case> cases = {
        { "D:\\export\\wood.png", (folder.path() / "model/a/Wood.PNG").string() },
        { "stone.png", (folder.path() / "model/b/c/stone.png").string() },
        { "STONE.PNG", (folder.path() / "model/b/c/stone.png").string() },
        { "deeper.png", "" },
        { "nowhere.png", "" },
        { "also_missing.png", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        const std::optional<std::filesystem::path> found = lookup.find(c.reference);
        EXPECT_EQ(found.value_or("").string(), c.found);
    }
    // Nothing was read again.
    EXPECT_EQ(lookup.foldersRead(), 5u);
    EXPECT_EQ(lookup.entriesRead(), entries);
}

TEST_F(ModelFileLookupTest, ANameNearTheModelIsFoundWithoutReadingFartherFolders)
{
    touch("model/tex.png");
    touch("model/sub/other.png");
    ModelFileLookup lookup(folder.path() / "model");
    EXPECT_EQ(lookup.find("C:\\tex.png").value_or("").string(), (folder.path() / "model/tex.png").string());
    EXPECT_EQ(lookup.foldersRead(), 1u);
    EXPECT_EQ(lookup.find("C:\\other.png").value_or("").string(), (folder.path() / "model/sub/other.png").string());
    EXPECT_EQ(lookup.foldersRead(), 2u);
}

// A model's textures are searched for one after another: a cancelled load reads no further folder,
// and what its cut-short search did not find is not taken for missing.
TEST_F(ModelFileLookupTest, ACancelledSearchReadsNoFurtherFolderAndRemembersNothing)
{
    touch("model/near.png");
    touch("model/a/b/far.png");
    std::atomic<bool> cancelled{ false };
    ModelFileLookup lookup(folder.path() / "model", &cancelled);
    // Named with the writer's folder: searched for by name.
    ASSERT_NE(lookup.find("C:\\maps\\near.png"), std::nullopt);
    ASSERT_EQ(lookup.foldersRead(), 1u);

    cancelled = true;
    EXPECT_EQ(lookup.find("C:\\maps\\far.png"), std::nullopt);
    EXPECT_EQ(lookup.foldersRead(), 1u) << "the cancelled search went on through the folders";

    cancelled = false;
    EXPECT_EQ(lookup.find("C:\\maps\\far.png").value_or("").string(), (folder.path() / "model/a/b/far.png").string());
}

TEST_F(ModelFileLookupTest, TheBudgetEndsTheSearchAtItsFoldersOrItsEntries)
{
    for (const char *sub : { "a", "b", "c" })
        touch(std::string("model/") + sub + "/in_" + sub + ".png");
    for (int i = 0; i < 30; ++i)
        touch("crowded/photo_" + std::to_string(i) + ".jpg");
    touch("crowded/sub/in_sub.png");

    struct Case {
        const char *name;
        const char *modelFolder;
        ModelFileLookup::Budget budget;
        const char *reference;
        bool found;
    };
    const std::vector<Case> cases = {
        { "within two folders", "model", { 2, 1000 }, "in_a.png", true },
        { "third folder past two", "model", { 2, 1000 }, "in_b.png", false },
        { "all four folders", "model", { 4, 1000 }, "in_c.png", true },
        { "sub-folder past the entries", "crowded", { 512, 20 }, "in_sub.png", false },
        { "sub-folder within the entries", "crowded", { 512, 40 }, "in_sub.png", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelFileLookup lookup(folder.path() / c.modelFolder, c.budget);
        EXPECT_EQ(lookup.find(c.reference).has_value(), c.found);
        EXPECT_LE(lookup.foldersRead(), c.budget.folders);
        EXPECT_LE(lookup.entriesRead(), c.budget.entries);
    }
}

TEST_F(ModelFileLookupTest, ReferencesNoSystemCallTakesFindNothingAndTheSearchGoesOn)
{
    touch("model/tex.png");
    touch("model/file.png");
    ModelFileLookup lookup(folder.path() / "model");
    const std::string overLongName(300, 'x');
    const std::vector<std::string> unusable = {
        overLongName + ".png",
        "maps/" + overLongName + "/tex2.png",
        std::string(5000, 'y') + "/a.png",
        "file.png/inside.png",
    };
    for (const std::string &reference : unusable) {
        SCOPED_TRACE(reference.substr(0, 20));
        std::optional<std::filesystem::path> found;
        EXPECT_NO_THROW(found = lookup.find(reference));
        EXPECT_EQ(found, std::nullopt);
    }
    // A model folder that is not there, or a file, has nothing to search.
    for (const char *modelFolder : { "missing", "model/tex.png" }) {
        ModelFileLookup elsewhere(folder.path() / modelFolder);
        EXPECT_EQ(elsewhere.find("tex.png"), std::nullopt);
    }
    EXPECT_EQ(lookup.find("tex.png").value_or("").string(), (folder.path() / "model/tex.png").string());
}

} // namespace
} // namespace OkrelTest
