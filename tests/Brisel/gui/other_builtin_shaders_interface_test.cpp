// The nineteen built-in modules that the framework itself does not use, as reflection and their
// own instructions see them: every stage's inputs, the shared blocks with their sets, bindings,
// types, stages and member offsets, and what the geometry and compute modules declare besides.
#include "spirv_module_facts.h"

#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/render/shader_introspection.h>

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Brisel;
using OkrelTest::moduleWords;
using OkrelTest::readSpirvModuleFacts;
using OkrelTest::SpirvModuleFacts;

namespace {

using OkrelTest::ReflectedCodes::CombinedImageSampler;
using OkrelTest::ReflectedCodes::Compute;
using OkrelTest::ReflectedCodes::DynamicUniformBuffer;
using OkrelTest::ReflectedCodes::Fragment;
using OkrelTest::ReflectedCodes::Geometry;
using OkrelTest::ReflectedCodes::StorageBuffer;
using OkrelTest::ReflectedCodes::StorageImage;
using OkrelTest::ReflectedCodes::UniformBuffer;
using OkrelTest::ReflectedCodes::Vertex;
// Marks a row without an expected block size. The bindings test skips its size check when blockEnd
// still holds this value, as it does for the storage image, the combined sampler and the
// Primitives block.
constexpr uint32_t NotChecked = ~0u;

using VelGpu::Format;

// Rows have to list inputs by ascending location, because the test sorts the reflected inputs that
// way and then compares them index by index.
struct Input {
    uint32_t location;
    Format format;
    std::string name;
};

// Serves both as the expected row and as the form reflected bindings are copied into, so that the
// two compare field by field. Rows fill it by position, so reordering the fields changes what they
// mean.
struct Binding {
    uint32_t set;
    uint32_t binding;
    uint32_t type;
    uint32_t stages;
    std::string blockType; // empty for resources that are not blocks
    // Name and byte offset of each top-level member, compared as a whole list: a missing, extra,
    // renamed or reordered member fails. The default lets rows for images and samplers stop after
    // blockType.
    std::vector<std::pair<std::string, uint32_t>> members = {};
    uint32_t blockEnd = NotChecked; // where the last member ends
};

// An empty list is a claim too: the module must then reflect no inputs, or no bindings, at all.
struct ModuleCase {
    std::string path;
    std::vector<Input> inputs;
    std::vector<Binding> bindings;
};

// Seven members at steps of 64 bytes, the size of a 4x4 float matrix: the last starts at 384 and
// ends at 448. The stage is a parameter because modules are reflected one at a time, so the same
// block is expected with just the stage of the module at hand.
Binding camera(uint32_t stages)
{
    return { 1, 0, UniformBuffer, stages, "BriselCamera",
             { { "viewMatrix", 0 }, { "inverseViewMatrix", 64 }, { "projectionMatrix", 128 },
               { "inverseProjectionMatrix", 192 }, { "viewProjectionMatrix", 256 },
               { "inverseViewProjectionMatrix", 320 }, { "viewportMatrix", 384 } },
             448 };
}

// Bound once per frame, addressed per draw by a dynamic offset.
Binding entity(uint32_t stages)
{
    // SPIR-V does not mark a uniform buffer as dynamic, so this type has to come from the
    // introspection rather than from the module's own declarations. One matrix fills bytes 0 to
    // 64.
    return { 0, 0, DynamicUniformBuffer, stages, "BriselEntity", { { "model", 0 } }, 64 };
}

// color takes bytes 0 to 16 and thickness 16 to 20. The 20 is the end of the last member, without
// any padding that a buffer's size might add.
Binding lineData(uint32_t stages)
{
    return { 2, 0, UniformBuffer, stages, "LineUBOData", { { "color", 0 }, { "thickness", 16 } }, 20 };
}

// The vertex module calls the last member shapeType and the fragment module calls it shape, hence
// the parameter. The offset must still be 20 in both, or the two stages would read different bytes
// of the same buffer.
Binding pointData(uint32_t stages, const std::string &shapeMember)
{
    return { 2, 0, UniformBuffer, stages, "PointUBOData", { { "color", 0 }, { "size", 16 }, { shapeMember, 20 } }, 24 };
}

// Uses set 2, binding 0 like the line and point blocks, but ends after the 16 bytes of color.
Binding uboData(uint32_t stages)
{
    return { 2, 0, UniformBuffer, stages, "UBOData", { { "color", 0 } }, 16 };
}

// Built on the first call and shared by later ones, so the reference stays valid. Bindings are
// written in ascending order of set, then binding. The test does not sort the reflected ones, so
// this order is also what the introspection has to deliver.
const std::vector<ModuleCase> &moduleCases()
{
    static const std::vector<ModuleCase> cases = {
        { "shaders/debug_drawer.vert.spv",
          { { 0, Format::R32G32B32_SFLOAT, "vertexPosition" }, { 1, Format::R32G32B32_SFLOAT, "vertexColor" } },
          { entity(Vertex), camera(Vertex) } },
        { "shaders/debug_drawer.frag.spv", { { 0, Format::R32G32B32_SFLOAT, "color" } }, {} },
        { "shaders/line_renderer.vert.spv",
          { { 0, Format::R32G32B32_SFLOAT, "a" }, { 1, Format::R32G32B32_SFLOAT, "b" } },
          { entity(Vertex), camera(Vertex), lineData(Vertex) } },
        { "shaders/line_renderer.frag.spv", { { 0, Format::R32G32_SFLOAT, "lineCenter" } }, { lineData(Fragment) } },
        { "shaders/line_renderer_miter.vert.spv",
          { { 0, Format::R32G32B32_SFLOAT, "a" }, { 1, Format::R32G32B32_SFLOAT, "b" }, { 2, Format::R32G32B32_SFLOAT, "c" } },
          { entity(Vertex), camera(Vertex), lineData(Vertex) } },
        { "shaders/line_renderer_miter.frag.spv", {}, { camera(Fragment), lineData(Fragment) } },
        { "shaders/miter_line_renderer.vert.spv",
          { { 0, Format::R32G32B32_SFLOAT, "vertexPosition" } },
          { entity(Vertex), camera(Vertex) } },
        { "shaders/miter_line_renderer.geom.spv", {}, { camera(Geometry), lineData(Geometry) } },
        { "shaders/miter_line_renderer.frag.spv",
          { { 0, Format::R32G32_SFLOAT, "lineCenter" } },
          { camera(Fragment), lineData(Fragment) } },
        { "shaders/point_renderer.vert.spv",
          { { 0, Format::R32G32B32_SFLOAT, "position" } },
          { entity(Vertex), camera(Vertex), pointData(Vertex, "shapeType") } },
        { "shaders/point_renderer.frag.spv",
          { { 0, Format::R32G32_SFLOAT, "centerPosScreen" }, { 1, Format::R32G32_SFLOAT, "vertexPosScreen" } },
          { pointData(Fragment, "shape") } },
        { "shaders/manipulators.vert.spv",
          { { 0, Format::R32G32B32_SFLOAT, "vertexPosition" } },
          { entity(Vertex), camera(Vertex) } },
        { "shaders/manipulators.frag.spv", {}, { uboData(Fragment) } },
        { "shaders/quick_overlay.vert.spv", {}, {} },
        { "shaders/quick_overlay.frag.spv",
          { { 0, Format::R32G32_SFLOAT, "texCoord" } },
          { { 0, 0, CombinedImageSampler, Fragment, "" } } },
        { "shaders/wireframe_renderer.vert.spv",
          { { 0, Format::R32G32B32_SFLOAT, "vertexPosition" } },
          { entity(Vertex), camera(Vertex) } },
        { "shaders/wireframe_renderer.geom.spv", {}, { camera(Geometry), lineData(Geometry) } },
        { "shaders/wireframe_renderer.frag.spv",
          { { 0, Format::R32G32B32A32_SFLOAT, "edgeA" },
            { 1, Format::R32G32B32A32_SFLOAT, "edgeB" },
            { 2, Format::R32_SINT, "configuration" } },
          { camera(Fragment), lineData(Fragment) } },
        { "shaders/brush/brush.comp.spv",
          {},
          { { 0, 0, StorageImage, Compute, "" },
            { 0, 1, StorageBuffer, Compute, "Primitives", { { "primitives", 0 } } } } },
    };
    return cases;
}

} // namespace

