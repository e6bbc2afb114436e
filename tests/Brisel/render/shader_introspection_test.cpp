/*
 * Checks how a SPIR-V module is turned into the resource sets, push constant ranges and vertex
 * attributes a shader program needs, and how the sets of several stages are merged.
 * `introspectShaderModule` fills an `IntrospectionOutput`, passing each binding through an
 * optional callback, and lists vertex inputs when given a vector for them. `mergeResourceSets`
 * then works in place on a plain list of sets, so its tests build their input by hand and need no
 * module. Failures show up in the log and as empty output, not as a return value.
 */
#include <Brisel/gui/render/shader_introspection.h>
#include <Brisel/gui/render/spirv_reflection.h>

#include "log_capture.h"
#include "reflection_shader_words.h"

#include <VelUtils/logger.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace Brisel;
using namespace Brisel::Render;

namespace {

using OkrelTest::loadWords;

// The name must stay the same as the one given to `LogCapture` below, or the test of invalid words
// would count messages of another logger.
std::shared_ptr<spdlog::logger> programLogger()
{
    return VelUtils::Logger::logger("shader program", spdlog::level::warn);
}

// Searches by set and binding number, not by index, since both may have gaps. The result points
// into `sets` and holds until that vector changes; null means there is no such binding.
const ResourceBinding *findBinding(const std::vector<ResourceSet> &sets, uint32_t set, uint32_t binding)
{
    for (const ResourceSet &s : sets)
        if (s.set == set)
            for (const ResourceBinding &b : s.bindings)
                if (b.binding == binding)
                    return &b;
    return nullptr;
}

// Fields not set here, such as the flags and the block, stay as constructed. The comparisons in
// the merge tests rely on that.
ResourceBinding binding(uint32_t number, uint32_t count, uint32_t type, uint32_t stages)
{
    ResourceBinding b;
    b.binding = number;
    b.count = count;
    b.type = type;
    b.stages = stages;
    return b;
}

} // namespace

