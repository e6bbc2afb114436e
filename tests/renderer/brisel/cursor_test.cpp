// The 3D cursor's parts, its type table, its colour blocks and its constant-size-on-screen rule.
// Runs in the build folder, where the program's shaders and images are staged.
#include "camera_placement.h"
#include "fake_brisel_window.h"
#include "run_folder.h"

#include <renderer/brisel/cursor.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using tav::CursorType;
using tav::brisel::BillboardCursor;
using tav::brisel::ColorData;
using tav::brisel::Cursor;
using tav::brisel::CursorBase;

// Copies raw buffer bytes into typed values, which avoids reading them through a misaligned
// pointer. The division rounds down, so trailing bytes too few for a whole T are dropped: 64 bytes
// give 16 floats, and 288 bytes give 24 glm::vec3.
template<typename T>
std::vector<T> valuesOf(const std::vector<uint8_t> &bytes)
{
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Builds a cursor in a 1600 by 1000 window with a 45 degree stereo camera at the origin looking
// along -z. A cursor at (0, 0, -10) is therefore 10 units from the eye, and the tests derive their
// expected scales from that distance, the angle and the window's height.
class CursorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The parts name their shaders and images by relative paths, so the folder is entered
        // before the cursor is built.
        enterRunFolder();
        // Other layers first, so that the cursor's layers are not bits 0 and 1 by chance.
        for (const char *name : { "Scene", "StereoImage", "FocusPlaneAndCursor", "FocusArea", "CursorBillboard" })
            layers.addLayer(name);
        window = std::make_unique<OkrelTest::FakeBriselWindow>(1600, 1000);
        // The layers have to be registered by now: a cursor built with one of its layer names
        // missing throws std::out_of_range.
        cursor = std::make_unique<Cursor>(&layers, window.get());
        camera = std::make_unique<Brisel::StereoCamera>();
        camera->lens()->verticalFieldOfView.set(45.0f);
        lookAt(*camera, glm::vec3(0.0f), glm::vec3(0, 0, -1));
        // Setting the camera does not rescale the cursor, so the tests call setPosition before
        // they read a first scale.
        cursor->camera.set(camera.get());
    }

    // Reads x alone; TheScaleKeepsTwentyPixelsOnScreen checks that the three components are equal.
    float scale() const { return cursor->cursorTransform()->scale.get().x; }

    // The cursor is given raw pointers to the layers, the window and the camera. Members are
    // destroyed in reverse order, so declaring the cursor last makes it go first, while the others
    // still exist.
    Brisel::LayerManager layers;
    std::unique_ptr<OkrelTest::FakeBriselWindow> window;
    std::unique_ptr<Brisel::StereoCamera> camera;
    std::unique_ptr<Cursor> cursor;
};