// Reflects each module by itself, flattens the resource sets into one list and compares it with
// the row. A failed ASSERT ends the whole test, leaving the modules after it unchecked, while a
// failed EXPECT lets the loop go on.
TEST(OtherBuiltinShaderModules, EveryStageDeclaresItsInputsAndSharedBlocksAsSpecified)
{
    // Guards against a row being dropped, which the loop below could not notice. Of the 27 modules
    // in the tree, the null and overlay pairs and the four stereo modules have no row here: 27 - 8
    // = 19.
    ASSERT_EQ(moduleCases().size(), 19u);
    for (const ModuleCase &expected : moduleCases()) {
        SCOPED_TRACE(expected.path);
        // Declared inside the loop so that sets and inputs of one module cannot mix with those of
        // the next.
        Render::IntrospectionOutput output;
        std::vector<ShaderAttribute> inputs;
        Render::introspectShaderModule(moduleWords(expected.path), output, spdlog::default_logger(), {}, &inputs);

        // Makes the comparison independent of the order in which reflection reports the inputs.
        std::sort(inputs.begin(), inputs.end(),
                  [](const ShaderAttribute &a, const ShaderAttribute &b) { return a.location < b.location; });
        // Has to be an ASSERT: the loop below runs to the reflected count and uses the same index
        // in the expected list.
        ASSERT_EQ(inputs.size(), expected.inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_EQ(inputs[i].location, expected.inputs[i].location);
            EXPECT_EQ(inputs[i].format, expected.inputs[i].format) << inputs[i].name;
            EXPECT_EQ(inputs[i].name, expected.inputs[i].name);
        }

        // Holds for all the rows: none of these modules may declare push constants.
        EXPECT_TRUE(output.pushConstantRanges.empty());
        std::vector<Binding> bindings;
        // Runs parallel to bindings, so blocks[i] belongs to bindings[i]. It is kept because
        // Binding stores member offsets but no sizes, and the check of the block's end needs both.
        std::vector<BlockLayout> blocks;
        for (const ResourceSet &set : output.resourceSets) {
            for (const ResourceBinding &binding : set.bindings) {
                // A count above one would mean an array of descriptors, which none of the rows has
                // a field for.
                EXPECT_EQ(binding.count, 1u);
                bindings.push_back({ set.set, binding.binding, binding.type, binding.stages, binding.block.typeName });
                // Copies one level of members. Whatever a member itself contains is not compared,
                // so for Primitives just the array's name and offset count.
                for (const BlockLayout &member : binding.block.members)
                    bindings.back().members.emplace_back(member.name, member.offset);
                blocks.push_back(binding.block);
            }
        }
        // Stops before the indexed loop for the same reason as the check on the inputs.
        ASSERT_EQ(bindings.size(), expected.bindings.size());
        for (size_t i = 0; i < bindings.size(); ++i) {
            SCOPED_TRACE("set " + std::to_string(bindings[i].set) + " binding " + std::to_string(bindings[i].binding));
            EXPECT_EQ(bindings[i].set, expected.bindings[i].set);
            EXPECT_EQ(bindings[i].binding, expected.bindings[i].binding);
            EXPECT_EQ(bindings[i].type, expected.bindings[i].type);
            EXPECT_EQ(bindings[i].stages, expected.bindings[i].stages);
            EXPECT_EQ(bindings[i].blockType, expected.bindings[i].blockType);
            EXPECT_EQ(bindings[i].members, expected.bindings[i].members);
            // The member offsets alone would not notice a last member that changed size. For
            // PointUBOData the sum is 20 + 4 = 24. The check for an empty list comes first because
            // back() on an empty vector is undefined.
            if (expected.bindings[i].blockEnd != NotChecked) {
                ASSERT_FALSE(blocks[i].members.empty());
                const BlockLayout &last = blocks[i].members.back();
                EXPECT_EQ(last.offset + last.size, expected.bindings[i].blockEnd);
            }
        }
    }
}

