// The Phong pairs' pixels, drawn as the models and the ball cursor use them: directional lighting of
// a sphere, the exposure gain and contrast of the block, the unlit path of a zero normal, the sum of
// the scene's lights of each kind, and the textured pair's image.
#include "element_geometry.h"
#include "program_shader_fixture.h"

#include <image_comparison.h>

#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_generator.h>
#include <Brisel/gui/render/light_storage.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using VelGpu::PrimitiveTopology;

struct PhongData {
    glm::vec4 ambient{ 0.0f };
    glm::vec4 diffuse{ 0.0f };
    glm::vec4 specular{ 0.0f };
    float shininess = 1.0f;
    uint32_t hasTexture = 0;
    float evGain = 0.0f;
    float contrast = 0.5f;
};
static_assert(sizeof(PhongData) == 64);

std::vector<uint8_t> bytesOf(const PhongData &data)
{
    std::vector<uint8_t> bytes(sizeof(data));
    std::memcpy(bytes.data(), &data, sizeof(data));
    return bytes;
}

glm::vec4 grey(float value)
{
    return { value, value, value, 1.0f };
}

uint8_t unormByte(float value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

class PhongShaderTest : public ProgramShaderTest
{
protected:
    // The framework's unit sphere, as the ball cursor draws it, in the opaque phase.
    ElementDraw sphere(const PhongData &data)
    {
        Brisel::Mesh mesh;
        Brisel::generateSphereMesh(&mesh, 24, 24, 1.0f, glm::mat4(1.0f));
        const std::vector<uint8_t> &indexBytes = mesh.indexBuffer.get()->data.get();
        std::vector<uint32_t> indices(indexBytes.size() / sizeof(uint32_t));
        std::memcpy(indices.data(), indexBytes.data(), indices.size() * sizeof(uint32_t));
        return { .pair = "multiview.phong",
                 .format = mesh.vertexFormat.get(),
                 .vertices = mesh.vertexBuffers.get().front()->data.get(),
                 .indices = indices,
                 .states = phaseStates(Phase::Opaque, PrimitiveTopology::TriangleList),
                 .blocks = { { { 3, 0 }, bytesOf(data) } } };
    }

    // A square facing the eyes, with the given normal, as wide as the view at its distance (3 units
    // at 60 degrees), texture (0, 0) at the top left.
    static ElementDraw facingSquare(const std::string &pair, const PhongData &data, const glm::vec3 &normal)
    {
        return { .pair = pair,
                 .format = modelFormat(),
                 .vertices = square(1.7320508f, 0, true, 3, normal),
                 .states = phaseStates(Phase::Opaque, PrimitiveTopology::TriangleList),
                 .blocks = { { { 3, 0 }, bytesOf(data) } } };
    }

    // Mean red channel of the pixels of a layer's column range that the sphere covers.
    static double meanBrightness(const StereoImage &image, uint32_t layer, uint32_t firstColumn, uint32_t endColumn)
    {
        double sum = 0.0;
        size_t count = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = firstColumn; x < endColumn; ++x) {
                const Rgba8 pixel = image.at(layer, x, y);
                if (pixel == ClearColor)
                    continue;
                sum += pixel[0];
                ++count;
            }
        }
        return count ? sum / double(count) : 0.0;
    }

    // Every sampled pixel of both layers is the grey of the value (and opaque, when asked), the
    // square's margin left out.
    static void expectGreyEverywhere(const StereoImage &image, uint8_t value, bool opaque)
    {
        for (uint32_t layer = 0; layer < 2; ++layer) {
            for (uint32_t y = 8; y < Size - 8; y += 6) {
                for (uint32_t x = 8; x < Size - 8; x += 6) {
                    const Rgba8 pixel = image.at(layer, x, y);
                    ASSERT_NEAR(pixel[0], value, 1) << "layer " << layer << " at " << x << ", " << y;
                    ASSERT_EQ(pixel[0], pixel[1]);
                    ASSERT_EQ(pixel[0], pixel[2]);
                    if (opaque) {
                        ASSERT_EQ(pixel[3], 255);
                    }
                }
            }
        }
    }
};

