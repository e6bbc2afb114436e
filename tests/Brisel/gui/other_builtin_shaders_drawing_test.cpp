// The computations of the built-in modules the framework itself does not use, drawn on lavapipe
// with small exact cases and compared with images computed here from the same formulas.
#include "builtin_shader_drawing_fixture.h"

#include <VelGpu/texture_view.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace OkrelTest {
namespace {

using namespace VelGpu;
// Brisel has these names too, and other sources of the folder use its namespace.
using VelGpu::Buffer;
using VelGpu::Texture;

// Side of the square render target in pixels. The camera helpers and the image comparisons all
// build on it.
constexpr uint32_t Size = 32;

// Mirrors the camera uniform block of the shaders, so the order of the members is fixed. Seven
// matrices of 64 bytes follow each other without padding, which the assertion on 448 checks.
struct CameraBlock {
    glm::mat4 viewMatrix{ 1.0f };
    glm::mat4 inverseViewMatrix{ 1.0f };
    glm::mat4 projectionMatrix{ 1.0f };
    glm::mat4 inverseProjectionMatrix{ 1.0f };
    glm::mat4 viewProjectionMatrix{ 1.0f };
    glm::mat4 inverseViewProjectionMatrix{ 1.0f };
    glm::mat4 viewportMatrix{ 1.0f };
};
static_assert(sizeof(CameraBlock) == 448);

// Uploaded byte for byte as the material block: the colour takes the first 16 bytes and the
// thickness follows at offset 16.
struct LineBlock {
    glm::vec4 color;
    float thickness;
};

// Laid out like LineBlock, with the shape at offset 20 directly after the size.
struct PointBlock {
    glm::vec4 color;
    float size;
    int32_t shape;
};

// Derives the products and inverses from the two given matrices, so the members cannot contradict
// each other whichever of them a shader uses.
CameraBlock cameraBlock(const glm::mat4 &view, const glm::mat4 &projection)
{
    CameraBlock camera;
    camera.viewMatrix = view;
    camera.inverseViewMatrix = glm::inverse(view);
    camera.projectionMatrix = projection;
    camera.inverseProjectionMatrix = glm::inverse(projection);
    camera.viewProjectionMatrix = projection * view;
    camera.inverseViewProjectionMatrix = glm::inverse(camera.viewProjectionMatrix);
    // Normalised device coordinates to pixels, y down like Vulkan's viewport.
    camera.viewportMatrix = glm::mat4(1.0f);
    // Scales by 16 and shifts by 16, so -1 maps to pixel 0 and +1 to pixel 32. GLM indexes the
    // column first, which puts the shift in column 3.
    camera.viewportMatrix[0][0] = Size * 0.5f;
    camera.viewportMatrix[1][1] = Size * 0.5f;
    camera.viewportMatrix[3][0] = Size * 0.5f;
    camera.viewportMatrix[3][1] = Size * 0.5f;
    return camera;
}

// One world unit is one pixel, the origin in the middle of the target; eye depth -5 is clip depth 0.5.
CameraBlock pixelCamera(const glm::mat4 &view = glm::mat4(1.0f))
{
    // The last row stays (0, 0, 0, 1), so w is 1 and there is no perspective. An x of 4 becomes 4
    // / 16 = 0.25 in clip space and pixel 0.25 * 16 + 16 = 20.
    glm::mat4 projection(1.0f);
    projection[0][0] = 2.0f / Size;
    projection[1][1] = 2.0f / Size;
    projection[2][2] = -0.1f;
    return cameraBlock(view, projection);
}

// Takes the same path as the vertex shaders and the viewport, on the CPU: clip space, division by
// w, then pixels. It needs a position with a nonzero w.
glm::vec2 pixelOf(const CameraBlock &camera, const glm::mat4 &model, const glm::vec3 &position)
{
    const glm::vec4 clip = camera.projectionMatrix * camera.viewMatrix * model * glm::vec4(position, 1.0f);
    return glm::vec2(camera.viewportMatrix * (clip / clip.w));
}

Rgba8 rgba(const glm::vec4 &color)
{
    return { toUnorm8(color.r), toUnorm8(color.g), toUnorm8(color.b), toUnorm8(color.a) };
}

using Triangle = std::array<glm::vec2, 3>;

// Which side of the edge a-b the point p lies on, scaled by the edge's length: a signed distance.
float edgeDistance(glm::vec2 a, glm::vec2 b, glm::vec2 p)
{
    // The cross product divided by the edge's length. From (0,0) to (4,0), the point (1,3) gives 4
    // * 3 / 4 = 3; swapping a and b flips the sign. The two ends must differ, or the division is
    // by zero.
    const glm::vec2 edge = b - a;
    return (edge.x * (p.y - a.y) - edge.y * (p.x - a.x)) / glm::length(edge);
}

// Whether the pixel's centre lies in one of the triangles; nothing when it lies too close to an edge
// for the rasteriser's rounding to be foreseen.
std::optional<bool> covers(const std::vector<Triangle> &triangles, uint32_t x, uint32_t y)
{
    const glm::vec2 centre(x + 0.5f, y + 0.5f);
    bool inside = false;
    for (const Triangle &t : triangles) {
        const float d[3] = { edgeDistance(t[0], t[1], centre), edgeDistance(t[1], t[2], centre),
                             edgeDistance(t[2], t[0], centre) };
        // The test is against the infinite line through the edge, so pixels beyond its ends may be
        // left out too. With several triangles, the edge they share also leaves pixels undecided.
        for (float distance : d)
            if (std::abs(distance) < 0.01f)
                return std::nullopt;
        // Equal signs on all three edges mean inside, and accepting both signs makes the winding
        // irrelevant.
        inside |= (d[0] > 0 && d[1] > 0 && d[2] > 0) || (d[0] < 0 && d[1] < 0 && d[2] < 0);
    }
    return inside;
}

class OtherBuiltinShaderDrawingTest : public BuiltinShaderDrawingTest
{
protected:
    // Compares against the colour a pixel should have, skipping the pixels where that is not foreseeable
    // (expected returns nothing) but requiring most pixels to be compared.
    template<typename Expected>
    static void expectPixels(const std::vector<Rgba8> &image, Expected expected, int tolerance)
    {
        // Starts as a copy of the drawn image, so a skipped pixel is compared with itself and
        // cannot fail.
        std::vector<Rgba8> reference = image;
        size_t skipped = 0;
        for (uint32_t y = 0; y < Size; ++y) {
            for (uint32_t x = 0; x < Size; ++x) {
                const std::optional<Rgba8> value = expected(x, y);
                if (value)
                    reference[y * Size + x] = *value;
                else
                    ++skipped;
            }
        }
        // Fewer than 128 of the 1024 pixels may be skipped, or the comparison would say too
        // little.
        EXPECT_LT(skipped, Size * Size / 8);
        expectImagesNear(image, reference, Size, tolerance);
    }