// Walks a table of the three parts and checks the whole chain from entity to renderer, material,
// program, colour block and mesh. The assertions stop the test before a missing renderer, material
// or buffer would be dereferenced or indexed.
TEST_F(CursorTest, EachPartDrawsItsMeshWithItsProgramBindingsAndLayer)
{
    // The stride is the vertex size in bytes: 12 is three floats, 32 is eight.
    struct Expected {
        CursorBase *part;
        std::string vertexShader, fragmentShader, meshName, layer;
        uint32_t stride;
    };
    const std::vector<Expected> parts{
        { cursor->crossPart(), "brisel/shaders/color.vert.spv", "brisel/shaders/color.frag.spv", "Cursor Cross Mesh",
          "FocusPlaneAndCursor", 12 },
        { cursor->ballPart(), "brisel/shaders/multiview.phong.vert.spv", "brisel/shaders/multiview.phong.frag.spv",
          "Cursor Mesh", "FocusPlaneAndCursor", 32 },
        { cursor->billboardPart(), "brisel/shaders/billboard.vert.spv", "brisel/shaders/billboard.frag.spv",
          "Billboard Mesh", "CursorBillboard", 32 },
    };
    // The cursor holds its parts in the order cross, ball, billboard.
    std::vector<Brisel::Entity *> children;
    for (Brisel::Entity *child : cursor->children())
        children.push_back(child);
    ASSERT_EQ(children.size(), 3u);
    for (size_t i = 0; i < parts.size(); ++i) {
        const Expected &expected = parts[i];
        SCOPED_TRACE(expected.meshName);
        EXPECT_EQ(children[i], expected.part);
        // The mask is looked up by layer name, so the check holds whatever bit the layer was given
        // in SetUp.
        EXPECT_EQ(expected.part->layerMask.get(), layers.layerMask({ expected.layer }));
        const auto renderers = expected.part->components<Brisel::MeshRenderer>();
        ASSERT_EQ(renderers.size(), 1u);
        Brisel::Material *material = renderers[0]->material.get();
        ASSERT_NE(material, nullptr);
        // The cast gives null for another kind of program as well as for none, so the next
        // assertion covers both.
        auto *program = dynamic_cast<Brisel::SpirVShaderProgram *>(material->shaderProgram.get());
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->vertexShader.get(), expected.vertexShader);
        EXPECT_EQ(program->fragmentShader.get(), expected.fragmentShader);
        // Program, material and colour buffer are expected as children of the part itself, so each
        // part has its own set and shares none with its siblings.
        EXPECT_EQ(program->parent(), expected.part);
        EXPECT_EQ(material->parent(), expected.part);
        EXPECT_EQ(expected.part->partColorBuffer()->parent(), expected.part);
        // All three parts bind their colour block in the same place. Comparing the whole list also
        // fails if a part binds a second block.
        const std::vector<Brisel::Material::BindingAndUBO> blocks{ { 3, 0, 0, expected.part->partColorBuffer() } };
        EXPECT_EQ(material->uniformBuffers.get(), blocks);
        Brisel::Mesh *mesh = expected.part->partMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->objectName, expected.meshName);
        ASSERT_EQ(mesh->vertexFormat.get().buffers.size(), 1u);
        EXPECT_EQ(mesh->vertexFormat.get().buffers[0].stride, expected.stride);
    }
    // The billboard's image sits at set 4, binding 0 and is loaded from the default file.
    BillboardCursor *billboard = cursor->billboardPart();
    const std::vector<Brisel::Material::BindingAndTexture> textures{ { 4, 0, billboard->cursorImage() } };
    EXPECT_EQ(billboard->components<Brisel::MeshRenderer>()[0]->material.get()->textures.get(), textures);
    EXPECT_EQ(billboard->cursorImage()->objectName, "Model Texture");
    EXPECT_EQ(billboard->cursorImage()->sourcePath.get(), "assets/cursor_billboard.png");
    EXPECT_EQ(billboard->cursorImage()->status.get(), Brisel::Texture::Loaded);
    EXPECT_EQ(billboard->cursorImage()->width.get(), 64u);
}