TEST(ShaderIntrospection, StandardResourceTypeByTypeNameSuffix)
{
    // Only the end of the name counts: "LightsData" has the word in the wrong place, "Light" lacks
    // the final s, and "CameraEntity" is an entity although it starts with another known name.
    const std::pair<const char *, StandardResourceType> cases[] = {
        { "BriselEntity", StandardResourceType::Entity },   { "Entity", StandardResourceType::Entity },
        { "BriselCamera", StandardResourceType::Camera },   { "Camera", StandardResourceType::Camera },
        { "PhongMaterial", StandardResourceType::Material }, { "MyLights", StandardResourceType::Lights },
        { "Light", StandardResourceType::None },            { "LightsData", StandardResourceType::None },
        { "", StandardResourceType::None },                 { "CameraEntity", StandardResourceType::Entity },
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(standardResourceType(name), expected) << name;
}

TEST(ShaderIntrospection, EntityBlocksBecomeDynamicUniformBuffersAndArraysMultiply)
{
    IntrospectionOutput output;
    introspectShaderModule(loadWords("arrays.frag.spv"), output, programLogger(), {});

    const ResourceBinding *entity = findBinding(output.resourceSets, 0, 0);
    ASSERT_NE(entity, nullptr);
    // Plain reflection gives type 6 for a "BriselEntity" block; introspection turns it into 8, the
    // dynamic uniform buffer, because of the type name.
    EXPECT_EQ(entity->type, 8u);
    EXPECT_EQ(entity->count, 1u);
    EXPECT_EQ(entity->stages, 0x10u);
    EXPECT_EQ(entity->flags, 0u);
    EXPECT_EQ(entity->block.typeName, "BriselEntity");
    EXPECT_EQ(entity->block.size, 64u);
    ASSERT_EQ(entity->block.members.size(), 1u);
    // The fields are variable name, type name, offset, size and nested members. A member that is
    // no struct has an empty type name.
    EXPECT_EQ(entity->block.members[0], (BlockLayout{ "model", "", 0, 64, {} }));

    struct Expected {
        uint32_t set;
        uint32_t binding;
        uint32_t type;
        uint32_t count;
    };
    // Array dimensions are multiplied into a single count, so a [2][3] array is stored as 6, while
    // a binding that is no array counts as 1.
    for (const Expected &e : { Expected{ 2, 0, 1, 4 }, Expected{ 2, 1, 1, 6 }, Expected{ 3, 0, 6, 1 } }) {
        const ResourceBinding *b = findBinding(output.resourceSets, e.set, e.binding);
        ASSERT_NE(b, nullptr) << e.set << "/" << e.binding;
        EXPECT_EQ(b->type, e.type);
        EXPECT_EQ(b->count, e.count);
    }
    // Samplers are no blocks.
    EXPECT_EQ(findBinding(output.resourceSets, 2, 0)->block, BlockLayout{});
    EXPECT_TRUE(output.pushConstantRanges.empty());
}

TEST(ShaderIntrospection, CallbackMayChangeWhatIsStored)
{
    IntrospectionOutput output;
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    // The binding arrives by reference and the set number beside it, so whatever the callback
    // writes ends up in the output.
    introspectShaderModule(loadWords("arrays.frag.spv"), output, programLogger(), [&](ResourceBinding &b, uint32_t set) {
        seen.emplace_back(set, b.binding);
        if (set == 3)
            b.type = 7;
    });
    // One call per binding, in ascending order of set and then of binding number.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{ { 0, 0 }, { 2, 0 }, { 2, 1 }, { 3, 0 } }));
    EXPECT_EQ(findBinding(output.resourceSets, 3, 0)->type, 7u);
}

TEST(ShaderIntrospection, VertexInputsPushConstantsAndStages)
{
    IntrospectionOutput output;
    std::vector<ShaderAttribute> attributes;
    introspectShaderModule(loadWords("reflection.vert.spv"), output, programLogger(), {}, &attributes);
    ASSERT_EQ(attributes.size(), 5u);
    // The index is the place in the module, not the location: this shader skips location 3, so
    // `attributes[3]` has location 4.
    EXPECT_EQ(attributes[0], (ShaderAttribute{ 0, VelGpu::Format(106), "vertexPosition", "" }));
    EXPECT_EQ(attributes[2], (ShaderAttribute{ 2, VelGpu::Format(103), "vertexTexCoord", "" }));
    ASSERT_EQ(output.pushConstantRanges.size(), 1u);
    EXPECT_EQ(output.pushConstantRanges[0].offset, 0u);
    EXPECT_EQ(output.pushConstantRanges[0].size, 16u);
    // The range carries the stage of the module it came from, here the same 0x1 that reflection
    // reports for this shader.
    EXPECT_EQ(output.pushConstantRanges[0].shaderStages, 0x1u);
    ASSERT_EQ(output.resourceSets.size(), 3u);
    EXPECT_EQ(findBinding(output.resourceSets, 0, 0)->type, 8u);
}

TEST(ShaderIntrospection, InputsWithoutLocationAreLeftOut)
{
    // Turn the Location decoration of the first input into a Component decoration of the same
    // length: the variable then has no location of its own.
    std::vector<uint32_t> words = loadWords("reflection.vert.spv");
    constexpr uint32_t opDecorate = 71;
    constexpr uint32_t decorationLocation = 30;
    constexpr uint32_t decorationComponent = 31;
    uint32_t positionId = 0;
    // A SPIR-V module starts with five header words. After them, the first word of an instruction
    // holds the opcode in its low half and the length in words, itself included, in its high half.
    for (size_t i = 5; i < words.size();) {
        const uint32_t opcode = words[i] & 0xFFFF;
        const uint32_t length = words[i] >> 16;
        // OpName holds the target id in its second word and a zero-terminated string from the
        // third on, packed four characters to a word, so it can be compared in place.
        if (opcode == 5 /* OpName */ && std::strcmp(reinterpret_cast<const char *>(&words[i + 2]), "vertexPosition") == 0)
            positionId = words[i + 1];
        // One pass is enough because SPIR-V places names before decorations. Until the name is
        // found `positionId` is 0, which is no valid id, so nothing matches too early.
        if (opcode == opDecorate && words[i + 1] == positionId && words[i + 2] == decorationLocation)
            words[i + 2] = decorationComponent;
        // A length of zero would keep the loop on the same word forever.
        i += length ? length : 1;
    }
    // Without the name nothing was patched, and the checks below would fail for the wrong reason.
    ASSERT_NE(positionId, 0u);

    IntrospectionOutput output;
    std::vector<ShaderAttribute> attributes;
    introspectShaderModule(words, output, programLogger(), {}, &attributes);
    // One of the five inputs is gone and the others move up, so the normal with location 1 is now
    // first.
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[0].name, "vertexNormal");
    EXPECT_EQ(attributes[0].location, 1u);
}

