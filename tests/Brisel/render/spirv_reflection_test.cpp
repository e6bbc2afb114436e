/*
 * Checks the reflection layer on its own: what `ShaderReflectionModule` reads out of compiled
 * SPIR-V before any engine rule is applied to it. The constructor takes the words and keeps a
 * result; the enumerate methods return a result too and point a span at the inputs, descriptor
 * sets or push constant blocks. The tests hold each module in a local for as long as its spans are
 * read, since a span owns nothing. The expected numbers follow from the shader sources, so a
 * changed shader needs changed tables here.
 */
#include <Brisel/gui/render/spirv_reflection.h>

#include "reflection_shader_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Brisel::Render;

namespace {

using OkrelTest::loadWords;

// Looks up by number because a set's index can differ from its set number. Returns null if nothing
// matches; otherwise the pointer leads into the storage the span views.
const ReflectedDescriptorBinding *findBinding(std::span<const ReflectedDescriptorSet> sets, uint32_t set, uint32_t binding)
{
    for (const ReflectedDescriptorSet &s : sets)
        if (s.set == set)
            for (const ReflectedDescriptorBinding &b : s.bindings)
                if (b.binding == binding)
                    return &b;
    return nullptr;
}

} // namespace

TEST(SpirvReflection, VertexInputsComeInModuleOrderWithoutBuiltIns)
{
    const ShaderReflectionModule module(loadWords("reflection.vert.spv"));
    ASSERT_EQ(module.result(), ShaderReflectionResult::Success);
    EXPECT_EQ(module.shaderStage(), 0x1u);

    std::span<const ReflectedInputVariable> inputs;
    ASSERT_EQ(module.enumerateInputVariables(inputs), ShaderReflectionResult::Success);

    // The name doubles as the trace text, so a failure in the loop says which input it belongs to.
    struct Expected {
        uint32_t location;
        uint32_t format;
        const char *name;
    };
    // Locations need not be contiguous: 3 is missing, so index 3 holds location 4. Float, unsigned
    // and signed vectors have formats of their own.
    const Expected expected[] = {
        { 0, 106, "vertexPosition" }, // vec3
        { 1, 106, "vertexNormal" },   // vec3
        { 2, 103, "vertexTexCoord" }, // vec2
        { 4, 107, "vertexJoints" },   // uvec4
        { 5, 102, "vertexFlags" },    // ivec2
    };
    ASSERT_EQ(inputs.size(), std::size(expected)); // gl_VertexIndex is left out
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(inputs[i].location, expected[i].location);
        EXPECT_EQ(inputs[i].format, expected[i].format);
        EXPECT_EQ(inputs[i].name, expected[i].name);
        // A module without semantics yields an empty string, not an error.
        EXPECT_EQ(inputs[i].semantic, "");
    }
}

TEST(SpirvReflection, HlslSemanticsAreReported)
{
    const ShaderReflectionModule module(loadWords("semantic.hlsl.spv"));
    ASSERT_EQ(module.result(), ShaderReflectionResult::Success);
    std::span<const ReflectedInputVariable> inputs;
    // The result can be ignored here, as a refused module leaves the span empty and the size check
    // below would catch it.
    module.enumerateInputVariables(inputs);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].semantic, "POSITION");
    EXPECT_EQ(inputs[0].format, 106u);
    // The semantic keeps its index digit, while "POSITION" was reported without one.
    EXPECT_EQ(inputs[1].semantic, "TEXCOORD0");
    EXPECT_EQ(inputs[1].format, 103u);
}

