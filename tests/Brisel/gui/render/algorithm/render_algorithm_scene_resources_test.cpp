// The render-algorithm base's scene resources on a lavapipe renderer: the null shader program it
// places under the root entity and hands to the renderer, what releasing the scene resources
// leaves, and a missing or misplaced null shader file.
#include "renderer_fixture.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/embedded_file_system.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <string>
#include <system_error>

namespace OkrelTest {
namespace {

using testing::IsEmpty;

// Keeps the base's scene resources instead of only logging the call.
class SceneAlgorithm : public TestRenderAlgorithm
{
public:
    // The qualified call goes straight to the base, past the override in TestRenderAlgorithm.
    void createSceneResources() override { RenderAlgorithm::createSceneResources(); }
    void releaseSceneResources() override { RenderAlgorithm::releaseSceneResources(); }
};

// The bytes of a built-in file as 32-bit words, read here on their own.
std::vector<uint32_t> builtinWords(const std::string &path)
{
    // The copy goes through memcpy because the file's bytes need not be aligned for 32-bit reads.
    // Bytes beyond the last full word would be dropped.
    const Brisel::EmbeddedFile file = Brisel::shaderResources().open(path);
    std::vector<uint32_t> words(file.size() / 4);
    std::memcpy(words.data(), file.begin, words.size() * 4);
    return words;
}

// Compares addresses among the direct children only. The parameter's type selects the object tree,
// which for an entity also holds children that are not entities.
bool isObjectChild(const VelFoundation::Object &parent, const VelFoundation::Object *child)
{
    for (const auto &owned : parent.children())
        if (owned.get() == child)
            return true;
    return false;
}

class SceneResourcesTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // A fatal assertion in the base's SetUp only returns from that function, so without this
        // check the lines below would run on a half-made fixture.
        if (HasFatalFailure())
            return;
        // The root has to exist before an algorithm is installed, since the null program is placed
        // under it.
        m_engine->setRootEntity(std::make_unique<Brisel::Entity>());
        m_root = m_engine->rootEntity();
    }

    void TearDown() override
    {
        // The scene owns the programs; the renderer forgets them first, as the render aspect would.
        for (const auto &child : m_root->VelFoundation::Object::children())
            if (auto *program = dynamic_cast<Brisel::ShaderProgram *>(child.get()))
                m_renderer->removeShaderProgram(program);
        // The base's teardown comes last because the loop above still needs the renderer.
        RendererTest::TearDown();
    }

    // Owned by the engine; this is only a view of it.
    Brisel::Entity *m_root = nullptr;
};

TEST_F(SceneResourcesTest, TheNullProgramIsAnObjectChildOfTheRootWithBothBuiltInStagesAndItsModules)
{
    // Connected before the installation, which is when the program gets its parent. Exactly one
    // announcement is expected, so it is parented once.
    std::vector<VelFoundation::Object *> announced;
    m_root->VelFoundation::Object::childAdded.connect(
            [&announced](VelFoundation::Object *, VelFoundation::Object *child) { announced.push_back(child); });

    auto *algorithm = install(std::make_unique<SceneAlgorithm>());
    auto *program = dynamic_cast<Brisel::SpirVSourceShaderProgram *>(algorithm->nullShaderProgram);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->objectName, "Forward Algorithm Null Shader");
    EXPECT_EQ(program->parent(), m_root);
    EXPECT_TRUE(isObjectChild(*m_root, program));
    EXPECT_EQ(announced, std::vector<VelFoundation::Object *>{ program });
    EXPECT_THAT(m_root->children(), IsEmpty()); // no child entity
    EXPECT_EQ(program->vertexShaderSource.get(), builtinWords("shaders/null.vert.spv"));
    EXPECT_EQ(program->fragmentShaderSource.get(), builtinWords("shaders/null.frag.spv"));
    // Without this, two empty vectors would satisfy the comparison with the built-in file.
    EXPECT_THAT(program->vertexShaderSource.get(), testing::Not(IsEmpty()));

    // The renderer built its modules at once.
    const Brisel::ShaderProgramStorage::ShaderProgramResources *record =
            m_renderer->shaderProgramStorage().resources(program);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->shaderModules.size(), 2u);
    // 0x1 and 0x10 are Vulkan's stage bits for vertex and fragment, so the modules are also
    // expected in that order.
    EXPECT_EQ(record->shaderModules[0].stage, 0x1u);
    EXPECT_EQ(record->shaderModules[1].stage, 0x10u);
    EXPECT_TRUE(exists(record->shaderModules[0].module.handle()));
    EXPECT_TRUE(exists(record->shaderModules[1].module.handle()));

    // Replaced, the algorithm forgets the program; the scene keeps it.
    std::unique_ptr<Brisel::RenderAlgorithm> removed = m_renderer->setRenderAlgorithm(nullptr);
    // Only the algorithm's pointer is cleared. The root owns the program, which is why it can
    // still be read below.
    EXPECT_EQ(removed->nullShaderProgram, nullptr);
    EXPECT_TRUE(isObjectChild(*m_root, program));
    EXPECT_EQ(program->objectName, "Forward Algorithm Null Shader");
}