    // The triangles' pixels in one colour, the rest cleared.
    static void expectCoverage(const std::vector<Rgba8> &image, const std::vector<Triangle> &triangles, Rgba8 color)
    {
        // Counts the pixels expected inside, not those drawn. The check at the end catches
        // triangles that miss the target, for which a merely cleared image would pass.
        size_t covered = 0;
        expectPixels(image, [&](uint32_t x, uint32_t y) -> std::optional<Rgba8> {
            const std::optional<bool> inside = covers(triangles, x, y);
            if (!inside)
                return std::nullopt;
            covered += *inside;
            return *inside ? color : ClearColor;
        }, 1); // the float-to-unorm rounding of the colour may differ by one
        EXPECT_GT(covered, 20u);
    }

    void TearDown() override
    {
        // Left to the member's own destructor, the buffers would be released after the base
        // class's teardown has run. Clearing them here puts them before it.
        m_buffers.clear();
        BuiltinShaderDrawingTest::TearDown();
    }

    template<typename T>
    Handle<Buffer_t> uniform(const T &value)
    {
        // The Buffer is kept in m_buffers so that it outlives this call and the draw, while the
        // caller gets its handle. The value is uploaded as it lies in memory, so T must have the
        // layout of the shader's block.
        m_buffers.push_back(hostBuffer(BufferUsageFlagBits::UniformBufferBit, &value, sizeof(T)));
        return m_buffers.back();
    }