// Reads capabilities, execution modes and array strides from the modules' own instructions instead
// of going through introspectShaderModule.
TEST(OtherBuiltinShaderModules, GeometryAndComputeModulesDeclareWhatTheyNeed)
{
    // Numbers of the SPIR-V enumerations, the form in which the module words carry them.
    // Capabilities and execution modes are numbered separately.
    constexpr uint32_t CapabilityShader = 1, CapabilityGeometry = 2, CapabilityStorageImageExtendedFormats = 49,
                       CapabilityImageQuery = 50;
    constexpr uint32_t ExecutionModeInvocations = 0, ExecutionModeOutputVertices = 26, ExecutionModeLocalSize = 17,
                       ExecutionModeInputLinesAdjacency = 21, ExecutionModeTriangles = 22,
                       ExecutionModeOutputTriangleStrip = 29;
    for (const char *path : { "shaders/miter_line_renderer.geom.spv", "shaders/wireframe_renderer.geom.spv" }) {
        SCOPED_TRACE(path);
        const SpirvModuleFacts facts = readSpirvModuleFacts(moduleWords(path));
        EXPECT_TRUE(facts.hasCapability(CapabilityGeometry));
        // Modes with operands are looked up and their operands compared; modes without any, such
        // as the strip output below, are just tested for presence.
        EXPECT_EQ(facts.executionModes.at(ExecutionModeInvocations), std::vector<uint32_t>{ 1 });
        EXPECT_TRUE(facts.executionModes.contains(ExecutionModeOutputTriangleStrip));
    }
    const SpirvModuleFacts miter = readSpirvModuleFacts(moduleWords("shaders/miter_line_renderer.geom.spv"));
    EXPECT_TRUE(miter.executionModes.contains(ExecutionModeInputLinesAdjacency));
    // An upper limit on the vertices one invocation emits. Four vertices of a strip make at most
    // two triangles, enough for one quad.
    EXPECT_EQ(miter.executionModes.at(ExecutionModeOutputVertices), std::vector<uint32_t>{ 4 });
    const SpirvModuleFacts wireframe = readSpirvModuleFacts(moduleWords("shaders/wireframe_renderer.geom.spv"));
    EXPECT_TRUE(wireframe.executionModes.contains(ExecutionModeTriangles));
    // Three strip vertices make one triangle, so each incoming triangle yields at most one.
    EXPECT_EQ(wireframe.executionModes.at(ExecutionModeOutputVertices), std::vector<uint32_t>{ 3 });

    const SpirvModuleFacts brush = readSpirvModuleFacts(moduleWords("shaders/brush/brush.comp.spv"));
    EXPECT_TRUE(brush.hasCapability(CapabilityShader));
    EXPECT_TRUE(brush.hasCapability(CapabilityStorageImageExtendedFormats));
    EXPECT_TRUE(brush.hasCapability(CapabilityImageQuery));
    // A workgroup of 8 x 8 x 8 = 512 invocations. The parentheses around the vector are needed:
    // the preprocessor would otherwise take the commas between the braces as separators of macro
    // arguments.
    EXPECT_EQ(brush.executionModes.at(ExecutionModeLocalSize), (std::vector<uint32_t>{ 8, 8, 8 }));
    // The primitives array is the module's only array with a stride.
    ASSERT_EQ(brush.arrayStrides.size(), 1u);
    // Reading begin() is valid because the size was asserted just above. With 48 bytes per
    // element, element 2 of primitives starts at byte 96, and code that fills the buffer has to
    // keep the same spacing.
    EXPECT_EQ(brush.arrayStrides.begin()->second, 48u);
}

