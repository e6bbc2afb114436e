// Every program pair makes a pipeline from its element's vertex format and its render phase's
// states, binds what its element's material fills, and draws both eyes in one multiview pass into a
// two-layer target, with the validation layer watching.
#include "element_geometry.h"
#include "program_shader_fixture.h"

#include <Brisel/gui/texture.h>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace TavTest {
namespace {

using VelGpu::PrimitiveTopology;

// What a case needs of the fixture to build its element.
struct Resources {
    // Functions rather than textures, because the case list is built at registration, when no
    // fixture exists; the test body binds them to its own fixture.
    std::function<Brisel::Texture *(const std::string &)> asset;
    std::function<Brisel::Texture *(const std::array<Rgba8, 4> &)> texture;
};

// The element is described by a function that runs inside the test, so its textures are made when
// that case is drawn and not for the whole list at once.
struct ElementCase {
    std::string pair;
    std::function<ElementDraw(const Resources &)> build;
};

void PrintTo(const ElementCase &element, std::ostream *out)
{
    *out << element.pair;
}

// Sixteen floats fill the 64 bytes that the contract test expects of this block: three four-float
// colours at 0, 16 and 32, then four scalars from 48.
std::vector<uint8_t> phongBlock(float ambient, float diffuse, uint32_t hasTexture)
{
    std::vector<uint8_t> bytes = floatBytes({ ambient, ambient, ambient, 1, diffuse, diffuse, diffuse, 1, 0.2f, 0.2f,
                                              0.2f, 1, 20.0f, 0, 0, 0.5f });
    // The member at offset 52 is an integer, so its bits replace the float written there; a 1.0f
    // in its place would read as 1065353216.
    std::memcpy(bytes.data() + 52, &hasTexture, sizeof(hasTexture));
    return bytes;
}

// The six vectors of the glossy and sky box blocks, as the "Chrome" and "Skybox" materials have them.
std::vector<uint8_t> chromeBlock()
{
    // 24 floats make 96 bytes, six vectors at offsets 0 to 80. Nothing names the members here, so
    // a value's place in the list decides which one it fills.
    return floatBytes({ 1, 1, 0.5f, 2, 1, 1, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0.8f, 1, 1.2f, 0 });
}
std::vector<uint8_t> skyboxBlock()
{
    // Same layout as the chrome block; the first, second, third and sixth vectors differ.
    return floatBytes({ 1, 1, 1, 2, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1.2f, 0 });
}

// glm keeps its matrices column by column, which is also the default order in shader blocks, so
// the 64 bytes are copied without transposing. The fourth column lands at offset 48.
std::vector<uint8_t> matrixBytes(const glm::mat4 &matrix)
{
    std::vector<uint8_t> bytes(sizeof(glm::mat4));
    std::memcpy(bytes.data(), glm::value_ptr(matrix), bytes.size());
    return bytes;
}

// Two lines through the middle of the view, with a colour each.
std::vector<uint8_t> crossingLines(bool withColor)
{
    std::vector<uint8_t> bytes;
    // Each two consecutive entries are the ends of one line, so these vertices belong with a
    // LineList topology.
    const float ends[4][3] = { { -1, 0.01f, 0 }, { 1, 0.01f, 0 }, { 0.01f, -1, 0 }, { 0.01f, 1, 0 } };
    for (const auto &end : ends) {
        appendFloats(bytes, { end[0], end[1], end[2] });
        // Colour follows position within the vertex, which makes it 24 bytes instead of 12; the
        // vertex format used with the result must have the same stride.
        if (withColor)
            appendFloats(bytes, { 1.0f, 0.0f, 0.0f });
    }
    return bytes;
}

// One case for each pair of the contract test, with the blocks and textures that belong to the
// element itself. Entity, camera and lights blocks, which that test also lists, are absent from
// the descriptions. A new pair needs an entry in both lists.
const std::vector<ElementCase> &elementCases()
{
    // Cases that use these colours capture them by value: the list outlives this call, so
    // references to the locals would dangle when a test runs the function.
    const Rgba8 red{ 255, 0, 0, 255 }, green{ 0, 255, 0, 255 }, white{ 255, 255, 255, 255 }, grey{ 128, 128, 128, 255 };
    static const std::vector<ElementCase> cases{
        { "multiview.phong",
          [](const Resources &) {
              // The leading { 3, 0 } is the set and binding at which the contract test expects
              // this block. The texture flag is 0, and the pair declares no texture.
              return ElementDraw{ .pair = "multiview.phong",
                                  .format = modelFormat(),
                                  .vertices = square(1, 0, true, 3),
                                  .states = phaseStates(Phase::Opaque, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, phongBlock(0.1f, 0.6f, 0) } } };
          } },
        { "multiview.phong.texture",
          [=](const Resources &r) {
              // Here the flag is 1 and a texture fills set 4, binding 0. The phase is Alpha, where
              // the untextured case uses Opaque.
              return ElementDraw{ .pair = "multiview.phong.texture",
                                  .format = modelFormat(),
                                  .vertices = square(1, 0, true, 3),
                                  .states = phaseStates(Phase::Alpha, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, phongBlock(0.1f, 0.6f, 1) } },
                                  .textures = { { { 4, 0 }, r.texture({ red, green, white, grey }) } } };
          } },
        { "glossy",
          [](const Resources &r) {
              // Three images fill bindings 0 to 2 of set 4; the order matters, since the contract
              // gives them the same descriptor type and a swap would still bind.
              return ElementDraw{ .pair = "glossy",
                                  .format = modelFormat(),
                                  .vertices = square(1, 0, true, 3),
                                  .states = phaseStates(Phase::Opaque, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, chromeBlock() } },
                                  .textures = { { { 4, 0 }, r.asset("gltf/venice1-env-spec0_05-512.png") },
                                                { { 4, 1 }, r.asset("white.png") },
                                                { { 4, 2 }, r.asset("gltf/tire-normal.png") } } };
          } },
        { "skybox",
          [](const Resources &r) {
              // Directions into the view: the sky is drawn around the eye whatever the mesh's size.
              return ElementDraw{ .pair = "skybox",
                                  .format = modelFormat(),
                                  .vertices = square(1, -1, true, 3),
                                  .states = phaseStates(Phase::Skybox, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, skyboxBlock() } },
                                  .textures = { { { 4, 0 }, r.asset("gltf/venice1-env-spec0_05-512.png") } } };
          } },
        { "billboard",
          [](const Resources &r) {
              // Texture coordinates have two components here and three in the model cases, so
              // format and vertices must change together.
              return ElementDraw{ .pair = "billboard",
                                  .format = generatedFormat(),
                                  .vertices = square(1, 0, true, 2),
                                  .states = phaseStates(Phase::CursorBillboard, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, floatBytes({ 1, 0.5f, 0.25f, 1 }) } },
                                  .textures = { { { 4, 0 }, r.asset("cursor_billboard_dot.png") } } };
          } },
        { "color",
          [](const Resources &) {
              // The whole block is one four-float colour, 16 bytes.
              return ElementDraw{ .pair = "color",
                                  .format = positionFormat(),
                                  .vertices = square(0.5f, 0, false, 0),
                                  .states = phaseStates(Phase::FocusPlaneAndCursor, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, floatBytes({ 1, 1, 0, 1 }) } } };
          } },
        { "focus_area",
          [](const Resources &) {
              // Three floats of position and three of colour give the stride of 24 and the
              // colour's offset of 12, matching crossingLines(true). The pair has no block of its
              // own.
              return ElementDraw{ .pair = "focus_area",
                                  .format = vertexFormat(24, { attribute(0, float3, 0), attribute(1, float3, 12) }),
                                  .vertices = crossingLines(true),
                                  .states = phaseStates(Phase::FocusArea, PrimitiveTopology::LineList) };
          } },
        { "focus_plane",
          [](const Resources &) {
              // Neither blocks nor textures: the contract lists just the entity and camera blocks
              // for this pair.
              return ElementDraw{ .pair = "focus_plane",
                                  .format = positionFormat(),
                                  .vertices = square(1, 0, false, 0),
                                  .states = phaseStates(Phase::FocusPlaneAndCursor, PrimitiveTopology::TriangleList) };
          } },
        { "frustum_lines",
          [](const Resources &) {
              // The pair declares no camera block, so its view-projection comes in the element's
              // block at set 4. The matrix is that of eye 0, yet the test still expects pixels in
              // both layers.
              return ElementDraw{ .pair = "frustum_lines",
                                  .format = positionFormat(),
                                  .vertices = crossingLines(false),
                                  .states = phaseStates(Phase::Frustums, PrimitiveTopology::LineList),
                                  .blocks = { { { 4, 0 }, matrixBytes(ProgramShaderTest::eyeViewProjection(0)) } } };
          } },
        { "frustum_tris",
          [](const Resources &) {
              // Colour at set 3 and matrix at set 4 are separate blocks. The colour is 255, 128,
              // 128, 144 divided by 255.
              return ElementDraw{ .pair = "frustum_tris",
                                  .format = positionFormat(),
                                  .vertices = square(1, 0, false, 0),
                                  .states = phaseStates(Phase::Frustums, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, floatBytes({ 1.0f, 0.5019608f, 0.5019608f, 0.5647059f }) },
                                              { { 4, 0 }, matrixBytes(ProgramShaderTest::eyeViewProjection(0)) } } };
          } },
        { "frustum_rect",
          [](const Resources &) {
              // Twelve floats fill a 48-byte block, the one binding the contract lists for this
              // pair; it takes neither an entity nor a camera matrix.
              return ElementDraw{ .pair = "frustum_rect",
                                  .format = positionFormat(),
                                  .vertices = square(1, 0, false, 0),
                                  .states = phaseStates(Phase::Frustums, PrimitiveTopology::TriangleList),
                                  .blocks = { { { 3, 0 }, floatBytes({ 0, 0, 0, 0.5f, 1, 1, 1, 1, 2, 0, 0, 0 }) } } };
          } },
        { "stereoimage",
          [=](const Resources &r) {
              // Neutral picture controls: no gain, contrast 0.5.
              std::vector<uint8_t> block = floatBytes({ 1, 0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 0 });
              const uint32_t sideBySide = 0x10000u;
              // The member at offset 12 holds integer bits, so they are copied over the fourth
              // float rather than converted to one.
              std::memcpy(block.data() + 12, &sideBySide, sizeof(sideBySide));
              // The picture goes to set 2, binding 2, unlike the textures of the other elements at
              // set 4, and the quad is drawn as a strip.
              return ElementDraw{ .pair = "stereoimage",
                                  .format = stereoImageFormat(),
                                  .vertices = stereoImageQuad(),
                                  .states = phaseStates(Phase::StereoImage, PrimitiveTopology::TriangleStrip),
                                  .blocks = { { { 3, 0 }, block } },
                                  .textures = { { { 2, 2 }, r.texture({ red, green, red, green }) } } };
          } },
    };
    return cases;
}