    Handle<Buffer_t> vertices(const void *data, uint64_t size)
    {
        m_buffers.push_back(hostBuffer(BufferUsageFlagBits::VertexBufferBit, data, size));
        return m_buffers.back();
    }

    // The entity, camera and material-style blocks at sets 0, 1 and 2.
    template<typename Material>
    std::vector<SetResource> sceneBlocks(const glm::mat4 &model, const CameraBlock &camera, const Material &material)
    {
        // The model matrix is bound as a dynamic uniform buffer covering one matrix from offset 0,
        // the other two as ordinary uniform buffers. Each sits at binding 0 of its set.
        return { { 0, { 0, DynamicUniformBufferBinding{ uniform(model), 0, sizeof(glm::mat4) } } },
                 { 1, { 0, UniformBufferBinding{ uniform(camera) } } },
                 { 2, { 0, UniformBufferBinding{ uniform(material) } } } };
    }

    // Describes tightly packed three-float attributes in one buffer: attribute i has location i
    // and offset 12 * i. The stride has to cover them all, for instance 24 for two.
    static VertexOptions positions(uint32_t stride, uint32_t attributeCount, uint32_t inputRate)
    {
        VertexOptions vertex;
        vertex.buffers = { { 0, stride, inputRate } };
        for (uint32_t i = 0; i < attributeCount; ++i)
            vertex.attributes.push_back({ i, 0, Format::R32G32B32_SFLOAT, i * 12u });
        return vertex;
    }

    // Owns the buffers of the running test until TearDown.
    std::vector<Buffer> m_buffers;
};

// With the per-instance rate, all vertices of an instance see the same attributes. That lets six
// vertices without data of their own expand one point, one segment or one join.
constexpr uint32_t PerVertex = 0, PerInstance = 1;

TEST_F(OtherBuiltinShaderDrawingTest, PointRendererDrawsASquareOfTheRequestedSizeAndADiscForShapeOne)
{
    // A perspective camera: the square keeps its size in pixels whatever the depth.
    const CameraBlock camera = cameraBlock(glm::mat4(1.0f), glm::perspectiveRH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 100.0f));
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -5.0f));
    const glm::vec3 position(0.0f);
    // 0.2 and 0.6 are exactly 51 and 153 of 255, so the comparison can do without a tolerance.
    const glm::vec4 color(0.2f, 0.6f, 1.0f, 1.0f);
    const glm::vec2 centre = pixelOf(camera, model, position);
    // The expected square is built around this centre, so the test stops here if the projection
    // does not put the point in the middle.
    ASSERT_NEAR(centre.x, 16.0f, 1e-4f);
    ASSERT_NEAR(centre.y, 16.0f, 1e-4f);

    for (int32_t shape : { 0, 1 }) {
        SCOPED_TRACE("shape " + std::to_string(shape));
        Draw draw;
        draw.modules = { "shaders/point_renderer.vert.spv", "shaders/point_renderer.frag.spv" };
        draw.vertex = positions(12, 1, PerInstance); // six vertices of one point
        draw.vertexBuffer = vertices(&position, sizeof(position));
        draw.vertexCount = 6;
        draw.resources = sceneBlocks(model, camera, PointBlock{ color, 8.0f, shape });
        const std::vector<Rgba8> image = this->draw(draw, Size, Size);
        expectPixels(image, [&](uint32_t x, uint32_t y) -> std::optional<Rgba8> {
            const glm::vec2 offset = glm::vec2(x + 0.5f, y + 0.5f) - centre;
            // A size of 8 reaches 4 pixels to each side. Pixel centres lie at offsets of 0.5 to
            // 3.5, which gives 8 by 8 pixels and none on the border.
            bool inside = std::abs(offset.x) < 4.0f && std::abs(offset.y) < 4.0f;
            if (shape == 1)
                inside &= glm::dot(offset, offset) <= 16.0f;
            return inside ? rgba(color) : ClearColor;
        }, 0);
    }
}