// Compares the complete index, directories included: 27 modules plus the root, shaders,
// shaders/brush and shaders/stereo give 31 entries. A module added to or removed from the tree has
// to be changed here as well.
TEST(OtherBuiltinShaderModules, TheShaderTreeHoldsAllTwentySevenModules)
{
    const std::vector<std::string> expected = {
        "",
        "shaders",
        "shaders/brush",
        "shaders/brush/brush.comp.spv",
        "shaders/debug_drawer.frag.spv",
        "shaders/debug_drawer.vert.spv",
        "shaders/line_renderer.frag.spv",
        "shaders/line_renderer.vert.spv",
        "shaders/line_renderer_miter.frag.spv",
        "shaders/line_renderer_miter.vert.spv",
        "shaders/manipulators.frag.spv",
        "shaders/manipulators.vert.spv",
        "shaders/miter_line_renderer.frag.spv",
        "shaders/miter_line_renderer.geom.spv",
        "shaders/miter_line_renderer.vert.spv",
        "shaders/null.frag.spv",
        "shaders/null.vert.spv",
        "shaders/overlay.frag.spv",
        "shaders/overlay.vert.spv",
        "shaders/point_renderer.frag.spv",
        "shaders/point_renderer.vert.spv",
        "shaders/quick_overlay.frag.spv",
        "shaders/quick_overlay.vert.spv",
        "shaders/stereo",
        "shaders/stereo/anaglyph-fsq.frag.spv",
        "shaders/stereo/anaglyph-fsq.vert.spv",
        "shaders/stereo/stereo-fsq.frag.spv",
        "shaders/stereo/stereo-fsq.vert.spv",
        "shaders/wireframe_renderer.frag.spv",
        "shaders/wireframe_renderer.geom.spv",
        "shaders/wireframe_renderer.vert.spv",
    };
    const EmbeddedFileSystem shaders = shaderResources();
    std::vector<std::string> paths;
    for (const auto &[path, entry] : shaders.index())
        paths.push_back(path);
    // Order matters in this comparison, so a new path must go in its sorted place. The dot sorts
    // before the underscore, which puts line_renderer.vert.spv ahead of
    // line_renderer_miter.frag.spv.
    EXPECT_EQ(paths, expected);
    // One module serves both the manipulators and the wireframe.
    EXPECT_EQ(shaders.open("shaders/manipulators.vert.spv").begin, shaders.open("shaders/wireframe_renderer.vert.spv").begin);
    // The directory lists keep insertion order: the tree's own, not the index's.
    const EmbeddedDirectory *root = shaders.entry("shaders")->directory;
    ASSERT_EQ(root->subdirectories().size(), 2u);
    // Counts direct children alone: 27 modules less one in brush and four in stereo leaves 22.
    EXPECT_EQ(root->files().size(), 22u);
    EXPECT_EQ(root->files().front().begin, shaders.open("shaders/null.vert.spv").begin);
}