// Each bar is a box of 8 vertices and 36 indices, so the mesh holds 24 positions and 108 indices
// in one vertex buffer and one index buffer.
TEST_F(CursorTest, TheCrossIsThreeBarsOfTwelveTrianglesEach)
{
    Brisel::Mesh *mesh = cursor->crossPart()->partMesh();
    ASSERT_EQ(mesh->vertexBuffers.get().size(), 1u);
    ASSERT_NE(mesh->indexBuffer.get(), nullptr);
    const std::vector<glm::vec3> positions = valuesOf<glm::vec3>(mesh->vertexBuffers.get()[0]->data.get());
    // The bars run along x, then z, then y, each 6 long and 0.2 thick. Within a bar the four
    // corners at the lower z come first, then the four at the higher z in the same order, which is
    // what lets one index pattern serve all three.
    const std::vector<glm::vec3> expectedPositions{
        { -3, -0.1, -0.1 }, { 3, -0.1, -0.1 }, { 3, 0.1, -0.1 }, { -3, 0.1, -0.1 },
        { -3, -0.1, 0.1 },  { 3, -0.1, 0.1 },  { 3, 0.1, 0.1 },  { -3, 0.1, 0.1 },
        { -0.1, -0.1, -3 }, { 0.1, -0.1, -3 }, { 0.1, 0.1, -3 }, { -0.1, 0.1, -3 },
        { -0.1, -0.1, 3 },  { 0.1, -0.1, 3 },  { 0.1, 0.1, 3 },  { -0.1, 0.1, 3 },
        { -0.1, -3, -0.1 }, { 0.1, -3, -0.1 }, { 0.1, 3, -0.1 }, { -0.1, 3, -0.1 },
        { -0.1, -3, 0.1 },  { 0.1, -3, 0.1 },  { 0.1, 3, 0.1 },  { -0.1, 3, 0.1 },
    };
    EXPECT_EQ(positions, expectedPositions);

    const std::vector<uint32_t> indices = valuesOf<uint32_t>(mesh->indexBuffer.get()->data.get());
    // The pattern for one box, repeated with an offset of 8 vertices per bar. Index 40, for
    // example, is in the second bar: 8 * (40 / 36) + box[40 % 36] = 8 + box[4] = 11.
    const std::array<uint32_t, 36> box{ 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 0, 4, 7, 7, 3, 0,
                                        1, 5, 6, 6, 2, 1, 0, 1, 5, 5, 4, 0, 2, 3, 7, 7, 6, 2 };
    ASSERT_EQ(indices.size(), 108u);
    for (size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ(indices[i], 8 * (i / 36) + box[i % 36]) << "index " << i;
    const VelGpu::VertexOptions &format = mesh->vertexFormat.get();
    ASSERT_EQ(format.attributes.size(), 1u);
    EXPECT_EQ(format.attributes[0].location, 0u);
    EXPECT_EQ(format.attributes[0].format, VelGpu::Format::R32G32B32_SFLOAT);
    EXPECT_EQ(format.attributes[0].offset, 0u);
}

// Sets the types one after another on the same cursor, so each row also depends on the image left
// by the row before it.
TEST_F(CursorTest, TheTypeChoosesThePartsAndTheBillboardImage)
{
    using Texture = BillboardCursor::CursorTexture;
    struct Case {
        int type;
        Texture image;
        bool billboard, ball, cross;
    };
    // Applied in this order: Cross after Dot keeps the dot image while the billboard is hidden,
    // Sphere after it brings the default image back.
    const std::vector<Case> cases{
        { 0, Texture::Default, true, true, false },   { 3, Texture::Dot, true, false, false },
        { 1, Texture::Dot, false, false, true },      { 4, Texture::Default, false, true, false },
        { 2, Texture::CrossHair, true, false, false }, { 1, Texture::CrossHair, false, false, true },
        { 17, Texture::Default, true, true, false },
    };
    // Indexed by the value of CursorTexture, so the order default, crosshair, dot has to follow
    // the enum.
    const std::array<std::string, 3> files{ "assets/cursor_billboard.png", "assets/cursor_billboard_crosshair.png",
                                            "assets/cursor_billboard_dot.png" };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // The cast lets the table pass 17, a value beyond the five types used above it; it is
        // expected to show the same parts and image as type 0.
        cursor->type.set(static_cast<CursorType>(c.type));
        BillboardCursor *billboard = cursor->billboardPart();
        EXPECT_EQ(billboard->cursorTexture.get(), c.image);
        EXPECT_EQ(billboard->cursorImage()->sourcePath.get(), files[static_cast<size_t>(c.image)]);
        // Loaded is expected straight after the type is set, with no wait or frame in between.
        EXPECT_EQ(billboard->cursorImage()->status.get(), Brisel::Texture::Loaded);
        const std::array<std::pair<CursorBase *, bool>, 3> shown{ { { billboard, c.billboard },
                                                                    { cursor->ballPart(), c.ball },
                                                                    { cursor->crossPart(), c.cross } } };
        for (const auto &[part, on] : shown) {
            EXPECT_EQ(part->enabled.get(), on);
            // A disabled part's renderer has no mesh, so it is not drawn.
            EXPECT_EQ(part->component<Brisel::MeshRenderer>()->mesh.get(), on ? part->partMesh() : nullptr);
        }
    }
}