TEST_F(OtherBuiltinShaderDrawingTest, LineRendererDrawsTheThicknessAndFadesTheOuterTenth)
{
    const CameraBlock camera = pixelCamera();
    // From pixel (4, 16.25) to (28, 16.25): pixel centres lie 0.25 and 0.75 off whole distances,
    // so the outermost row on one side falls in the fading tenth.
    const glm::vec3 ends[2] = { { -12.0f, 0.25f, -5.0f }, { 12.0f, 0.25f, -5.0f } };
    // A thickness of 10 puts the borders 5 pixels from the axis, and the fading starts at 4.5.
    const LineBlock line{ { 1.0f, 0.5f, 0.25f, 1.0f }, 10.0f };
    Draw draw;
    draw.modules = { "shaders/line_renderer.vert.spv", "shaders/line_renderer.frag.spv" };
    draw.vertex = positions(24, 2, PerInstance);
    draw.vertexBuffer = vertices(ends, sizeof(ends));
    draw.vertexCount = 6;
    draw.resources = sceneBlocks(glm::mat4(1.0f), camera, line);
    const std::vector<Rgba8> image = this->draw(draw, Size, Size);

    const float half = line.thickness * 0.5f;
    size_t faded = 0;
    expectPixels(image, [&](uint32_t x, uint32_t y) -> std::optional<Rgba8> {
        const float px = x + 0.5f;
        const float d = std::abs(y + 0.5f - 16.25f);
        // The ends are cut square at the two end points, without caps, so columns 4 to 27 are
        // filled.
        if (px < 4.0f || px > 28.0f || d > half)
            return ClearColor;
        // Smoothstep over the outer tenth. The centre of row 11 is 4.75 away, so t = 0.25 / 0.5 =
        // 0.5 and the fade is 0.5. Row 20 is 4.25 away and stays opaque, and row 21 is outside at
        // 5.25.
        const float t = std::clamp((std::min(half, d) - 0.9f * half) / (0.1f * half), 0.0f, 1.0f);
        const float fade = t * t * (3.0f - 2.0f * t);
        faded += fade > 0.0f;
        // The fade lowers alpha alone. Colour and alpha are expected as the shader writes them,
        // not mixed with the clear colour.
        return rgba(glm::vec4(glm::vec3(line.color), line.color.a * (1.0f - fade)));
    }, 1);
    EXPECT_GT(faded, 0u);
}

TEST_F(OtherBuiltinShaderDrawingTest, WireframeColoursNearTheEdgesAndDiscardsTheInterior)
{
    const CameraBlock camera = pixelCamera();
    const Triangle pixels = { glm::vec2(4.0f, 4.0f), glm::vec2(28.0f, 6.0f), glm::vec2(10.0f, 28.0f) };
    // The triangle is chosen in pixels; subtracting half the target's size gives the world
    // positions that pixelCamera maps back onto them.
    glm::vec3 corners[3];
    for (int i = 0; i < 3; ++i)
        corners[i] = glm::vec3(pixels[i] - glm::vec2(Size * 0.5f), -5.0f);
    const LineBlock line{ { 0.0f, 1.0f, 0.5f, 1.0f }, 2.0f };
    Draw draw;
    draw.modules = { "shaders/wireframe_renderer.vert.spv", "shaders/wireframe_renderer.geom.spv",
                     "shaders/wireframe_renderer.frag.spv" };
    draw.vertex = positions(12, 1, PerVertex);
    draw.vertexBuffer = vertices(corners, sizeof(corners));
    draw.vertexCount = 3;
    draw.resources = sceneBlocks(glm::mat4(1.0f), camera, line);
    const std::vector<Rgba8> image = this->draw(draw, Size, Size);

    size_t edgePixels = 0;
    size_t discardedInside = 0;
    expectPixels(image, [&](uint32_t x, uint32_t y) -> std::optional<Rgba8> {
        const std::optional<bool> inside = covers({ pixels }, x, y);
        if (!inside)
            return std::nullopt;
        if (!*inside)
            return ClearColor;
        const glm::vec2 centre(x + 0.5f, y + 0.5f);
        // The nearest edge decides. The sign is dropped because it depends on the winding alone
        // once the pixel is known to be inside.
        const float d = std::min({ std::abs(edgeDistance(pixels[0], pixels[1], centre)),
                                   std::abs(edgeDistance(pixels[1], pixels[2], centre)),
                                   std::abs(edgeDistance(pixels[2], pixels[0], centre)) });
        // With a thickness of 2, everything deeper than 3 pixels is discarded and keeps the clear
        // colour.
        if (d > line.thickness + 1.0f) {
            ++discardedInside;
            return ClearColor;
        }
        ++edgePixels;
        // Full colour up to a distance of 1, then a bell-shaped falloff: at 2 the factor is 2^-2 =
        // 0.25, and at 3 it is 2^-8, practically nothing. The cut at 3 therefore leaves no visible
        // step.
        const float mixVal = d < line.thickness - 1.0f
                ? 1.0f
                : std::exp2(-2.0f * (d - (line.thickness - 1.0f)) * (d - (line.thickness - 1.0f)));
        return rgba(line.color * mixVal);
    }, 3);
    // Both zones must be well populated, or the test would not show the difference between
    // colouring and discarding.
    EXPECT_GT(edgePixels, 40u);
    EXPECT_GT(discardedInside, 40u);
}