TEST_F(PhongShaderTest, ASphereLitByOneDirectionalLightIsBrighterOnItsLitSide)
{
    // The light shines along -x: the sphere's +x side, on the right of both eyes' pictures, faces it.
    directionalLight(glm::vec3(-1.0f, 0.0f, 0.0f));
    const StereoImage image = draw(sphere({ .ambient = grey(0.05f),
                                            .diffuse = { 0.8f, 0.8f, 0.8f, 1.0f },
                                            .specular = grey(0.3f),
                                            .shininess = 30.0f }));
    for (uint32_t layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        const double left = meanBrightness(image, layer, 0, Size / 3);
        const double right = meanBrightness(image, layer, 2 * Size / 3, Size);
        EXPECT_GT(right, left + 100.0);
        // The side turned away from the light keeps the ambient colour only.
        EXPECT_NEAR(left, 0.05 * 255.0, 3.0);
    }
    const OkrelTest::ImageTolerance tolerance{ 2, 8 };
    EXPECT_TRUE(OkrelTest::matchesExpectedImage({ Size, Size, image.layers[0] },
                                                "renderer/brisel/expected/phong_sphere_left.png", tolerance));
    EXPECT_TRUE(OkrelTest::matchesExpectedImage({ Size, Size, image.layers[1] },
                                                "renderer/brisel/expected/phong_sphere_right.png", tolerance));
}

struct PictureCase {
    std::string what;
    PhongData data;
    glm::vec3 normal{ 0.0f, 0.0f, 1.0f };
    float expected = 0.0f; // every channel of every pixel
};

void PrintTo(const PictureCase &picture, std::ostream *out)
{
    *out << picture.what;
}

class PhongPictureTest : public PhongShaderTest, public ::testing::WithParamInterface<PictureCase>
{
};

// With the square lit head-on by a light of intensity 1 and no highlight, a pixel's colour is
// ambient + diffuse before the picture controls.
TEST_P(PhongPictureTest, TheSquareShowsItsColourAfterExposureAndContrast)
{
    directionalLight(glm::vec3(0.0f, 0.0f, -1.0f));
    const PictureCase &picture = GetParam();
    const StereoImage image = draw(facingSquare("multiview.phong", picture.data, picture.normal));
    expectGreyEverywhere(image, unormByte(picture.expected), true);
}

INSTANTIATE_TEST_SUITE_P(
        PictureControls, PhongPictureTest,
        ::testing::Values(PictureCase{ "mid_grey", { .ambient = grey(0.1f), .diffuse = grey(0.15f) }, {}, 0.25f },
                          PictureCase{ "exposure_gain_1_doubles_mid_grey",
                                       { .ambient = grey(0.1f), .diffuse = grey(0.15f), .evGain = 1.0f },
                                       {},
                                       0.5f },
                          PictureCase{ "exposure_gain_minus_1_halves_it",
                                       { .ambient = grey(0.1f), .diffuse = grey(0.15f), .evGain = -1.0f },
                                       {},
                                       0.125f },
                          PictureCase{ "contrast_one_doubles_the_distance_from_grey",
                                       { .ambient = grey(0.1f), .diffuse = grey(0.2f), .contrast = 1.0f },
                                       {},
                                       0.1f },
                          PictureCase{ "contrast_zero_gives_flat_grey",
                                       { .ambient = grey(0.1f), .diffuse = grey(0.7f), .contrast = 0.0f },
                                       {},
                                       0.5f },
                          PictureCase{ "a_zero_normal_is_drawn_unlit",
                                       { .ambient = grey(0.1f), .diffuse = grey(0.3f), .specular = grey(1.0f) },
                                       glm::vec3(0.0f),
                                       0.4f },
                          PictureCase{ "a_normal_turned_away_keeps_the_ambient_colour",
                                       { .ambient = grey(0.1f), .diffuse = grey(0.3f) },
                                       glm::vec3(0.0f, 0.0f, -1.0f),
                                       0.1f }),
        [](const ::testing::TestParamInfo<PictureCase> &info) { return info.param.what; });

// One light of the scene: directional ones shine along -z, head-on onto the square; point ones
// stand 1000 units in front of it, so that they too light it head-on.
struct LightSetting {
    uint32_t type = 1;
    float intensity = 1.0f;
    glm::vec3 falloff{ 1.0f, 0.0f, 0.0f }; // parameter1 to parameter3
};

struct LightsCase {
    std::string what;
    std::vector<LightSetting> lights;
    float expected = 0.0f; // every channel of every pixel: ambient 0.1 + diffuse 0.4 x the light
};

void PrintTo(const LightsCase &lights, std::ostream *out)
{
    *out << lights.what;
}

class PhongLightsTest : public PhongShaderTest, public ::testing::WithParamInterface<LightsCase>
{
};

// Each light is read from its own record, whatever kind the others are.
TEST_P(PhongLightsTest, TheSquareShowsTheSumOfTheLightsInUse)
{
    auto *place = m_lightEntity.createComponent<Brisel::Transform>();
    place->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1000.0f)));
    for (const LightSetting &setting : GetParam().lights) {
        Brisel::Light *light = directionalLight(glm::vec3(0.0f, 0.0f, -1.0f), setting.intensity);
        light->type.set(Brisel::Light::Type{ setting.type });
        light->parameter1.set(setting.falloff.x);
        light->parameter2.set(setting.falloff.y);
        light->parameter3.set(setting.falloff.z);
        m_renderer->lightStorage().update(light);
    }
    const StereoImage image = draw(facingSquare("multiview.phong", { .ambient = grey(0.1f), .diffuse = grey(0.4f) },
                                                glm::vec3(0.0f, 0.0f, 1.0f)));
    expectGreyEverywhere(image, unormByte(GetParam().expected), false);
}

