// The built-in shader modules as reflection and their own instructions see them: every module of
// the tree is SPIR-V 1.0 with one entry point named main, and each program's vertex inputs,
// descriptor bindings and push-constant ranges are those its users rely on.
#include "spirv_module_facts.h"

#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/shader_program.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Brisel;
using OkrelTest::moduleWords;
using OkrelTest::readSpirvModuleFacts;
using OkrelTest::SpirvModuleFacts;

namespace {

using OkrelTest::ReflectedCodes::CombinedImageSampler;
using OkrelTest::ReflectedCodes::Fragment;
using OkrelTest::ReflectedCodes::Vertex;
// These must keep the numbers of the SPIR-V specification, because they are compared with values
// read straight from the module words.
constexpr uint32_t ExecutionModelVertex = 0, ExecutionModelGeometry = 3, ExecutionModelFragment = 4,
                   ExecutionModelCompute = 5;
constexpr uint32_t CapabilityShader = 1, CapabilityGeometry = 2;
constexpr uint32_t ExecutionModeOriginUpperLeft = 7;

// Serves both as the expectation and as the form reflectedBindings() turns the reflection into, so
// the two sides can be compared field by field.
struct ExpectedBinding {
    uint32_t set = 0;
    uint32_t binding = 0;
    uint32_t type = 0;
    uint32_t stages = 0;
    std::string blockType; // empty for resources that are not blocks
    std::vector<std::pair<std::string, uint32_t>> members = {}; // name and offset
    uint32_t blockSize = 0;
};

// One program and the whole interface it should have. The lists are compared by position, and an
// empty list means that reflection must find nothing of that kind.
struct ProgramCase {
    const char *name;
    std::vector<std::string> modules; // paths; the stage follows from the file name
    // List these by ascending location, since only the reflected side is sorted before the
    // comparison.
    std::vector<ShaderAttribute> attributes;
    // Keep the order of the reflected sets and of the bindings within each; neither side is
    // sorted.
    std::vector<ExpectedBinding> bindings;
    std::vector<VelGpu::PushConstantRange> pushConstants;
};

// A path with an unknown suffix is reported but does not stop the test, so the comparisons still
// run with that stage left empty.
void setStage(SpirVSourceShaderProgram &program, const std::string &path)
{
    const std::vector<uint32_t> words = moduleWords(path);
    if (path.ends_with(".vert.spv"))
        program.vertexShaderSource = words;
    else if (path.ends_with(".geom.spv"))
        program.geometryShaderSource = words;
    else if (path.ends_with(".frag.spv"))
        program.fragmentShaderSource = words;
    else if (path.ends_with(".comp.spv"))
        program.computeShaderSource = words;
    else
        ADD_FAILURE() << "no stage for " << path;
}

// Flattens the sets into one list, so each entry has to carry its set number along.
std::vector<ExpectedBinding> reflectedBindings(const ShaderProgram &program)
{
    std::vector<ExpectedBinding> result;
    for (const ResourceSet &set : program.resourceSets()) {
        for (const ResourceBinding &binding : set.bindings) {
            // ExpectedBinding has no field for the array size, so a binding that became an array
            // is caught here and not in the comparison.
            EXPECT_EQ(binding.count, 1u) << "set " << set.set << " binding " << binding.binding;
            ExpectedBinding reflected{ set.set, binding.binding, binding.type, binding.stages, binding.block.typeName };
            for (const BlockLayout &member : binding.block.members)
                reflected.members.emplace_back(member.name, member.offset);
            reflected.blockSize = binding.block.size;
            result.push_back(std::move(reflected));
        }
    }
    return result;
}

void expectProgram(const ProgramCase &expected)
{
    SCOPED_TRACE(expected.name);
    SpirVSourceShaderProgram program;
    for (const std::string &path : expected.modules)
        setStage(program, path);

    // Reflection keeps the module's declaration order; compare by location.
    std::vector<ShaderAttribute> attributes = program.attributes();
    std::sort(attributes.begin(), attributes.end(),
              [](const ShaderAttribute &a, const ShaderAttribute &b) { return a.location < b.location; });
    // The size checks are fatal because the loops after them index both lists. They leave only
    // this function, so the remaining programs are still compared.
    ASSERT_EQ(attributes.size(), expected.attributes.size());
    for (size_t i = 0; i < attributes.size(); ++i) {
        EXPECT_EQ(attributes[i].location, expected.attributes[i].location);
        EXPECT_EQ(attributes[i].format, expected.attributes[i].format) << attributes[i].name;
        EXPECT_EQ(attributes[i].name, expected.attributes[i].name);
    }

    const std::vector<ExpectedBinding> bindings = reflectedBindings(program);
    ASSERT_EQ(bindings.size(), expected.bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i) {
        SCOPED_TRACE("binding " + std::to_string(i));
        EXPECT_EQ(bindings[i].set, expected.bindings[i].set);
        EXPECT_EQ(bindings[i].binding, expected.bindings[i].binding);
        EXPECT_EQ(bindings[i].type, expected.bindings[i].type);
        EXPECT_EQ(bindings[i].stages, expected.bindings[i].stages);
        EXPECT_EQ(bindings[i].blockType, expected.bindings[i].blockType);
        EXPECT_EQ(bindings[i].members, expected.bindings[i].members);
        // The size only means something for a block. For a sampler, whose expected type name is
        // empty, it is left unchecked.
        if (!expected.bindings[i].blockType.empty()) {
            EXPECT_EQ(bindings[i].blockSize, expected.bindings[i].blockSize);
        }
    }

    // Offset, size and stages must all agree, because users push their bytes with exactly these
    // ranges.
    ASSERT_EQ(program.pushConstantRanges().size(), expected.pushConstants.size());
    for (size_t i = 0; i < expected.pushConstants.size(); ++i) {
        EXPECT_EQ(program.pushConstantRanges()[i].offset, expected.pushConstants[i].offset);
        EXPECT_EQ(program.pushConstantRanges()[i].size, expected.pushConstants[i].size);
        EXPECT_EQ(program.pushConstantRanges()[i].shaderStages, expected.pushConstants[i].shaderStages);
    }
}

} // namespace