TEST_F(OtherBuiltinShaderDrawingTest, QuickOverlayShowsItsTextureOverTheViewportTheRightWayUp)
{
    constexpr uint32_t TextureSize = 8;
    // Red grows with x and green falls with y, so no two texels are equal and a mirrored, turned
    // or transposed image is noticed. All values fit a byte: red ends at 220 and green at 65.
    std::vector<Rgba8> texels;
    for (uint32_t y = 0; y < TextureSize; ++y)
        for (uint32_t x = 0; x < TextureSize; ++x)
            texels.push_back({ static_cast<uint8_t>(10 + x * 30), static_cast<uint8_t>(240 - y * 25),
                               static_cast<uint8_t>((x * 7 + y * 13) % 256), static_cast<uint8_t>(100 + x + y) });
    Texture texture = uploadTexture(TextureSize, TextureSize, 1, texels);
    TextureView view = texture.createView({});
    // Nearest sampling returns texels unmixed, which is what allows an exact comparison.
    Sampler sampler = nearestSampler();

    Draw draw;
    draw.modules = { "shaders/quick_overlay.vert.spv", "shaders/quick_overlay.frag.spv" };
    draw.resources = { { 0, { 0, TextureViewSamplerBinding{ view, sampler } } } };
    // No vertex buffer is set: the six vertices must come from the vertex shader itself.
    draw.vertexCount = 6;
    // Four pixels per texel: texel (0, 0) covers the top-left four by four pixels.
    expectPixels(this->draw(draw, Size, Size), [&](uint32_t x, uint32_t y) -> std::optional<Rgba8> {
        // Pixel (5, 9) falls into texel (1, 2), which is entry 2 * 8 + 1 = 17.
        return texels[(y / 4) * TextureSize + x / 4];
    }, 0);
}

TEST_F(OtherBuiltinShaderDrawingTest, DebugDrawerAndManipulatorsRasteriseUnderTheirMatrices)
{
    // The camera looks from (3, -2) so that the view matrix moves the geometry too.
    const CameraBlock camera = pixelCamera(glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 2.0f, 0.0f)));
    // The scale acts before the translation. Corner (6, -4, 0) becomes (12, -6, 0), then (13, -4,
    // -5); the view moves it to (10, -2, -5), which is pixel (26, 14). Matrices multiplied in the
    // wrong order would land elsewhere.
    const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, -5.0f)), glm::vec3(2.0f, 1.5f, 1.0f));
    const glm::vec3 corners[3] = { { -6.0f, -8.0f, 0.0f }, { 6.0f, -4.0f, 0.0f }, { -2.0f, 7.0f, 0.0f } };
    const Triangle expectedTriangle = { pixelOf(camera, model, corners[0]), pixelOf(camera, model, corners[1]),
                                        pixelOf(camera, model, corners[2]) };

    {
        SCOPED_TRACE("debug drawer");
        const glm::vec3 color(0.8f, 0.4f, 0.2f);
        // Position and colour alternate, 24 bytes per vertex. All three vertices have the same
        // colour, so interpolation leaves it constant over the triangle.
        const glm::vec3 positionsAndColors[6] = { corners[0], color, corners[1], color, corners[2], color };
        Draw draw;
        draw.modules = { "shaders/debug_drawer.vert.spv", "shaders/debug_drawer.frag.spv" };
        draw.vertex = positions(24, 2, PerVertex);
        draw.vertexBuffer = vertices(positionsAndColors, sizeof(positionsAndColors));
        draw.vertexCount = 3;
        // Just the model and camera blocks are bound, since the colour arrives with the vertices.
        draw.resources = { { 0, { 0, DynamicUniformBufferBinding{ uniform(model), 0, sizeof(glm::mat4) } } },
                           { 1, { 0, UniformBufferBinding{ uniform(camera) } } } };
        expectCoverage(this->draw(draw, Size, Size), { expectedTriangle }, rgba(glm::vec4(color, 1.0f)));
    }
    {
        SCOPED_TRACE("manipulators");
        // The material block is this colour alone. Its alpha of 0.6 is expected in the image
        // unchanged, without blending.
        const glm::vec4 color(0.1f, 0.9f, 0.3f, 0.6f);
        Draw draw;
        draw.modules = { "shaders/manipulators.vert.spv", "shaders/manipulators.frag.spv" };
        draw.vertex = positions(12, 1, PerVertex);
        draw.vertexBuffer = vertices(corners, sizeof(corners));
        draw.vertexCount = 3;
        draw.resources = sceneBlocks(model, camera, color);
        expectCoverage(this->draw(draw, Size, Size), { expectedTriangle }, rgba(color));
    }
}