TEST(SpirvReflection, DescriptorSetsBindingsAndTypes)
{
    const ShaderReflectionModule vertex(loadWords("reflection.vert.spv"));
    const ShaderReflectionModule fragment(loadWords("reflection.frag.spv"));
    ASSERT_EQ(fragment.result(), ShaderReflectionResult::Success);
    EXPECT_EQ(fragment.shaderStage(), 0x10u);

    std::span<const ReflectedDescriptorSet> vertexSets;
    std::span<const ReflectedDescriptorSet> fragmentSets;
    // The result of `vertex` was not checked above; enumerating returns the module's failure as
    // well, so this line covers both.
    ASSERT_EQ(vertex.enumerateDescriptorSets(vertexSets), ShaderReflectionResult::Success);
    ASSERT_EQ(fragment.enumerateDescriptorSets(fragmentSets), ShaderReflectionResult::Success);

    // Sets come in ascending order.
    ASSERT_EQ(vertexSets.size(), 3u);
    EXPECT_EQ(vertexSets[0].set, 0u);
    EXPECT_EQ(vertexSets[1].set, 1u);
    EXPECT_EQ(vertexSets[2].set, 2u);
    ASSERT_EQ(fragmentSets.size(), 3u);
    // The fragment shader has no set 0, so here the index is one less than the set number.
    EXPECT_EQ(fragmentSets[0].set, 1u);
    EXPECT_EQ(fragmentSets[1].set, 2u);
    EXPECT_EQ(fragmentSets[2].set, 3u);

    struct Expected {
        std::span<const ReflectedDescriptorSet> sets;
        uint32_t set;
        uint32_t binding;
        uint32_t descriptorType;
        std::vector<uint32_t> dimensions;
        const char *typeName;
    };
    // These are raw values: "BriselEntity" is still type 6, array dimensions stay apart as { 2, 3
    // } instead of being multiplied, and samplers have an empty block type name. Introspection
    // builds its own types and counts from them.
    const Expected expected[] = {
        { vertexSets, 0, 0, 6, {}, "BriselEntity" },
        { vertexSets, 1, 0, 6, {}, "BriselCamera" },
        { vertexSets, 2, 0, 6, {}, "PhongMaterial" },
        { fragmentSets, 1, 0, 6, {}, "BriselCamera" },
        { fragmentSets, 2, 1, 1, {}, "" },
        { fragmentSets, 2, 2, 1, { 4 }, "" },
        { fragmentSets, 2, 3, 1, { 2, 3 }, "" },
        { fragmentSets, 3, 0, 7, {}, "SceneLights" },
    };
    for (const Expected &e : expected) {
        // The loop has many checks with equal text, so the trace adds set and binding to a
        // failure.
        SCOPED_TRACE(testing::Message() << "set " << e.set << " binding " << e.binding);
        const ReflectedDescriptorBinding *binding = findBinding(e.sets, e.set, e.binding);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->descriptorType, e.descriptorType);
        EXPECT_EQ(binding->arrayDimensions, e.dimensions);
        EXPECT_EQ(binding->block.typeName, e.typeName);
    }
    // Index 1 is set 2. The table looked up its bindings 1, 2 and 3, and the count shows that
    // there are no others.
    EXPECT_EQ(fragmentSets[1].bindings.size(), 3u);
}

TEST(SpirvReflection, BlockLayoutsKeepVariableAndTypeNamesApart)
{
    const ShaderReflectionModule vertex(loadWords("reflection.vert.spv"));
    std::span<const ReflectedDescriptorSet> sets;
    vertex.enumerateDescriptorSets(sets);

    // The variable name and the type name are separate fields, and rules based on type names, such
    // as the one for entities, need the second.
    const ReflectedBlockVariable &entity = findBinding(sets, 0, 0)->block;
    EXPECT_EQ(entity.name, "entity");
    EXPECT_EQ(entity.typeName, "BriselEntity");
    EXPECT_EQ(entity.offset, 0u);
    EXPECT_EQ(entity.size, 64u);
    ASSERT_EQ(entity.members.size(), 1u);
    EXPECT_EQ(entity.members[0].name, "model");
    EXPECT_EQ(entity.members[0].typeName, "");
    EXPECT_EQ(entity.members[0].offset, 0u);
    EXPECT_EQ(entity.members[0].size, 64u);

    // vec3 at the end: the size stops after its 12 bytes, no padding to 16.
    const ReflectedBlockVariable &camera = findBinding(sets, 1, 0)->block;
    EXPECT_EQ(camera.size, 140u);
    ASSERT_EQ(camera.members.size(), 3u);
    EXPECT_EQ(camera.members[2].name, "position");
    // The third member starts after 128 bytes, and 128 + 12 gives the 140 checked above.
    EXPECT_EQ(camera.members[2].offset, 128u);
    EXPECT_EQ(camera.members[2].size, 12u);

    // An anonymous instance has no variable name; nested structs keep their layout.
    const ReflectedBlockVariable &material = findBinding(sets, 2, 0)->block;
    EXPECT_EQ(material.name, "");
    EXPECT_EQ(material.typeName, "PhongMaterial");
    ASSERT_EQ(material.members.size(), 3u);
    // Offsets of nested members count from the start of their struct: `surface` begins at 16 in
    // the block, and `roughness` at 16 within `surface`. The size is 16 + 4 = 20, without padding
    // at the end.
    const ReflectedBlockVariable &surface = material.members[1];
    EXPECT_EQ(surface.name, "surface");
    EXPECT_EQ(surface.typeName, "Surface");
    EXPECT_EQ(surface.offset, 16u);
    EXPECT_EQ(surface.size, 20u);
    ASSERT_EQ(surface.members.size(), 2u);
    EXPECT_EQ(surface.members[1].name, "roughness");
    EXPECT_EQ(surface.members[1].offset, 16u);
    EXPECT_EQ(surface.members[1].size, 4u);
    EXPECT_EQ(material.members[2].name, "shininess");
    // The next member does feel the padding: the 20 bytes of `surface` take up 32 in the layout,
    // so it starts at 16 + 32 = 48 and the block ends at 48 + 4 = 52.
    EXPECT_EQ(material.members[2].offset, 48u);
    EXPECT_EQ(material.size, 52u);
}