// WithParamInterface adds the parameter alone; TestWithParam would bring a second ::testing::Test
// base beside the fixture's.
class ProgramShaderDrawingTest : public ProgramShaderTest, public ::testing::WithParamInterface<ElementCase>
{
};

// Sets a light, builds the case's element with this fixture's textures, draws it once and looks at
// both layers of the result. It proves that something was drawn for each eye, not that the colours
// are right.
TEST_P(ProgramShaderDrawingTest, ThePairDrawsBothEyesOfItsElementInOneMultiviewPass)
{
    // Set for every case, though the contract lists a lights block for the two phong pairs alone;
    // it comes before the draw that uses it.
    directionalLight(glm::vec3(-1.0f, -1.0f, -1.0f));
    // Both lambdas hold this, so they are valid while the test object lives; build is called
    // within the same body.
    const Resources resources{ [this](const std::string &name) { return asset(name); },
                               [this](const std::array<Rgba8, 4> &texels) { return texture(texels); } };
    const StereoImage image = draw(GetParam().build(resources));
    for (uint32_t layer = 0; layer < 2; ++layer) {
        ASSERT_EQ(image.layers[layer].size(), size_t(Size) * Size);
        size_t drawn = 0;
        for (const Rgba8 &pixel : image.layers[layer])
            drawn += pixel != ClearColor;
        EXPECT_GT(drawn, 0u) << "nothing drawn into layer " << layer;
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramPairs, ProgramShaderDrawingTest, ::testing::ValuesIn(elementCases()),
                         [](const ::testing::TestParamInfo<ElementCase> &info) {
                             // Dots are not allowed in a parameter's name, so
                             // "multiview.phong.texture" becomes "multiview_phong_texture"; the
                             // results must stay distinct.
                             std::string name = info.param.pair;
                             for (char &c : name) {
                                 if (c == '.')
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
} // namespace TavTest