TEST_F(OtherBuiltinShaderDrawingTest, MiterJoinCoversTheJoinItsFormulaPlaces)
{
    const CameraBlock camera = pixelCamera();
    // In pixels the points are (6, 8), (16, 22) and (26, 8), a bend whose outer side faces down
    // the image.
    const glm::vec3 points[3] = { { -10.0f, -8.0f, -5.0f }, { 0.0f, 6.0f, -5.0f }, { 10.0f, -8.0f, -5.0f } };
    const LineBlock line{ { 0.9f, 0.1f, 0.6f, 1.0f }, 8.0f };

    // The join's six vertices as the module computes them.
    const glm::vec2 s0 = pixelOf(camera, glm::mat4(1.0f), points[0]);
    const glm::vec2 s1 = pixelOf(camera, glm::mat4(1.0f), points[1]);
    const glm::vec2 s2 = pixelOf(camera, glm::mat4(1.0f), points[2]);
    // The tangent is the mean direction of the two segments, here (1, 0), and the miter is
    // perpendicular to it, here (0, 1). A line that turns straight back would have no tangent, as
    // the sum would be zero.
    const glm::vec2 tangent = glm::normalize(glm::normalize(s2 - s1) + glm::normalize(s1 - s0));
    const glm::vec2 miter(-tangent.y, tangent.x);
    const glm::vec2 ab = s1 - s0;
    const glm::vec2 cb = s1 - s2;
    const glm::vec2 abNormal = glm::normalize(glm::vec2(-ab.y, ab.x));
    const glm::vec2 cbNormal = -glm::normalize(glm::vec2(-cb.y, cb.x));
    // The sum of ab and cb points out of the bend, so sigma tells which side of the miter is the
    // outer one. Here the sum is (0, 28) and sigma is 1.
    const float sigma = glm::sign(glm::dot(ab + cb, miter));
    const glm::vec2 p0 = (sigma < 0 ? abNormal : cbNormal) * 0.5f * line.thickness * sigma;
    // The tip lies further out the sharper the bend. Here the dot product is about 0.58, so the
    // tip is 4 / 0.58, about 6.9 pixels, below the middle point. The lower clamp of 0.25 limits it
    // to four times half the thickness.
    const glm::vec2 p1 = miter * 0.5f * sigma * line.thickness / std::clamp(glm::dot(miter, abNormal), 0.25f, 1.0f);
    const glm::vec2 p2 = (sigma < 0 ? cbNormal : abNormal) * 0.5f * line.thickness * sigma;
    // Two triangles sharing the line from the middle point to the tip. The segments themselves are
    // not part of this draw, so their area must stay clear.
    const std::vector<Triangle> join = { { s1, s1 + p0, s1 + p1 }, { s1, s1 + p1, s1 + p2 } };

    Draw draw;
    draw.modules = { "shaders/line_renderer_miter.vert.spv", "shaders/line_renderer_miter.frag.spv" };
    // All three points are attributes of a single instance, 36 bytes in total, so each of the six
    // vertices can compute the whole join.
    draw.vertex = positions(36, 3, PerInstance);
    draw.vertexBuffer = vertices(points, sizeof(points));
    draw.vertexCount = 6;
    draw.resources = sceneBlocks(glm::mat4(1.0f), camera, line);
    expectCoverage(this->draw(draw, Size, Size), join, rgba(line.color));
}