TEST(BuiltinShaderModules, EveryModuleIsSpirvOnePointZeroWithOneMainEntryPoint)
{
    // A local keeps the file system alive while the loop uses entries and file contents from it.
    const EmbeddedFileSystem shaders = shaderResources();
    size_t modules = 0;
    for (const auto &[path, entry] : shaders.index()) {
        // The index also lists directories, which have no module to read.
        if (!entry->isFile)
            continue;
        SCOPED_TRACE(path);
        ++modules;
        // SPIR-V is a stream of 32-bit words, so a file of any other length is not a whole module.
        EXPECT_EQ(entry->file->size() % 4, 0u);
        const std::vector<uint32_t> words = spirvWords(*entry->file);
        const SpirvModuleFacts facts = readSpirvModuleFacts(words);
        // Also shows that the words are in the host's byte order; swapped bytes would read
        // 0x03022307.
        EXPECT_EQ(facts.magic, 0x07230203u);
        // The major version is in bits 16 to 23 and the minor in bits 8 to 15, so 1.0 is
        // 0x00010000 and 1.3 would be 0x00010300.
        EXPECT_EQ(facts.version, 0x00010000u);
        // Guards the access to entryPoints[0]. In a test body a fatal failure ends the whole test,
        // so later modules are then not looked at.
        ASSERT_EQ(facts.entryPoints.size(), 1u);
        EXPECT_EQ(facts.entryPoints[0].name, "main");

        // No execution model has this value, so a file with an unknown suffix fails the comparison
        // below instead of passing unnoticed.
        uint32_t model = ~0u;
        if (path.ends_with(".vert.spv"))
            model = ExecutionModelVertex;
        else if (path.ends_with(".geom.spv"))
            model = ExecutionModelGeometry;
        else if (path.ends_with(".frag.spv"))
            model = ExecutionModelFragment;
        else if (path.ends_with(".comp.spv"))
            model = ExecutionModelCompute;
        EXPECT_EQ(facts.entryPoints[0].executionModel, model);
        // Geometry implies Shader; the geometry modules declare it instead.
        EXPECT_TRUE(facts.hasCapability(model == ExecutionModelGeometry ? CapabilityGeometry : CapabilityShader));
        // Vulkan requires this origin mode of fragment entry points, so a module without it could
        // not be used in a pipeline.
        if (model == ExecutionModelFragment) {
            EXPECT_TRUE(facts.executionModes.contains(ExecutionModeOriginUpperLeft));
        }
    }
    // With an empty index the loop would check nothing and pass. The programs in the next test
    // alone name eight modules: two null, four stereo and two overlay.
    EXPECT_GE(modules, 8u);
}

TEST(BuiltinShaderModules, FrameworkProgramsReflectTheInterfacesTheirUsersBindTo)
{
    // The push-constant entries are offset, size and stage. The single-eye program takes 4 bytes
    // for the layer number, and the overlay takes 64 for a matrix of 16 floats. The anaglyph
    // program has no range because it reads both layers and needs no choice. A shader edit that
    // moves one of these fails here by name, before any drawing is compared.
    const std::vector<ProgramCase> cases = {
        { "null pair", { "shaders/null.vert.spv", "shaders/null.frag.spv" }, {}, {}, {} },
        { "single-eye compositing",
          { "shaders/stereo/stereo-fsq.vert.spv", "shaders/stereo/stereo-fsq.frag.spv" },
          {},
          { { 0, 0, CombinedImageSampler, Fragment, "" } },
          { { 0, 4, Fragment } } },
        { "anaglyph compositing",
          { "shaders/stereo/anaglyph-fsq.vert.spv", "shaders/stereo/anaglyph-fsq.frag.spv" },
          {},
          { { 0, 0, CombinedImageSampler, Fragment, "" } },
          {} },
        { "overlay",
          { "shaders/overlay.vert.spv", "shaders/overlay.frag.spv" },
          { { 0, VelGpu::Format::R32G32_SFLOAT, "inPos", "" },
            { 1, VelGpu::Format::R32G32_SFLOAT, "inUV", "" },
            { 2, VelGpu::Format::R32G32B32A32_SFLOAT, "inColor", "" } },
          { { 0, 0, CombinedImageSampler, Fragment, "" } },
          { { 0, 64, Vertex } } },
    };
    // Each case traces its own name, so a failure says which program it belongs to.
    for (const ProgramCase &testCase : cases)
        expectProgram(testCase);
}