TEST_F(SceneResourcesTest, AMissingNullShaderFileThrowsWithItsPathAndLeavesTheHalfMadeProgramInTheScene)
{
    // The real vertex shader, so that the first case gets past it and fails on the fragment shader
    // alone.
    const Brisel::EmbeddedFile vertex = Brisel::shaderResources().open("shaders/null.vert.spv");
    struct Case {
        std::string name;
        // Given a tree that holds "shaders".
        std::function<void(Brisel::EmbeddedTree &)> build;
        std::string missing;
    };
    // The three cases fail at different points: on the second file, on the first, and on a path
    // that exists but is no file. The last must report the same error as a missing one.
    const std::vector<Case> cases = {
        { "no fragment shader",
          [&](Brisel::EmbeddedTree &tree) { tree.addFile("shaders/null.vert.spv", vertex.begin, vertex.end); },
          "shaders/null.frag.spv" },
        { "no null shader at all", [](Brisel::EmbeddedTree &) {}, "shaders/null.vert.spv" },
        { "a directory in place of the vertex shader",
          [](Brisel::EmbeddedTree &tree) { tree.addDirectory("shaders/null.vert.spv"); }, "shaders/null.vert.spv" },
    };
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>()); // makes no scene resources
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Brisel::EmbeddedTree tree;
        tree.addDirectory("shaders");
        c.build(tree);
        // Taken anew for each case because every failed attempt leaves its program in the scene,
        // so the count rises by one each time.
        const size_t childrenBefore = m_root->VelFoundation::Object::children().size();
        try {
            // Called directly with a file system over the case's own tree, so the built-in shaders
            // play no part.
            algorithm->createNullShaderProgram(Brisel::EmbeddedFileSystem(&tree.index()));
            ADD_FAILURE() << "made the null program without its files";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
            EXPECT_THAT(error.what(), testing::HasSubstr(c.missing));
        }
        // The program is already parented when the reading fails, so the scene owns it and the
        // throw does not leak it.
        ASSERT_EQ(m_root->VelFoundation::Object::children().size(), childrenBefore + 1);
        auto *program = dynamic_cast<Brisel::SpirVSourceShaderProgram *>(algorithm->nullShaderProgram);
        ASSERT_NE(program, nullptr);
        // The newest child, so the pointer is not left over from an earlier case.
        EXPECT_EQ(program, m_root->VelFoundation::Object::children().back().get());
        EXPECT_EQ(program->objectName, "Forward Algorithm Null Shader");
        // Empty even in the first case, where the vertex file can be read: neither source is
        // stored until both files have been read.
        EXPECT_THAT(program->vertexShaderSource.get(), IsEmpty());
        // The throw comes before the program is handed to the renderer, so no modules are built
        // from a program without sources.
        EXPECT_EQ(m_renderer->shaderProgramStorage().resources(program), nullptr);
    }
}

} // namespace
} // namespace OkrelTest
