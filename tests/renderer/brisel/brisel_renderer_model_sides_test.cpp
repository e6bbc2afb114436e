// Which sides of a model's faces are drawn, on the whole image: a glTF material shows only the
// front of its faces unless it is double-sided, also when its node mirrors the mesh; other formats
// show both sides. A closed box seen from outside and from inside tells them apart.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TavTest {
namespace {

class ModelSidesTest : public BuiltBriselRendererTest
{
protected:
    void SetUp() override
    {
        BuiltBriselRendererTest::SetUp();
        if (!HasFatalFailure())
            showModelOnly();
    }

    // The model seen from eye, looking down -z.
    OkrelTest::Image show(const std::filesystem::path &model, const glm::vec3 &eye)
    {
        m_renderer->loadModel(model);
        m_camera.position.set(eye);
        m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
        m_camera.setUpVector(glm::vec3(0.0f, 1.0f, 0.0f));
        m_renderer->updateCameraView();
        m_renderer->updateCameraProjection();
        runFrames(3);
        return capture();
    }

    OkrelTest::ModelFolder m_folder;
};

constexpr OkrelTest::ImageTolerance tolerance{ 3, 6 };

// The Khronos sample box: a unit cube about the origin, faces wound counter-clockwise seen from
// outside, its one material single-sided (glTF's default).
std::string sampleBox()
{
    std::ifstream file(OKREL_TEST_MODELS_DIR "/Box/Box.gltf");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The sample box with a change in its JSON text.
std::string edited(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return "";
    return text.replace(at, from.size(), to);
}

struct SidesCase {
    const char *name;
    const char *file;
    std::string content;
    const char *fromOutside; // expected image
    const char *fromInside;
};

TEST_F(ModelSidesTest, SingleSidedGltfMaterialsShowOnlyTheirFrontOtherModelsBothSides)
{
    const std::string box = sampleBox();
    ASSERT_FALSE(box.empty());
    const std::string gltfOutside = "renderer/brisel/expected/model_box_gltf_outside.png";
    const std::string nothing = "renderer/brisel/expected/model_box_nothing_drawn.png";
    const std::vector<SidesCase> cases = {
        { "single-sided glTF", "single.gltf", box, gltfOutside.c_str(), nothing.c_str() },
        { "double-sided glTF", "double.gltf",
          edited(box, R"("pbrMetallicRoughness")", R"("doubleSided": true, "pbrMetallicRoughness")"), gltfOutside.c_str(),
          "renderer/brisel/expected/model_box_gltf_inside_double_sided.png" },
        // The mirror turns the winding of every face round: the front is still the outside.
        { "single-sided glTF mirrored by its node", "mirrored.gltf",
          edited(box, "\"matrix\": [\n                1.0,", "\"matrix\": [\n                -1.0,"),
          gltfOutside.c_str(), nothing.c_str() },
        { "OBJ", "box.obj", OkrelTest::boxObj(glm::vec3(-0.5f), glm::vec3(0.5f)),
          "renderer/brisel/expected/model_box_obj_outside.png", "renderer/brisel/expected/model_box_obj_inside.png" },
    };
    for (const SidesCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.content.empty());
        const std::filesystem::path model = m_folder.write(c.file, c.content);
        EXPECT_TRUE(OkrelTest::matchesExpectedImage(show(model, glm::vec3(0.0f, 0.0f, 3.0f)), c.fromOutside, tolerance));
        EXPECT_TRUE(OkrelTest::matchesExpectedImage(show(model, glm::vec3(0.0f)), c.fromInside, tolerance));
    }
}

} // namespace
} // namespace TavTest