constexpr uint32_t pointLight = 0;
constexpr uint32_t otherLight = 2;

INSTANTIATE_TEST_SUITE_P(
        Lights, PhongLightsTest,
        ::testing::Values(LightsCase{ "no_light_leaves_the_ambient_colour", {}, 0.1f },
                          LightsCase{ "one_directional_light", { { 1, 1.0f } }, 0.5f },
                          LightsCase{ "directional_lights_add_up", { { 1, 0.25f }, { 1, 0.5f } }, 0.4f },
                          LightsCase{ "a_point_light_falls_off_by_its_three_parameters",
                                      { { pointLight, 1.0f, { 0.5f, 0.001f, 0.0000005f } } },
                                      0.3f },
                          LightsCase{ "a_point_light_without_falloff_gives_no_light",
                                      { { pointLight, 1.0f, { 0.0f, 0.0f, 0.0f } } },
                                      0.1f },
                          LightsCase{ "a_light_of_another_kind_gives_none_and_the_next_still_shines",
                                      { { otherLight, 1.0f }, { 1, 0.5f } },
                                      0.3f },
                          LightsCase{ "eight_lights_of_both_kinds",
                                      { { 1, 0.05f }, { pointLight, 0.1f }, { 1, 0.05f }, { pointLight, 0.1f },
                                        { 1, 0.05f }, { pointLight, 0.1f }, { 1, 0.05f }, { pointLight, 0.1f } },
                                      0.34f }),
        [](const ::testing::TestParamInfo<LightsCase> &info) { return info.param.what; });

TEST_F(PhongShaderTest, TheTexturedPairMultipliesTheDiffuseColourByItsTexture)
{
    directionalLight(glm::vec3(0.0f, 0.0f, -1.0f));
    const Rgba8 red{ 255, 0, 0, 255 }, green{ 0, 255, 0, 255 }, blue{ 0, 0, 255, 255 }, white{ 255, 255, 255, 255 };
    const PhongData data{ .ambient = grey(0.0f), .diffuse = grey(1.0f), .hasTexture = 1 };
    ElementDraw element = facingSquare("multiview.phong.texture", data, glm::vec3(0.0f, 0.0f, 1.0f));
    element.textures = { { { 4, 0 }, texture({ red, green, blue, white }) } };
    const StereoImage image = draw(element);

    // Each texel covers a quarter of the view, shifted by the eye's offset; the texture's top row at
    // the top.
    for (uint32_t layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        const auto near = [&](uint32_t x, uint32_t y, const Rgba8 &want) {
            const Rgba8 got = image.at(layer, x, y);
            for (size_t c = 0; c < 4; ++c) {
                if (std::abs(int(got[c]) - int(want[c])) > 8)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(near(Size / 8, Size / 8, red));
        EXPECT_TRUE(near(Size - 1 - Size / 8, Size / 8, green));
        EXPECT_TRUE(near(Size / 8, Size - 1 - Size / 8, blue));
        EXPECT_TRUE(near(Size - 1 - Size / 8, Size - 1 - Size / 8, white));
    }
    EXPECT_TRUE(OkrelTest::matchesExpectedImage({ Size, Size, image.layers[0] },
                                                "renderer/brisel/expected/phong_textured_left.png", { 2, 8 }));
}

TEST_F(PhongShaderTest, WithoutTheTextureFlagTheTexturedPairShowsThePlainDiffuseColour)
{
    directionalLight(glm::vec3(0.0f, 0.0f, -1.0f));
    const PhongData data{ .ambient = grey(0.0f), .diffuse = grey(0.5f), .hasTexture = 0 };
    ElementDraw element = facingSquare("multiview.phong.texture", data, glm::vec3(0.0f, 0.0f, 1.0f));
    element.textures = { { { 4, 0 }, texture({ Rgba8{ 255, 0, 0, 255 }, Rgba8{ 255, 0, 0, 255 },
                                                Rgba8{ 255, 0, 0, 255 }, Rgba8{ 255, 0, 0, 255 } }) } };
    const StereoImage image = draw(element);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const Rgba8 pixel = image.at(layer, Size / 2, Size / 2);
        EXPECT_NEAR(pixel[0], 128, 1);
        EXPECT_NEAR(pixel[1], 128, 1);
        EXPECT_NEAR(pixel[2], 128, 1);
    }
}

} // namespace
} // namespace TavTest