TEST(ShaderIntrospection, InvalidWordsAreLoggedAndAddNothing)
{
    OkrelTest::LogCapture log({ "shader program" });
    std::vector<uint32_t> wrongMagic = loadWords("reflection.vert.spv");
    wrongMagic[0] = 0xDEADBEEF;
    // The message shows the result as a number: 9 for a code size that cannot be right, 10 for a
    // wrong magic number.
    const std::pair<std::vector<uint32_t>, int> cases[] = { { {}, 9 }, { wrongMagic, 10 } };
    for (const auto &[words, code] : cases) {
        IntrospectionOutput output;
        std::vector<ShaderAttribute> attributes;
        introspectShaderModule(words, output, programLogger(), {}, &attributes);
        EXPECT_TRUE(output.resourceSets.empty() && output.pushConstantRanges.empty() && attributes.empty());
        // The capture spans both cases, but their codes differ, so each message is still expected
        // exactly once.
        EXPECT_EQ(log.count("warning: Shader Module Introspection Failed: SpvReflectResult(" + std::to_string(code) + ")"), 1)
                << log.text();
    }
}

TEST(ShaderIntrospection, MergeSortsSetsAndOrsStagesOfSharedBindings)
{
    // Set 0 comes twice and out of order. Its bindings {1, 0} and {0, 3} merge to {0, 1, 3}, and
    // the stages of binding 0 become 0x1 | 0x10 = 0x11.
    std::vector<ResourceSet> sets{
        { 2, { binding(0, 1, 6, 0x1) } },
        { 0, { binding(1, 1, 8, 0x1), binding(0, 1, 6, 0x1) } },
        { 1, { binding(0, 1, 6, 0x10) } },
        { 0, { binding(0, 1, 6, 0x10), binding(3, 2, 1, 0x10) } },
    };
    const auto [ok, messages] = mergeResourceSets(sets);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].set, 0u);
    EXPECT_EQ(sets[1].set, 1u);
    EXPECT_EQ(sets[2].set, 2u);
    // Sorted by binding number; the shared binding 0 keeps its first declaration and ORs the stages.
    ASSERT_EQ(sets[0].bindings.size(), 3u);
    EXPECT_EQ(sets[0].bindings[0], binding(0, 1, 6, 0x11));
    EXPECT_EQ(sets[0].bindings[1], binding(1, 1, 8, 0x1));
    EXPECT_EQ(sets[0].bindings[2], binding(3, 2, 1, 0x10));
}

TEST(ShaderIntrospection, MergeKeepsConflictingSetsApart)
{
    // Two bindings with the same number clash if count or type differ: set 2 has counts 1 and 4 at
    // binding 0, set 3 has types 6 and 7. Different stages are no clash.
    std::vector<ResourceSet> sets{
        { 2, { binding(0, 1, 1, 0x1) } },
        { 2, { binding(0, 4, 1, 0x10) } },
        { 2, { binding(1, 1, 6, 0x10) } },
        { 3, { binding(0, 1, 6, 0x1) } },
        { 3, { binding(0, 1, 7, 0x10) } },
    };
    const auto [ok, messages] = mergeResourceSets(sets);
    EXPECT_FALSE(ok);
    // One message per clash, in ascending order of set number.
    EXPECT_EQ(messages, (std::vector<std::string>{ "Found multiple incompatible descriptor sets with set number = 2",
                                                   "Found multiple incompatible descriptor sets with set number = 3" }));
    // The second set 2 became the previous one and took in the third.
    ASSERT_EQ(sets.size(), 4u);
    // Sets of equal number keep the order they were given in, so the one with count 1 stays in
    // front. Five sets go in and four remain, as one pair could be merged.
    EXPECT_EQ(sets[0].bindings, (std::vector<ResourceBinding>{ binding(0, 1, 1, 0x1) }));
    EXPECT_EQ(sets[1].bindings, (std::vector<ResourceBinding>{ binding(0, 4, 1, 0x10), binding(1, 1, 6, 0x10) }));
    EXPECT_EQ(sets[2].set, 3u);
    EXPECT_EQ(sets[3].set, 3u);
}
