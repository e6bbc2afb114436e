// The computations of the framework's own shader modules, drawn on lavapipe and compared with
// images computed here: the null colour, one eye of a two-layer image the right way up, the
// anaglyph mix, and the overlay's coloured, textured vertices under their matrix.
#include "builtin_shader_drawing_fixture.h"

#include <VelGpu/texture_view.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace OkrelTest {
namespace {

using namespace VelGpu;
// Brisel has these names too, and other sources of the folder use its namespace.
using VelGpu::Buffer;
using VelGpu::Texture;

// The texel formulas only fit a byte for small images. At size 8 the largest red is 16 + 7 * 28 =
// 212, while x = 9 would give 268 and wrap to 12.
constexpr uint32_t ImageSize = 8;

// A pattern that tells every texel and both layers apart, so a flip or a wrong layer shows.
Rgba8 layerTexel(uint32_t layer, uint32_t x, uint32_t y)
{
    // Red encodes the column and green the row. Blue rises with x in layer 0 and falls with y in
    // layer 1, so texel (0, 0) has blue 40 or 220. Alpha is 77 rather than 255, so a shader that
    // passes it through can be told from one that writes opaque pixels.
    return { static_cast<uint8_t>(16 + x * 28), static_cast<uint8_t>(8 + y * 30),
             static_cast<uint8_t>(layer == 0 ? 40 + x * 10 : 220 - y * 20), 77 };
}

// Layer, then row, then column is the order uploadTexture() expects.
std::vector<Rgba8> twoLayerTexels()
{
    std::vector<Rgba8> texels;
    for (uint32_t layer = 0; layer < 2; ++layer)
        for (uint32_t y = 0; y < ImageSize; ++y)
            for (uint32_t x = 0; x < ImageSize; ++x)
                texels.push_back(layerTexel(layer, x, y));
    return texels;
}

// Calls pixel(x, y) row by row, so the result for (x, y) sits at index y * width + x, as in the
// images that draw() returns.
template<typename Pixel>
std::vector<Rgba8> imageOf(uint32_t width, uint32_t height, Pixel pixel)
{
    std::vector<Rgba8> image;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            image.push_back(pixel(x, y));
    return image;
}

class CompositingDrawingTest : public BuiltinShaderDrawingTest
{
protected:
    void SetUp() override
    {
        BuiltinShaderDrawingTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so without this
        // check the uploads would run on an incomplete setup.
        if (HasFatalFailure())
            return;
        m_stereoImage = uploadTexture(ImageSize, ImageSize, 2, twoLayerTexels());
        // An array view lets one descriptor offer both layers, which the shaders need to choose or
        // mix them.
        m_stereoView = m_stereoImage.createView({ .viewType = ViewType::ViewType2DArray });
        m_sampler = nearestSampler();
    }

    void TearDown() override
    {
        // Released by hand, because members would otherwise live until the test object is
        // destroyed, which is after the base TearDown() has run. The view goes before its image.
        m_sampler = {};
        m_stereoView = {};
        m_stereoImage = {};
        BuiltinShaderDrawingTest::TearDown();
    }

    // The mode selects both files, so "stereo" gives shaders/stereo/stereo-fsq.vert.spv and its
    // fragment partner. No vertex buffer is set: the vertex shader places the six vertices, two
    // triangles, by itself.
    Draw fullscreen(const std::string &mode)
    {
        Draw draw;
        draw.modules = { "shaders/stereo/" + mode + "-fsq.vert.spv", "shaders/stereo/" + mode + "-fsq.frag.spv" };
        draw.resources = { { 0, { 0, TextureViewSamplerBinding{ m_stereoView, m_sampler } } } };
        draw.vertexCount = 6;
        return draw;
    }