TEST(SpirvReflection, StorageBlockWithArrayOfStructs)
{
    const ShaderReflectionModule fragment(loadWords("reflection.frag.spv"));
    std::span<const ReflectedDescriptorSet> sets;
    fragment.enumerateDescriptorSets(sets);
    const ReflectedBlockVariable &lights = findBinding(sets, 3, 0)->block;
    EXPECT_EQ(lights.name, "sceneLights");
    ASSERT_EQ(lights.members.size(), 2u);
    // An array of structs is a single member. Its type name and its nested members describe one
    // element, while its size covers the whole array.
    const ReflectedBlockVariable &array = lights.members[1];
    EXPECT_EQ(array.name, "lights");
    EXPECT_EQ(array.typeName, "Light");
    EXPECT_EQ(array.offset, 16u);
    EXPECT_EQ(array.size, 8u * 32u);
    ASSERT_EQ(array.members.size(), 3u);
    EXPECT_EQ(array.members[2].name, "intensity");
    // The offset counts within one 32-byte element, not from the start of the array or the block.
    EXPECT_EQ(array.members[2].offset, 28u);
    // The array starts at 16 and takes 8 * 32 = 256 bytes, so the block is 272 bytes long.
    EXPECT_EQ(lights.size, 16u + 256u);
}

TEST(SpirvReflection, PushConstantBlocksStartAtTheirFirstMember)
{
    struct Case {
        const char *file;
        uint32_t offset;
        uint32_t size;
        const char *typeName;
    };
    // The size counts from the first member, not from zero: the fragment block covers bytes 16 to
    // 36 and has size 20, not 36. It starts where the 16 bytes of the vertex block end.
    const Case cases[] = {
        { "reflection.vert.spv", 0, 16, "Offsets" },
        { "reflection.frag.spv", 16, 20, "Tint" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const ShaderReflectionModule module(loadWords(c.file));
        std::span<const ReflectedBlockVariable> blocks;
        ASSERT_EQ(module.enumeratePushConstantBlocks(blocks), ShaderReflectionResult::Success);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].offset, c.offset);
        EXPECT_EQ(blocks[0].size, c.size);
        EXPECT_EQ(blocks[0].typeName, c.typeName);
    }
}

TEST(SpirvReflection, InvalidWordsAreRefusedWithTheirResult)
{
    std::vector<uint32_t> valid = loadWords("reflection.vert.spv");
    std::vector<uint32_t> wrongMagic = valid;
    wrongMagic[0] = 0x03022307; // byte-swapped magic
    // The first half still has an intact header, so the header check passes and the failure comes
    // from parsing the instructions.
    std::vector<uint32_t> truncated(valid.begin(), valid.begin() + valid.size() / 2);

    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        ShaderReflectionResult result;
    };
    // The partial header has the right magic number but two words instead of the five a header
    // needs, so it is refused for its size.
    const Case cases[] = {
        { "empty", {}, ShaderReflectionResult::InvalidCodeSize },
        { "header only partly", { 0x07230203, 0x00010000 }, ShaderReflectionResult::InvalidCodeSize },
        { "wrong magic", wrongMagic, ShaderReflectionResult::InvalidMagicNumber },
        { "truncated", truncated, ShaderReflectionResult::ParseFailed },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ShaderReflectionModule module(c.words);
        // Constructing from bad words does not throw; the module exists and remembers why it was
        // refused.
        EXPECT_EQ(module.result(), c.result);
        std::span<const ReflectedDescriptorSet> sets;
        std::span<const ReflectedInputVariable> inputs;
        std::span<const ReflectedBlockVariable> blocks;
        // Every enumerate method repeats that result and leaves its span empty, so a caller that
        // loops over the span without looking at the result sees no entries.
        EXPECT_EQ(module.enumerateDescriptorSets(sets), c.result);
        EXPECT_EQ(module.enumerateInputVariables(inputs), c.result);
        EXPECT_EQ(module.enumeratePushConstantBlocks(blocks), c.result);
        EXPECT_TRUE(sets.empty() && inputs.empty() && blocks.empty());
    }
    // The counter-check: `wrongMagic` differs from these words in the first one alone, so its
    // refusal is due to the magic number.
    EXPECT_EQ(checkSpirvHeader(valid), ShaderReflectionResult::Success);
}