// Checks the bytes handed to the shaders, so a change to either block's layout has to be made here
// and in the shaders together.
TEST_F(CursorTest, TheColourFillsSixteenBytesForCrossAndBillboardAndAPhongBlockForTheBall)
{
    // These fractions are exact in binary, so the floats can be compared for equality. The alpha
    // of 0.5 shows the difference between the blocks: the cross and billboard keep it, the ball
    // replaces it with 1.
    const ColorData color{ 0.25f, 0.5f, 0.75f, 0.5f };
    cursor->color.set(color);
    for (CursorBase *part : { static_cast<CursorBase *>(cursor->crossPart()), static_cast<CursorBase *>(cursor->billboardPart()) }) {
        EXPECT_EQ(part->partColorBuffer()->size.get(), 16u);
        EXPECT_EQ(valuesOf<float>(part->partColorBuffer()->data.get()), (std::vector<float>{ 0.25f, 0.5f, 0.75f, 0.5f }));
    }
    Brisel::Buffer *ballBlock = cursor->ballPart()->partColorBuffer();
    EXPECT_EQ(ballBlock->size.get(), 64u);
    const std::vector<uint8_t> bytes = ballBlock->data.get();
    ASSERT_EQ(bytes.size(), 64u);
    const std::vector<float> floats = valuesOf<float>(bytes);
    // Ambient and diffuse take the colour with alpha 1, specular is white; then shininess.
    const std::vector<float> colours{ 0.25f, 0.5f, 0.75f, 1.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1, 1, 1, 1, 100.0f };
    // Compares 13 floats and stops, because the next four bytes, at offset 13 * 4 = 52, hold an
    // integer flag.
    EXPECT_EQ(std::vector<float>(floats.begin(), floats.begin() + 13), colours);
    // Starts at 1 so that the check passes only if a zero was really copied from the block.
    uint32_t hasTexture = 1;
    std::memcpy(&hasTexture, bytes.data() + 52, 4);
    EXPECT_EQ(hasTexture, 0u);
    EXPECT_EQ(floats[14], 0.0f); // exposure gain
    EXPECT_EQ(floats[15], 0.5f); // contrast: the colour as it is
}

// The scale is the tangent of half the angle that 20 pixels cover, times the distance to the eye.
// Each change of position, factor or mode below must take effect at once, as updateScale is not
// called here.
TEST_F(CursorTest, TheScaleKeepsTwentyPixelsOnScreen)
{
    window->setSize(1600, 1000);
    cursor->setPosition(glm::vec3(0, 0, -10));
    // tan(0.5 * 20 * 45 degrees / 1000) * 10.
    EXPECT_NEAR(scale(), 0.0785f, 0.0001f);
    EXPECT_FLOAT_EQ(scale(), static_cast<float>(std::tan(0.5 * 20.0 * 0.785398 / 1000.0) * 10.0));
    EXPECT_EQ(cursor->cursorTransform()->scale.get(), glm::vec3(scale()));
    EXPECT_EQ(cursor->position(), glm::vec3(0, 0, -10));

    // Twice the distance needs twice the scale to cover the same pixels.
    cursor->setPosition(glm::vec3(0, 0, -20));
    EXPECT_NEAR(scale(), 0.157f, 0.0002f);
    cursor->scaleFactor.set(0.0f);
    EXPECT_EQ(cursor->cursorTransform()->scale.get(), glm::vec3(0.0f));
    // The size comes back after a factor of zero, so the scale must be worked out afresh and not
    // multiplied onto the previous one.
    cursor->scaleFactor.set(1.0f);
    EXPECT_NEAR(scale(), 0.157f, 0.0002f);
    cursor->scaleFactor.set(2.0f);
    EXPECT_NEAR(scale(), 0.314f, 0.0004f);
    // Constant size in the world instead.
    cursor->screenSizeMode.set(false);
    EXPECT_FLOAT_EQ(scale(), 0.12f);
    cursor->screenSizeMode.set(true);
    // Switching back uses the current distance of 20 and factor of 2 again: 2 * 0.157 = 0.314.
    EXPECT_NEAR(scale(), 0.314f, 0.0004f);
}

