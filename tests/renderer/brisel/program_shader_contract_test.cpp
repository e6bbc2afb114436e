// The program's shader pairs as the framework reflects them from the run folder, against the
// interface their elements rely on: vertex inputs, sets and bindings, descriptor types, and the
// block type names, sizes and member offsets of the framework's entity, camera and lights blocks
// and of each element's own blocks.
#include "run_folder.h"

#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using VelGpu::Format;

constexpr uint32_t combinedImageSampler = 1;
constexpr uint32_t uniformBuffer = 6;
constexpr uint32_t dynamicUniformBuffer = 8;

struct ExpectedInput {
    std::string name;
    uint32_t location = 0;
    Format format = Format::UNDEFINED;
};

struct ExpectedBinding {
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t type = 0;
    std::string typeNameSuffix; // empty for textures
    uint32_t size = 0;
    // Offsets of the block's members; a member that is a record (or an array of records) adds the
    // offsets of its own members in braces, relative to the record.
    std::string memberOffsets;
};

struct ExpectedPair {
    std::string name;
    std::vector<ExpectedInput> inputs;
    std::vector<ExpectedBinding> bindings;
};

// The framework's blocks: the drawn entity's model matrix at set 0, both eyes' seven camera matrices
// at set 1, eight 80-byte light records and their count at set 2.
const ExpectedBinding entity{ 0, 0, dynamicUniformBuffer, "Entity", 64, "0" };
const ExpectedBinding camera{ 1, 0, uniformBuffer, "Camera", 896, "0{0,64,128,192,256,320,384}" };
const ExpectedBinding lights{ 2, 0, uniformBuffer, "Lights", 656, "0{0,16,28,32,36,40,44,48,60,64,76},640,644,648,652" };

// The elements' own blocks.
const ExpectedBinding phong{ 3, 0, uniformBuffer, "Material", 64, "0,16,32,48,52,56,60" };
const ExpectedBinding sixVectors{ 3, 0, uniformBuffer, "Material", 96, "0,16,32,48,64,80" };
const ExpectedBinding color{ 3, 0, uniformBuffer, "Material", 16, "0" };
const ExpectedBinding frustumMatrix{ 4, 0, uniformBuffer, "Material", 64, "0" };
const ExpectedBinding frustumBackdrop{ 3, 0, uniformBuffer, "Material", 48, "0,16,32,36,40,44" };
const ExpectedBinding stereoImage{ 3, 0, uniformBuffer, "Material", 40, "0,8,12,16,24,28,32,36" };

ExpectedBinding texture(uint32_t set, uint32_t binding)
{
    return { set, binding, combinedImageSampler, "", 0, "" };
}

const ExpectedInput position{ "vertexPosition", 0, Format::R32G32B32_SFLOAT };
const ExpectedInput normal{ "vertexNormal", 1, Format::R32G32B32_SFLOAT };
// Models carry three texture-coordinate components, the framework's generated meshes two.
const ExpectedInput modelTexCoord{ "vertexTexCoord", 2, Format::R32G32B32_SFLOAT };
const ExpectedInput generatedTexCoord{ "vertexTexCoord", 2, Format::R32G32_SFLOAT };

void PrintTo(const ExpectedPair &pair, std::ostream *out)
{
    *out << pair.name;
}

const std::vector<ExpectedPair> &programPairs()
{
    static const std::vector<ExpectedPair> pairs{
        { "multiview.phong", { position, normal }, { entity, camera, lights, phong } },
        { "multiview.phong.texture", { position, normal, modelTexCoord }, { entity, camera, lights, phong, texture(4, 0) } },
        { "glossy",
          { position, normal, modelTexCoord },
          { entity, camera, sixVectors, texture(4, 0), texture(4, 1), texture(4, 2) } },
        { "skybox", { position }, { entity, camera, sixVectors, texture(4, 0) } },
        { "billboard", { position, generatedTexCoord }, { entity, camera, color, texture(4, 0) } },
        { "color", { position }, { entity, camera, color } },
        { "focus_area", { position, { "vertexColor", 1, Format::R32G32B32_SFLOAT } }, { entity, camera } },
        { "focus_plane", { position }, { entity, camera } },
        { "frustum_lines", { position }, { entity, frustumMatrix } },
        { "frustum_tris", { position }, { entity, color, frustumMatrix } },
        { "frustum_rect", { position }, { frustumBackdrop } },
        { "stereoimage",
          { { "quadPosition", 0, Format::R32G32_SFLOAT }, { "quadTexCoord", 1, Format::R32G32_SFLOAT } },
          { texture(2, 2), stereoImage } },
    };
    return pairs;
}

std::string memberOffsets(const std::vector<Brisel::BlockLayout> &members)
{
    std::string text;
    for (const Brisel::BlockLayout &member : members) {
        if (!text.empty())
            text += ",";
        text += std::to_string(member.offset);
        if (!member.members.empty()) {
            text += "{";
            text += memberOffsets(member.members);
            text += "}";
        }
    }
    return text;
}

std::unique_ptr<Brisel::SpirVShaderProgram> loadPair(const std::string &name)
{
    auto program = std::make_unique<Brisel::SpirVShaderProgram>();
    program->vertexShader.set("brisel/shaders/" + name + ".vert.spv");
    program->fragmentShader.set("brisel/shaders/" + name + ".frag.spv");
    return program;
}