TEST_F(OtherBuiltinShaderDrawingTest, MiterLineGeometryDrawsTheMiddleSegmentWithFadingEdges)
{
    const CameraBlock camera = pixelCamera();
    // A line strip with adjacency: the segment from pixel (8, 16.25) to (24, 16.25) is drawn, its
    // ends bent towards (2, 10.25) and (30, 10.25).
    const glm::vec2 strip[4] = { { 2.0f, 10.25f }, { 8.0f, 16.25f }, { 24.0f, 16.25f }, { 30.0f, 10.25f } };
    glm::vec3 points[4];
    for (int i = 0; i < 4; ++i)
        points[i] = glm::vec3(strip[i] - glm::vec2(Size * 0.5f), -5.0f);
    const LineBlock line{ { 0.3f, 0.7f, 1.0f, 1.0f }, 10.0f };
    const float h = line.thickness * 0.5f;

    const auto perpendicular = [](glm::vec2 d) { return glm::vec2(-d.y, d.x); };
    // The perpendiculars are added before normalising, so the longer segment weighs more: (-6, 6)
    // + (0, 16) = (-6, 22), or about (-0.26, 0.96). The result has length 1 and is not stretched
    // at the bend, unlike the tip of the miter join.
    const glm::vec2 e1 = glm::normalize(perpendicular(strip[1] - strip[0]) + perpendicular(strip[2] - strip[1]));
    const glm::vec2 e2 = glm::normalize(perpendicular(strip[2] - strip[1]) + perpendicular(strip[3] - strip[2]));
    const glm::vec2 v[4] = { strip[1] - e1 * h, strip[1] + e1 * h, strip[2] - e2 * h, strip[2] + e2 * h };
    // Split like a triangle strip along the diagonal from v[1] to v[2]. Pixels whose centre lies
    // almost on that diagonal count as undecided.
    const std::vector<Triangle> quad = { { v[0], v[1], v[2] }, { v[2], v[1], v[3] } };

    Draw draw;
    draw.modules = { "shaders/miter_line_renderer.vert.spv", "shaders/miter_line_renderer.geom.spv",
                     "shaders/miter_line_renderer.frag.spv" };
    draw.vertex = positions(12, 1, PerVertex);
    // The cast relies on PrimitiveTopology using Vulkan's numeric values.
    draw.topology = static_cast<PrimitiveTopology>(VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY);
    draw.vertexBuffer = vertices(points, sizeof(points));
    // Four vertices form one primitive with adjacency: the middle two are the segment, and the
    // outer two just tell the geometry shader how the ends bend.
    draw.vertexCount = 4;
    draw.resources = sceneBlocks(glm::mat4(1.0f), camera, line);
    const std::vector<Rgba8> image = this->draw(draw, Size, Size);

    size_t covered = 0;
    expectPixels(image, [&](uint32_t x, uint32_t y) -> std::optional<Rgba8> {
        const std::optional<bool> inside = covers(quad, x, y);
        if (!inside)
            return std::nullopt;
        if (!*inside)
            return ClearColor;
        ++covered;
        // lineCenter is the fragment projected onto the segment's line, so d is the distance to it.
        const float d = std::abs(y + 0.5f - 16.25f);
        // The same fade as in the line renderer test, again hitting row 11 at a distance of 4.75.
        // The quad's lower corners reach about 21.07, so row 21 with its centre at 21.5 stays
        // clear.
        const float t = std::clamp((std::min(h, d) - 0.9f * h) / (0.1f * h), 0.0f, 1.0f);
        const float fade = t * t * (3.0f - 2.0f * t);
        return rgba(glm::vec4(glm::vec3(line.color), line.color.a * (1.0f - fade)));
    }, 1);
    // Makes sure that the quad was computed inside the target and that enough of its pixels were
    // decided.
    EXPECT_GT(covered, 100u);
}

} // namespace
} // namespace OkrelTest