// The window's height is a divisor in the scale, so a height of 0 would give no finite result. The
// position must still follow while the scale stays as it was.
TEST_F(CursorTest, AMinimisedWindowKeepsTheLastScale)
{
    cursor->setPosition(glm::vec3(0, 0, -10));
    const float before = scale();
    window->setSize(0, 0);
    cursor->setPosition(glm::vec3(0, 0, -30));
    EXPECT_EQ(cursor->position(), glm::vec3(0, 0, -30));
    EXPECT_EQ(scale(), before);
    EXPECT_TRUE(std::isfinite(scale()));
    window->setSize(1600, 1000);
    // The scale is refreshed explicitly after the window is restored. The cursor moved from 10 to
    // 30 units away in the meantime, hence three times the earlier scale.
    cursor->updateScale();
    EXPECT_NEAR(scale(), 3.0f * before, 0.001f);
}

// Locking holds back setPosition alone; changes of the camera's place or projection still rescale
// the cursor.
TEST_F(CursorTest, CameraMotionRescalesWhileLockedKeepsThePosition)
{
    cursor->setPosition(glm::vec3(0, 0, -10));
    const float atTen = scale();
    cursor->locked.set(true);
    cursor->setPosition(glm::vec3(5, 5, 5));
    EXPECT_EQ(cursor->position(), glm::vec3(0, 0, -10));
    EXPECT_EQ(scale(), atTen);

    // Moving the camera away doubles the distance and the scale, locked or not.
    lookAt(*camera, glm::vec3(0, 0, 10), glm::vec3(0, 0, -1));
    // The eye is now at z = 10 and the cursor still at z = -10, so the distance is 20 instead of
    // 10.
    EXPECT_NEAR(scale(), 2.0f * atTen, 1e-5f);
    // A wider field of view changes the projection and the scale with it.
    camera->lens()->verticalFieldOfView.set(90.0f);
    // The distance stays 20 and the angle becomes 90 degrees, which gives a scale of about 0.314.
    EXPECT_NEAR(scale(), static_cast<float>(std::tan(0.5 * 20.0 * 90.0 * 0.017453292 / 1000.0) * 20.0), 1e-5f);
    EXPECT_EQ(cursor->position(), glm::vec3(0, 0, -10));

    cursor->locked.set(false);
    cursor->setPosition(glm::vec3(0, 0, 0));
    EXPECT_EQ(cursor->position(), glm::vec3(0.0f));
}

// The cursor must follow the camera it currently holds, and must leave no connection behind when
// either the camera or the cursor goes first.
TEST_F(CursorTest, ReplacingTheCameraDisconnectsTheOldOne)
{
    cursor->setPosition(glm::vec3(0, 0, -10));
    const float atTen = scale();
    auto other = std::make_unique<Brisel::StereoCamera>();
    other->lens()->verticalFieldOfView.set(45.0f);
    lookAt(*other, glm::vec3(0, 0, 30), glm::vec3(0, 0, -1));
    // A new camera alone rescales nothing: the scale follows its next change.
    cursor->camera.set(other.get());
    // The new camera is 40 units from the cursor, so a rescale here would have given four times
    // the value.
    EXPECT_EQ(scale(), atTen);
    // The old camera moves and goes; neither reaches the cursor.
    lookAt(*camera, glm::vec3(0, 0, 90), glm::vec3(0, 0, -1));
    camera.reset();
    EXPECT_EQ(scale(), atTen);
    // The new camera drives the scale; a cursor destroyed first leaves it callable.
    lookAt(*other, glm::vec3(0, 0, 50), glm::vec3(0, 0, -1));
    // From z = 50 to the cursor at z = -10 is 60 units, six times the first distance.
    EXPECT_NEAR(scale(), 6.0f * atTen, 1e-5f);
    // Moving the camera and changing its lens are what rescale the cursor. Both are done again
    // after it is gone, when a connection left behind would call into a destroyed object.
    cursor.reset();
    lookAt(*other, glm::vec3(0, 0, 50), glm::vec3(0, 0, -1));
    other->lens()->verticalFieldOfView.set(30.0f);
}

// One of the two layers is registered, so the exception has to come from the missing
// CursorBillboard.
TEST_F(CursorTest, AnUnknownLayerNameThrows)
{
    Brisel::LayerManager withoutBillboard;
    withoutBillboard.addLayer("FocusPlaneAndCursor");
    EXPECT_THROW(Cursor(&withoutBillboard, window.get()), std::out_of_range);
}

} // namespace
} // namespace TavTest
