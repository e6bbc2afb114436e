/*
 * Checks how a MeshRenderer finds the position attribute of its mesh through the vertex shader's
 * inputs, reads the positions on the CPU and turns them into an extent and bounding volumes. Many
 * tests build a Scene, in which program, material, mesh and renderer are linked by pointer, change
 * one input and compare triangleParsingInfo or geometryExtent with exact values. The parsing
 * result is cached behind triangleParsingInfoDirty, so the signal tests first query it to clear
 * the flag and then watch a change set it again. Where warnings matter, a LogCapture is declared
 * before the scene so that it also hears what setting the scene up logs.
 */
#include <Brisel/core/entity.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>

#include "log_capture.h"
#include "shader_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace Brisel;
using Info = MeshRenderer::TriangleParsingInfo;

namespace {

using OkrelTest::loadWords;

// Replaces a string literal of the module by another one taking the same number of words.
std::vector<uint32_t> replaceString(std::vector<uint32_t> words, const std::string &from, const std::string &to)
{
    // A SPIR-V string of n characters takes n / 4 + 1 words, counting its terminator.
    // "vertexPosition" (14) and "in.var.POSITION" (15) both take 4, so the instruction's word
    // count stays right after the swap.
    EXPECT_EQ(from.size() / 4, to.size() / 4);
    auto *bytes = reinterpret_cast<char *>(words.data());
    const std::string_view all(bytes, words.size() * 4);
    // The terminator is part of the search, so a longer name that merely starts with the text does
    // not match. A longer name ending in it would match, and the first hit is the one replaced.
    const size_t at = all.find(std::string_view(from.c_str(), from.size() + 1));
    EXPECT_NE(at, std::string_view::npos) << from;
    // EXPECT_NE records the failure but does not stop the function, so the writes need their own
    // guard against npos.
    if (at != std::string_view::npos) {
        // Clearing every word of the old literal first leaves the new one terminated and zero
        // padded. Going from 14 to 15 characters, 16 bytes are zeroed and 15 written, which keeps
        // one terminator.
        std::memset(bytes + at, 0, (from.size() / 4 + 1) * 4);
        std::memcpy(bytes + at, to.data(), to.size());
    }
    return words;
}

template<typename T>
std::vector<uint8_t> bytesOf(const std::vector<T> &values)
{
    // Copies the values' memory as it is, in the host's byte order, so T has to be trivially
    // copyable.
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Describes one buffer layout at binding 0 and one attribute at location 0 that reads from it.
// Tests needing a broken format start here and alter a single field.
VelGpu::VertexOptions positionFormat(VelGpu::Format format, uint32_t stride, uint64_t offset = 0)
{
    VelGpu::VertexOptions options;
    options.buffers = { { 0, stride, 0 } };
    options.attributes = { { 0, 0, format, offset } };
    return options;
}

// A mesh renderer whose program's position input is vertexPosition at location 0 and whose mesh
// holds the four float positions (0,0,0), (1,2,3), (-1,5,0), (9,9,9).
struct Scene {
    // The objects hold each other's addresses, so a Scene has to stay where it was constructed.
    // The 12 floats make 48 bytes, which at a stride of 12 are four vertices.
    Scene()
    {
        program.vertexShaderSource.set(loadWords("position.vert.spv"));
        material.shaderProgram.set(&program);
        mesh.createVertexBuffers({ bytesOf(std::vector<float>{ 0, 0, 0, 1, 2, 3, -1, 5, 0, 9, 9, 9 }) });
        mesh.vertexFormat.set(positionFormat(VelGpu::Format::R32G32B32_SFLOAT, 12));
        renderer.mesh.set(&mesh);
        renderer.material.set(&material);
    }

    // The renderer is declared last and therefore destroyed first, while the mesh, material and
    // program it points to are still alive.
    SpirVSourceShaderProgram program;
    Material material;
    Mesh mesh;
    MeshRenderer renderer;
};

// Compares exactly, without tolerance, because the test positions are numbers a float holds
// exactly. The components are streamed so that a failure shows them.
void expectBox(const MathUtils::AABB &box, glm::vec3 min, glm::vec3 max)
{
    EXPECT_EQ(box.min, min) << box.min.x << " " << box.min.y << " " << box.min.z;
    EXPECT_EQ(box.max, max) << box.max.x << " " << box.max.y << " " << box.max.z;
}

} // namespace

TEST(MeshRenderer, Defaults)
{
    MeshRenderer renderer;
    EXPECT_EQ(renderer.mesh.get(), nullptr);
    EXPECT_EQ(renderer.material.get(), nullptr);
    EXPECT_TRUE(renderer.renderStates.get() == RenderStateSet());
    EXPECT_TRUE(renderer.geometryParsingEnabled.get());
    EXPECT_TRUE(renderer.drawCommands.get().empty());
    EXPECT_FALSE(renderer.triangleParsingInfoDirty);
    // A binding index of -1 marks that there is no position data to read. The remaining fields
    // have fixed defaults too, so the whole struct can be compared.
    EXPECT_EQ(renderer.triangleParsingInfo(), (Info{ VelGpu::Format(106), -1, 0, 0, false }));
    // These pin the command layouts at compile time: a changed size, or a moved buffer member,
    // stops the build here instead of failing at run time.
    static_assert(sizeof(MeshRenderer::DrawCommand) == 36);
    static_assert(sizeof(MeshRenderer::IndirectDrawCommand) == 48);
    static_assert(offsetof(MeshRenderer::IndirectDrawCommand, buffer) == 8);
}

TEST(MeshRenderer, FindsThePositionsByNameOrSemantic)
{
    const std::vector<uint32_t> glsl = loadWords("position.vert.spv");
    const std::vector<uint32_t> hlsl = loadWords("semantic.hlsl.spv");
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        bool found;
    };
    // The cases with the GLSL module contain no semantic, so the name decides and either spelling
    // is accepted. The last case shows which one wins when both are present: the input is renamed
    // to vertexPosition but its semantic is no longer POSITION, and it is not found.
    const Case cases[] = {
        { "named vertexPosition", glsl, true },
        { "named in.var.POSITION", replaceString(glsl, "vertexPosition", "in.var.POSITION"), true },
        { "named otherwise", replaceString(glsl, "vertexPosition", "vertexPositio2"), false },
        { "semantic POSITION, any name", hlsl, true },
        { "vertexPosition with another semantic",
          replaceString(replaceString(hlsl, "input.texCoord", "vertexPosition"), "POSITION", "NORMALXX"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OkrelTest::LogCapture log;
        Scene scene;
        // A stride of 32 differs from the scene's own 12, so finding it in the result proves that
        // the info was taken from the format set here.
        scene.mesh.vertexFormat.set(positionFormat(VelGpu::Format::R32G32B32_SFLOAT, 32));
        scene.program.vertexShaderSource.set(c.words);
        const Info info = scene.renderer.triangleParsingInfo();
        if (c.found) {
            EXPECT_EQ(info, (Info{ VelGpu::Format(106), 0, 0, 32, false }));
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_EQ(info.bindingIndex, -1);
            // Counts exactly one warning, so both a silent failure and a repeated message fail the
            // test.
            EXPECT_EQ(log.count("warning: Unable to find vertexPosition attribute to compute mesh local BV"), 1) << log.text();
        }
    }
}

TEST(MeshRenderer, RefusesVertexFormatsItCannotRead)
{
    struct Case {
        const char *what;
        VelGpu::VertexOptions format;
        size_t vertexBuffers;
        const char *warning;
    };
    VelGpu::VertexOptions noLocation = positionFormat(VelGpu::Format::R32G32B32_SFLOAT, 12);
    noLocation.attributes[0].location = 3;
    // The format has one layout, so binding index 1 points past the list of layouts. The next
    // variant keeps the attribute intact and instead gives the layout a binding for which the
    // mesh, with its single vertex buffer, has no data.
    VelGpu::VertexOptions attributeBindingPastLayouts = positionFormat(VelGpu::Format::R32G32B32_SFLOAT, 12);
    attributeBindingPastLayouts.attributes[0].binding = 1;
    VelGpu::VertexOptions layoutBindingPastBuffers = positionFormat(VelGpu::Format::R32G32B32_SFLOAT, 12);
    layoutBindingPastBuffers.buffers[0].binding = 1;
    // Each case breaks a different step on the way from shader input to bytes: location to
    // attribute, attribute to layout, the component format, and layout to vertex buffer. The
    // warning text tells which step refused.
    const Case cases[] = {
        { "no attribute at the location", noLocation, 1,
          "Unable to find vertexPosition attribute in vertexFormat for location 0. Unable to compute mesh local BV" },
        { "attribute binding past the layouts", attributeBindingPastLayouts, 1,
          "Unable to find binding for vertexPosition attribute in vertexFormat for binding idx 1. Unable to compute mesh local BV" },
        { "two floats", positionFormat(VelGpu::Format::R32G32_SFLOAT, 8), 1,
          "VertexPosition attribute has unexpected Format type 103. Unable to compute mesh local BV" },
        { "layout binding past the buffers", layoutBindingPastBuffers, 1,
          "Unable to find vertex data for vertexPosition attribute with binding 1. Unable to compute mesh local BV" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OkrelTest::LogCapture log;
        Scene scene;
        scene.mesh.vertexFormat.set(c.format);
        EXPECT_EQ(scene.renderer.triangleParsingInfo().bindingIndex, -1);
        // The refusal is cached: one warning per change, not per call.
        scene.renderer.triangleParsingInfo();
        // A refusal gives the zero box, unlike a draw without vertices, which gives the inverted
        // one. This call comes before the count, so it must not add a second warning either.
        expectBox(scene.renderer.geometryExtent(), glm::vec3(0.0f), glm::vec3(0.0f));
        EXPECT_EQ(log.count(std::string("warning: ") + c.warning), 1) << log.text();
    }
}

TEST(MeshRenderer, NothingToParseIsNoError)
{
    OkrelTest::LogCapture log;
    // This renderer has neither mesh nor material; switching its parsing off must leave the log
    // empty.
    MeshRenderer renderer;
    renderer.geometryParsingEnabled.set(false);
    Scene scene;
    scene.renderer.geometryParsingEnabled.set(false);
    // Toggling geometryParsingEnabled does not mark the parsing info dirty. A change of the draw
    // commands follows each toggle, so that the next query works from the current settings.
    scene.renderer.drawCommands.set({ MeshRenderer::DrawCommand{ 1 } }); // any handled change
    EXPECT_EQ(scene.renderer.triangleParsingInfo().bindingIndex, -1);
    expectBox(scene.renderer.geometryExtent(), glm::vec3(0.0f), glm::vec3(0.0f));

    // With parsing enabled again but no program set on the material, there are no shader inputs to
    // search. That counts as nothing to do, not as a failure, so the log stays empty.
    Material noProgram;
    scene.renderer.material.set(&noProgram);
    scene.renderer.geometryParsingEnabled.set(true);
    scene.renderer.drawCommands.set({});
    EXPECT_EQ(scene.renderer.triangleParsingInfo().bindingIndex, -1);
    EXPECT_EQ(log.text(), "");
}

TEST(MeshRenderer, ExtentCoversTheDrawnVerticesOnly)
{
    Scene scene;
    // Vertex 3 at (9,9,9) is not indexed and would raise the maximum to 9 if it were included.
    // Without draw commands the whole index buffer counts as drawn.
    scene.mesh.createIndexBuffer({ 0, 1, 2 });
    EXPECT_TRUE(scene.renderer.triangleParsingInfo().indexed);
    expectBox(scene.renderer.geometryExtent(), glm::vec3(-1, 0, 0), glm::vec3(1, 5, 3));

    Scene direct;
    // Two vertices starting at vertex 1 are (1,2,3) and (-1,5,0). Their box has a minimum y of 2,
    // which shows that vertex 0 was left out.
    direct.renderer.drawCommands.set({ MeshRenderer::DrawCommand{ 2, 1, 1 } });
    expectBox(direct.renderer.geometryExtent(), glm::vec3(-1, 2, 0), glm::vec3(1, 5, 3));

    // Without commands and indices: every vertex.
    Scene whole;
    expectBox(whole.renderer.geometryExtent(), glm::vec3(-1, 0, 0), glm::vec3(9, 9, 9));

    // Indices shifted by the command's vertex offset.
    Scene shifted;
    shifted.mesh.createIndexBuffer({ 0, 1, 2 });
    // One index is read from position 2 of the index buffer. Its value 2 plus the vertex offset 1
    // selects vertex 3, so the box shrinks to the point (9,9,9).
    shifted.renderer.drawCommands.set({ MeshRenderer::DrawCommand{ 1, 1, 2, 1 } });
    expectBox(shifted.renderer.geometryExtent(), glm::vec3(9, 9, 9), glm::vec3(9, 9, 9));

    // No vertex drawn at all: the inverted box.
    Scene none;
    none.renderer.drawCommands.set({ MeshRenderer::DrawCommand{ 0 } });
    // The search starts with the minimum at the largest float and the maximum at the lowest, and
    // nothing narrows them. Callers can recognise this by min being greater than max.
    const MathUtils::AABB inverted = none.renderer.geometryExtent();
    EXPECT_EQ(inverted.min.x, 3.4028235e38f);
    EXPECT_EQ(inverted.max.x, -3.4028235e38f);
    // No extent: empty bounds, not an infinite sphere around the origin.
    const auto [sphere, box] = none.renderer.localBoundingVolumes();
    EXPECT_TRUE(box.isEmpty());
    EXPECT_TRUE(sphere.isEmpty());
    EXPECT_TRUE(none.renderer.localBoundingSphere().isEmpty());
}

TEST(MeshRenderer, ReadsEveryPositionFormatByValueAtItsOffsetAndStride)
{
    struct Case {
        uint32_t format;
        std::vector<uint8_t> vertex; // 2 bytes of something else, then the position
        glm::vec3 expected;
    };
    // Puts two filler bytes before the three components, so the position starts at offset 2 and
    // reading from offset 0 gives wrong numbers. The component type comes from x, and y and z must
    // have the same one.
    const auto vertexOf = [](auto x, auto y, auto z) {
        std::vector<uint8_t> bytes(2, 0xEE);
        using C = decltype(x);
        const C values[3] = { x, y, z };
        bytes.resize(2 + sizeof(values));
        std::memcpy(bytes.data() + 2, values, sizeof(values));
        return bytes;
    };
    // Values are converted, not normalised: the byte 200 becomes 200.0. Most first components also
    // expose a wrong signedness, since 200 read as a signed byte would be -56 and 60000 read as a
    // signed 16-bit number would be -5536.
    const Case cases[] = {
        { 27, vertexOf(uint8_t(200), uint8_t(1), uint8_t(2)), glm::vec3(200, 1, 2) },
        { 28, vertexOf(int8_t(-100), int8_t(1), int8_t(2)), glm::vec3(-100, 1, 2) },
        { 88, vertexOf(uint16_t(60000), uint16_t(1), uint16_t(2)), glm::vec3(60000, 1, 2) },
        { 89, vertexOf(int16_t(-30000), int16_t(1), int16_t(2)), glm::vec3(-30000, 1, 2) },
        { 104, vertexOf(uint32_t(4000000), uint32_t(1), uint32_t(2)), glm::vec3(4000000, 1, 2) },
        { 105, vertexOf(int32_t(-4000000), int32_t(1), int32_t(2)), glm::vec3(-4000000, 1, 2) },
        { 106, vertexOf(0.25f, -1.5f, 2.0f), glm::vec3(0.25f, -1.5f, 2.0f) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Scene scene;
        // Two more filler bytes follow the position, so the stride is neither the position's size
        // nor always a multiple of four: the byte formats give 2 + 3 + 2 = 7.
        const auto stride = static_cast<uint32_t>(c.vertex.size() + 2);
        std::vector<uint8_t> data = c.vertex;
        data.resize(stride, 0xEE);
        // Replaces the scene's 48 bytes by a single vertex. The expected box is one point, so the
        // vertex count has to follow from these bytes and the new stride.
        scene.mesh.vertexBuffers.get()[0]->data.set(data);
        scene.mesh.vertexFormat.set(positionFormat(VelGpu::Format(c.format), stride, 2));
        expectBox(scene.renderer.geometryExtent(), c.expected, c.expected);
    }
}

TEST(MeshRenderer, ExplicitExtentWins)
{
    Scene scene;
    // One nonzero corner is enough to make the extent explicit. The minimum stays at zero, whereas
    // the mesh's own box would run from (-1,0,0) to (9,9,9).
    scene.renderer.extentMax.set(glm::vec3(1.0f));
    expectBox(scene.renderer.geometryExtent(), glm::vec3(0.0f), glm::vec3(1.0f));
    scene.renderer.extentMax.set(glm::vec3(0.0f));
    // With the maximum back at zero, the NaN is the only thing that differs from the defaults. It
    // must count as set and be handed through, not be replaced by the mesh's box.
    scene.renderer.extentMin.set(glm::vec3(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f));
    EXPECT_TRUE(std::isnan(scene.renderer.geometryExtent().min.y));
}

TEST(MeshRenderer, BoundingVolumesFromTheExtent)
{
    MeshRenderer renderer;
    // No mesh is needed when the extent is explicit. The midpoint between 0 and 2 puts the centre
    // at x = 1, and a radius of 1 reaches both ends; a box that is flat in y and z still has
    // usable bounds.
    renderer.extentMax.set(glm::vec3(2.0f, 0.0f, 0.0f));
    const MathUtils::Sphere sphere = renderer.localBoundingSphere();
    EXPECT_EQ(sphere.center, glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(sphere.radius, 1.0f);
    const auto [volumeSphere, box] = renderer.localBoundingVolumes();
    EXPECT_EQ(volumeSphere, sphere);
    expectBox(box, glm::vec3(0.0f), glm::vec3(2.0f, 0.0f, 0.0f));
    expectBox(renderer.localBoundingBox(), glm::vec3(0.0f), glm::vec3(2.0f, 0.0f, 0.0f));
}

// Indices and draw commands come from model files: whatever they name beyond the data is skipped
// with a warning, never read.
TEST(MeshRenderer, ReadsNothingBeyondTheVertexAndIndexData)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> indices; // empty: not indexed
        std::vector<MeshRenderer::DrawCommand> commands;
        glm::vec3 min;
        glm::vec3 max;
        uint64_t skipped;
    };
    // There are four vertices. An offset of -1 turns indices 0 and 1 into -1 and 0, so one is
    // skipped. Of 4000000000 indices starting at 1, just one exists, leaving 3999999999. Ten
    // vertices from vertex 2 reach vertices 2 and 3 and leave 8. Starting at 100 nothing is read,
    // which gives the inverted box.
    const Case cases[] = {
        { "index past the vertices", { 0, 7, 1 }, {}, glm::vec3(0, 0, 0), glm::vec3(1, 2, 3), 1 },
        { "vertex offset below zero", { 0, 1 }, { { 2, 1, 0, -1 } }, glm::vec3(0, 0, 0), glm::vec3(0, 0, 0), 1 },
        { "command past the indices", { 1, 2 }, { { 4000000000u, 1, 1 } }, glm::vec3(-1, 5, 0), glm::vec3(-1, 5, 0), 3999999999u },
        { "command past the vertices", {}, { { 10, 1, 2 } }, glm::vec3(-1, 5, 0), glm::vec3(9, 9, 9), 8 },
        { "first past the vertices", {}, { { 2, 1, 100 } }, glm::vec3(3.4028235e38f), glm::vec3(-3.4028235e38f), 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OkrelTest::LogCapture log;
        Scene scene;
        if (!c.indices.empty())
            scene.mesh.createIndexBuffer(c.indices);
        scene.renderer.drawCommands.set(c.commands);
        expectBox(scene.renderer.geometryExtent(), c.min, c.max);
        // The skipped vertices are summed up in one warning per parse, even when there are
        // billions of them.
        EXPECT_EQ(log.count("warning: Skipped " + std::to_string(c.skipped) + " vertices outside"), 1) << log.text();
    }
}

TEST(MeshRenderer, CountsComeFromTheDataNotFromASizeThatDidNotShrink)
{
    OkrelTest::LogCapture log;
    Scene scene;
    scene.mesh.createIndexBuffer({ 3, 3, 3, 3 });
    Buffer *indices = scene.mesh.indexBuffer.get();
    indices->data.set(bytesOf(std::vector<uint32_t>{ 1, 2 }));
    // Confirms the premise: the data is down to 8 bytes while size still says 16. A count taken
    // from size would be four indices, two of them beyond the data.
    ASSERT_EQ(indices->size.get(), 16u);
    expectBox(scene.renderer.geometryExtent(), glm::vec3(-1, 2, 0), glm::vec3(1, 5, 3));

    Scene shrunk;
    Buffer *vertices = shrunk.mesh.vertexBuffers.get()[0];
    // One vertex of 12 bytes replaces four, and size stays at 48. The missing three are not
    // reported as skipped, because the count never included them.
    vertices->data.set(bytesOf(std::vector<float>{ 4, 4, 4 }));
    ASSERT_EQ(vertices->size.get(), 48u);
    expectBox(shrunk.renderer.geometryExtent(), glm::vec3(4), glm::vec3(4));
    EXPECT_EQ(log.text(), "");
}

TEST(MeshRenderer, AnnouncesItsOwnAndItsReferencesChanges)
{
    Scene scene;
    MeshRenderer &renderer = scene.renderer;
    int changes = 0;
    renderer.changed.connect([&](MeshRenderer *r) {
        ++changes;
        EXPECT_EQ(r, &renderer);
        // The flag must already be set when the signal is emitted, so that a listener asking for
        // the parsing info at once gets a fresh result.
        EXPECT_TRUE(r->triangleParsingInfoDirty);
    });
    const auto expectChange = [&](const char *what, auto &&change) {
        SCOPED_TRACE(what);
        // Querying clears the dirty flag; otherwise the check after the change could pass on a
        // flag left over from the previous step. At least one signal is required, not exactly one,
        // because a single change may be announced several times.
        renderer.triangleParsingInfo();
        const int before = changes;
        change();
        EXPECT_GE(changes, before + 1);
        EXPECT_TRUE(renderer.triangleParsingInfoDirty);
    };
    expectChange("draw commands", [&] { renderer.drawCommands.set({ MeshRenderer::DrawCommand{ 3 } }); });
    expectChange("indirect draw commands", [&] { renderer.indirectDrawCommands.set({ MeshRenderer::IndirectDrawCommand{} }); });
    // The change starts at a buffer and reaches the renderer through the mesh that forwards it.
    expectChange("mesh data", [&] { scene.mesh.vertexBuffers.get()[0]->size.set(1024); });
    expectChange("mesh format", [&] { scene.mesh.vertexFormat.set(positionFormat(VelGpu::Format(106), 24)); });
    expectChange("program", [&] { scene.program.vertexShaderSource.set(loadWords("semantic.hlsl.spv")); });
    // Emitted with a null sender, yet the listener expects the renderer's own address: the signal
    // is re-announced by the renderer, not passed on with its argument.
    expectChange("render state", [&] { renderer.renderStates.get().changed.emit(nullptr); });
    RenderStateSetOptions wireframe;
    wireframe.primitiveRasterizer.polygonMode = VelGpu::PolygonMode::Line;
    expectChange("render states", [&] { renderer.renderStates.set(RenderStateSet(wireframe)); });
    // Changes a state inside the set that was just assigned, so the renderer must have connected
    // to its stored copy. The cast is needed because the property hands out a const reference.
    expectChange("render state after replacement",
                 [&] { const_cast<RenderStateSet &>(renderer.renderStates.get()).depthStencilState().depthWritesEnabled.set(true); });
    Entity entity;
    expectChange("entity", [&] { renderer.setEntity(&entity); });
    // The entity is declared after the scene and so destroyed before it; the renderer lets go of
    // it first.
    renderer.setEntity(nullptr);

    // No longer followed once replaced.
    Mesh other;
    renderer.mesh.set(&other);
    Material otherMaterial;
    renderer.material.set(&otherMaterial);
    // Taken after both replacements, so that announcements caused by the replacements themselves
    // do not count.
    const int before = changes;
    scene.mesh.vertexFormat.set({});
    scene.material.shaderProgram.set(nullptr);
    EXPECT_EQ(changes, before);

    // Neither announced nor invalidating.
    renderer.triangleParsingInfo();
    renderer.extentMin.set(glm::vec3(1.0f));
    renderer.geometryParsingEnabled.set(false);
    EXPECT_EQ(changes, before);
    EXPECT_FALSE(renderer.triangleParsingInfoDirty);
}

TEST(MeshRenderer, DestructionIsAnnouncedFirstAndDisconnects)
{
    Scene scene;
    auto renderer = std::make_unique<MeshRenderer>();
    renderer->mesh.set(&scene.mesh);
    renderer->material.set(&scene.material);
    int announcements = 0;
    Mesh *meshSeen = nullptr;
    renderer->aboutToBeDestroyed.connect([&](MeshRenderer *r) {
        ++announcements;
        // Reads a property from within the handler, which requires the announcement to come before
        // the renderer's members are torn down.
        meshSeen = r->mesh.get();
    });
    renderer.reset();
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(meshSeen, &scene.mesh);
    scene.mesh.vertexFormat.set({}); // reaches the dead renderer if still connected
    // The program was reached through the material, so this covers that chain of connections as
    // the previous line covers the mesh.
    scene.program.vertexShaderSource.set({});
}