    Texture m_stereoImage;
    TextureView m_stereoView;
    Sampler m_sampler;
};

TEST_F(BuiltinShaderDrawingTest, NullPairMakesAPipelineAndNullFragmentIsGrey)
{
    // The null vertex stage places nothing, so the pair is only drawn empty.
    Draw empty;
    empty.modules = { "shaders/null.vert.spv", "shaders/null.frag.spv" };
    // The vertex count stays 0, so only the clear colour can come back. The real check is the
    // pipeline validity test inside draw().
    expectImagesNear(draw(empty, ImageSize, ImageSize), imageOf(ImageSize, ImageSize, [](uint32_t, uint32_t) { return ClearColor; }), ImageSize, 0);

    Draw grey;
    grey.modules = { "shaders/stereo/stereo-fsq.vert.spv", "shaders/null.frag.spv" };
    grey.vertexCount = 6;
    const Rgba8 expected{ 102, 102, 102, 255 }; // 0.4 of full scale
    // 0.4 * 255 is exactly 102, so no tolerance is needed.
    expectImagesNear(draw(grey, ImageSize, ImageSize), imageOf(ImageSize, ImageSize, [&](uint32_t, uint32_t) { return expected; }), ImageSize, 0);
}

TEST_F(CompositingDrawingTest, SingleEyeModeShowsTheChosenLayerTheRightWayUp)
{
    for (int32_t layer : { 0, 1 }) {
        SCOPED_TRACE("layer " + std::to_string(layer));
        Draw draw = fullscreen("stereo");
        // The layer is an int32_t so that it fills exactly the 4 bytes of the fragment stage's
        // push-constant range.
        draw.pushConstants = bytesOf(layer);
        const std::vector<Rgba8> expected = imageOf(ImageSize, ImageSize, [&](uint32_t x, uint32_t y) {
            Rgba8 texel = layerTexel(static_cast<uint32_t>(layer), x, y);
            texel[3] = 255;
            return texel;
        });
        // The local variable hides the method, hence this->. Target and image have the same size,
        // so each pixel samples one texel centre and the values must match exactly.
        expectImagesNear(this->draw(draw, ImageSize, ImageSize), expected, ImageSize, 0);
    }
}

TEST_F(CompositingDrawingTest, AnaglyphTakesRedAndGreenFromTheLeftAndBlueFromTheRightGrey)
{
    const std::vector<Rgba8> expected = imageOf(ImageSize, ImageSize, [](uint32_t x, uint32_t y) {
        const Rgba8 left = layerTexel(0, x, y);
        const Rgba8 right = layerTexel(1, x, y);
        // The right eye's weighted grey. At (0, 0) the right texel is (16, 8, 220), so 2.4 + 1.2 +
        // 154 = 157.6, which rounds to 158.
        const float blue = (0.15f * right[0] + 0.15f * right[1] + 0.7f * right[2]) / 255.0f;
        return Rgba8{ left[0], left[1], toUnorm8(blue), 255 };
    });
    expectImagesNear(draw(fullscreen("anaglyph"), ImageSize, ImageSize), expected, ImageSize, 1);
}

TEST_F(BuiltinShaderDrawingTest, OverlayMultipliesVertexColourAndTextureUnderItsMatrix)
{
    constexpr uint32_t TargetSize = 16;
    std::vector<Rgba8> texels = imageOf(ImageSize, ImageSize, [](uint32_t x, uint32_t y) { return layerTexel(0, x, y); });
    // An alpha below 255 makes its multiplication visible: 0.5 * 200 = 100.
    for (Rgba8 &texel : texels)
        texel[3] = 200;
    Texture texture = uploadTexture(ImageSize, ImageSize, 1, texels);
    TextureView view = texture.createView({});
    Sampler sampler = nearestSampler();

    // ImGui's projection of pixels onto the target, shifted by (2, 1) pixels.
    const std::array<float, 16> mvp = { 2.0f / TargetSize, 0, 0, 0, 0, 2.0f / TargetSize, 0, 0, 0, 0, 1, 0,
                                        -1.0f + 4.0f / TargetSize, -1.0f + 2.0f / TargetSize, 0, 1 };
    // The attribute offsets 0, 8 and 16 below and the stride of 32 bytes depend on this order of
    // members.
    struct OverlayVertex {
        float position[2];
        float uv[2];
        float color[4];
    };
    const float color[4] = { 1.0f, 0.5f, 0.25f, 0.5f };
    // x and y are 0 or 1 and serve as texture coordinates as well as quad corners. corner(1, 1)
    // lies at (10, 11), which the matrix shifts to (12, 12), just past the last covered pixel.
    const auto corner = [&](float x, float y) {
        return OverlayVertex{ { 2 + x * ImageSize, 3 + y * ImageSize }, { x, y }, { color[0], color[1], color[2], color[3] } };
    };
    const OverlayVertex vertices[6] = { corner(0, 0), corner(1, 0), corner(1, 1),
                                        corner(1, 1), corner(0, 1), corner(0, 0) };
    Buffer vertexBuffer = hostBuffer(BufferUsageFlagBits::VertexBufferBit, vertices, sizeof(vertices));

    Draw overlay;
    overlay.modules = { "shaders/overlay.vert.spv", "shaders/overlay.frag.spv" };
    overlay.vertex.buffers = { { 0, sizeof(OverlayVertex), 0 } };
    overlay.vertex.attributes = { { 0, 0, Format::R32G32_SFLOAT, 0 },
                                  { 1, 0, Format::R32G32_SFLOAT, 8 },
                                  { 2, 0, Format::R32G32B32A32_SFLOAT, 16 } };
    overlay.resources = { { 0, { 0, TextureViewSamplerBinding{ view, sampler } } } };
    overlay.pushConstants = bytesOf(mvp);
    overlay.vertexBuffer = vertexBuffer;
    overlay.vertexCount = 6;

    // The quad lands at pixels (4, 4) to (11, 11): its corner (2, 3) moved by the matrix.
    const std::vector<Rgba8> expected = imageOf(TargetSize, TargetSize, [&](uint32_t x, uint32_t y) {
        if (x < 4 || x >= 4 + ImageSize || y < 4 || y >= 4 + ImageSize)
            return ClearColor;
        const Rgba8 texel = texels[(y - 4) * ImageSize + (x - 4)];
        // Blending is off, so the product is written as it is. Pixel (4, 4) has texel (16, 8, 40,
        // 200) and becomes (16, 4, 10, 100).
        Rgba8 result;
        for (int c = 0; c < 4; ++c)
            result[c] = toUnorm8(color[c] * texel[c] / 255.0f);
        return result;
    });
    // Some products fall halfway between two bytes, such as 0.25 * 50 = 12.5, and the GPU may
    // round those the other way.
    expectImagesNear(draw(overlay, TargetSize, TargetSize), expected, TargetSize, 1);
}

} // namespace
} // namespace OkrelTest