class ProgramShaderContractTest : public ::testing::TestWithParam<ExpectedPair>
{
protected:
    void SetUp() override { enterRunFolder(); }
};

TEST_P(ProgramShaderContractTest, ThePairDeclaresTheInputsSetsAndBlocksOfItsElement)
{
    const ExpectedPair &expected = GetParam();
    const std::unique_ptr<Brisel::SpirVShaderProgram> program = loadPair(expected.name);
    ASSERT_FALSE(program->vertexShaderCode().empty()) << "brisel/shaders/" << expected.name << ".vert.spv";
    ASSERT_FALSE(program->fragmentShaderCode().empty()) << "brisel/shaders/" << expected.name << ".frag.spv";

    // Reflection lists the inputs in no particular order.
    std::vector<Brisel::ShaderAttribute> inputs = program->attributes();
    std::sort(inputs.begin(), inputs.end(), [](const auto &a, const auto &b) { return a.location < b.location; });
    ASSERT_EQ(inputs.size(), expected.inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(expected.inputs[i].name);
        EXPECT_EQ(inputs[i].name, expected.inputs[i].name);
        EXPECT_EQ(inputs[i].location, expected.inputs[i].location);
        EXPECT_EQ(inputs[i].format, expected.inputs[i].format);
        EXPECT_EQ(inputs[i].semantic, "");
    }

    std::vector<std::pair<uint32_t, const Brisel::ResourceBinding *>> bindings;
    for (const Brisel::ResourceSet &set : program->resourceSets()) {
        for (const Brisel::ResourceBinding &binding : set.bindings)
            bindings.emplace_back(set.set, &binding);
    }
    ASSERT_EQ(bindings.size(), expected.bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i) {
        const ExpectedBinding &want = expected.bindings[i];
        const Brisel::ResourceBinding &binding = *bindings[i].second;
        SCOPED_TRACE("set " + std::to_string(want.set) + ", binding " + std::to_string(want.binding));
        EXPECT_EQ(bindings[i].first, want.set);
        EXPECT_EQ(binding.binding, want.binding);
        EXPECT_EQ(binding.type, want.type);
        EXPECT_EQ(binding.count, 1u);
        if (want.typeNameSuffix.empty()) {
            EXPECT_EQ(binding.block.typeName, "");
            continue;
        }
        EXPECT_TRUE(binding.block.typeName.ends_with(want.typeNameSuffix))
                << binding.block.typeName << " does not end in " << want.typeNameSuffix;
        EXPECT_EQ(binding.block.size, want.size);
        EXPECT_EQ(memberOffsets(binding.block.members), want.memberOffsets);
    }
}

// The pairs whose meshes carry world positions of three floats (the stereo image's two-float quad
// lies in the view).
std::vector<ExpectedPair> worldPositionPairs()
{
    std::vector<ExpectedPair> pairs;
    for (const ExpectedPair &pair : programPairs()) {
        if (pair.inputs.front().format == Format::R32G32B32_SFLOAT)
            pairs.push_back(pair);
    }
    return pairs;
}

class ProgramShaderPositionTest : public ProgramShaderContractTest
{
};

// Bounds and picking find a mesh's positions through the program's input named vertexPosition;
// every pair whose mesh positions are three floats names them so.
TEST_P(ProgramShaderPositionTest, TheFrameworkFindsTheMeshPositionsThroughThePair)
{
    const ExpectedPair &expected = GetParam();
    Brisel::Material material;
    auto *program = material.createChild<Brisel::SpirVShaderProgram>();
    program->vertexShader.set("brisel/shaders/" + expected.name + ".vert.spv");
    program->fragmentShader.set("brisel/shaders/" + expected.name + ".frag.spv");
    material.shaderProgram.set(program);

    Brisel::Mesh mesh;
    VelGpu::VertexOptions format;
    format.buffers = { { .binding = 0, .stride = 36, .inputRate = 0 } };
    format.attributes = { { .location = 0, .binding = 0, .format = Format::R32G32B32_SFLOAT, .offset = 0 },
                          { .location = 1, .binding = 0, .format = Format::R32G32B32_SFLOAT, .offset = 12 },
                          { .location = 2, .binding = 0, .format = Format::R32G32B32_SFLOAT, .offset = 24 } };
    mesh.vertexFormat.set(format);
    mesh.createVertexBuffers({ std::vector<uint8_t>(36 * 3, 0) });

    Brisel::MeshRenderer renderer;
    renderer.material.set(&material);
    renderer.mesh.set(&mesh);
    const Brisel::MeshRenderer::TriangleParsingInfo info = renderer.triangleParsingInfo();
    EXPECT_EQ(info.bindingIndex, 0);
    EXPECT_EQ(info.attributeOffset, 0u);
    EXPECT_EQ(info.stride, 36u);
}

std::string testName(const ::testing::TestParamInfo<ExpectedPair> &info)
{
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(ProgramPairs, ProgramShaderContractTest, ::testing::ValuesIn(programPairs()), testName);
INSTANTIATE_TEST_SUITE_P(ProgramPairs, ProgramShaderPositionTest, ::testing::ValuesIn(worldPositionPairs()), testName);

} // namespace
} // namespace TavTest
