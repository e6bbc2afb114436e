/*
 * Checks how a shader program turns the SPIR-V of its stages into one pipeline interface of vertex
 * attributes, resource sets and push constant ranges. Setting a stage property loads the words,
 * reflects them, merges the stages and fires changed, so results can be read on the next line. The
 * source variant takes its words from properties instead of files. Input that cannot be used is
 * logged and dropped while the other stages stay in place. Tests that check messages create the
 * log capture before the program, so that it covers every load.
 */
#include <Brisel/gui/shader_program.h>

#include "log_capture.h"
#include "shader_words.h"

#include <VelBindings/property.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Brisel;

namespace {

std::string shaderPath(const std::string &name)
{
    // The program's properties take this full path, whereas loadWords is given the bare file name.
    return std::string(OKREL_GUI_SHADER_DIR) + "/" + name;
}

using OkrelTest::loadWords;

// A file of the test's own, removed at the end of the test.
class ScratchFile
{
public:
    ScratchFile(const std::string &name, const std::vector<char> &bytes)
        : m_path(std::filesystem::temp_directory_path() / ("brisel_shader_program_" + name))
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a program opens it. Binary mode keeps the bytes unchanged on platforms
        // that translate line ends. The name in the shared temporary directory is fixed, so each
        // use needs a name of its own.
        std::ofstream(m_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Runs also when a fatal assertion leaves the test early, so no file stays behind.
    ~ScratchFile() { std::filesystem::remove(m_path); }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

const ResourceSet *findSet(const ShaderProgram &program, uint32_t set)
{
    // The first match is returned, so where incompatible sets share a number the others are not
    // found this way. Use the pointer only until the program is changed again, since a reload
    // rebuilds the sets.
    for (const ResourceSet &s : program.resourceSets())
        if (s.set == set)
            return &s;
    return nullptr;
}

VelGpu::VertexOptions vertexFormat(std::vector<std::pair<uint32_t, uint32_t>> locationsAndFormats)
{
    VelGpu::VertexOptions format;
    format.buffers = { { 0, 32, 0 } };
    uint64_t offset = 0;
    for (const auto &[location, value] : locationsAndFormats) {
        format.attributes.push_back({ location, 0, VelGpu::Format(value), offset });
        // The step is 12 whatever the format, so three attributes lie at offsets 0, 12 and 24. The
        // compatibility tests depend on locations and formats, not on these offsets.
        offset += 12;
    }
    return format;
}

} // namespace

TEST(ShaderProgram, FreshProgramIsEmptyUntilAStageIsSet)
{
    SpirVShaderProgram program;
    EXPECT_TRUE(program.attributes().empty());
    EXPECT_TRUE(program.resourceSets().empty());
    EXPECT_TRUE(program.pushConstantRanges().empty());
    EXPECT_TRUE(program.vertexShaderCode().empty());

    int changes = 0;
    ShaderProgram *announced = nullptr;
    program.changed.connect([&](ShaderProgram *p) {
        ++changes;
        announced = p;
    });
    program.vertexShader.set(shaderPath("reflection.vert.spv"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(announced, &program);
    // The program must hand on the words exactly as they are in the file.
    EXPECT_EQ(program.vertexShaderCode(), loadWords("reflection.vert.spv"));
    EXPECT_EQ(program.attributes().size(), 5u);

    program.vertexShader.set(shaderPath("reflection.vert.spv")); // the same path: nothing
    EXPECT_EQ(changes, 1);
}

TEST(ShaderProgram, StagesAreMergedIntoOneInterface)
{
    SpirVShaderProgram program;
    program.vertexShader.set(shaderPath("reflection.vert.spv"));
    // Setting the second stage reflects both again, so the checks below see the merged result, not
    // the fragment stage alone.
    program.fragmentShader.set(shaderPath("reflection.frag.spv"));

    std::vector<uint32_t> setNumbers;
    for (const ResourceSet &set : program.resourceSets())
        setNumbers.push_back(set.set);
    EXPECT_EQ(setNumbers, (std::vector<uint32_t>{ 0, 1, 2, 3 }));

    // The camera block both stages declare becomes one binding of both stages.
    const ResourceSet *camera = findSet(program, 1);
    ASSERT_EQ(camera->bindings.size(), 1u);
    // Stage bits are joined with or: 0x1 for vertex and 0x10 for fragment give 0x11.
    EXPECT_EQ(camera->bindings[0].stages, 0x11u);
    EXPECT_EQ(camera->bindings[0].type, 6u);
    EXPECT_EQ(camera->bindings[0].block.typeName, "BriselCamera");

    // Set 2 gathers the vertex material block and the fragment samplers, sorted by binding.
    const ResourceSet *material = findSet(program, 2);
    ASSERT_EQ(material->bindings.size(), 4u);
    // The columns are binding, count, type and stages. The third row, for example, is binding 2
    // with 4 elements, type 1, used by the fragment stage only. Rows are compared by index, so a
    // wrong order fails as well.
    const uint32_t expected[][4] = { { 0, 1, 6, 0x1 }, { 1, 1, 1, 0x10 }, { 2, 4, 1, 0x10 }, { 3, 6, 1, 0x10 } };
    for (size_t i = 0; i < 4; ++i) {
        const ResourceBinding &b = material->bindings[i];
        EXPECT_EQ((std::vector<uint32_t>{ b.binding, b.count, b.type, b.stages }),
                  (std::vector<uint32_t>(std::begin(expected[i]), std::end(expected[i]))));
    }
    EXPECT_EQ(findSet(program, 0)->bindings[0].type, 8u); // the entity block

    // One range per block and stage, not merged.
    ASSERT_EQ(program.pushConstantRanges().size(), 2u);
    // The vertex range comes first. The fragment range starts at byte 16 and is 20 bytes long, so
    // it ends at 36, and each range keeps the bit of its own stage.
    EXPECT_EQ(program.pushConstantRanges()[0].shaderStages, 0x1u);
    EXPECT_EQ(program.pushConstantRanges()[1].offset, 16u);
    EXPECT_EQ(program.pushConstantRanges()[1].size, 20u);
    EXPECT_EQ(program.pushConstantRanges()[1].shaderStages, 0x10u);

    // Only the vertex stage gives attributes.
    EXPECT_EQ(program.attributes().size(), 5u);
}

TEST(ShaderProgram, IncompatibleSetsAreLoggedAndKeptApart)
{
    OkrelTest::LogCapture log({ "shader program" });
    SpirVShaderProgram program;
    program.vertexShader.set(shaderPath("reflection.vert.spv"));
    program.fragmentShader.set(shaderPath("conflict.frag.spv"));
    // Setting the vertex stage alone gives no conflict, so the message appears once, when the
    // second stage is merged.
    EXPECT_EQ(log.count("critical: Found multiple incompatible descriptor sets with set number = 2"), 1) << log.text();
    int setsNumberedTwo = 0;
    // The comparison adds 1 for each set numbered 2. Two are expected, because sets that do not
    // fit together are both kept instead of one replacing the other.
    for (const ResourceSet &set : program.resourceSets())
        setsNumberedTwo += set.set == 2;
    EXPECT_EQ(setsNumberedTwo, 2);
}

TEST(ShaderProgram, ComputeStageIsReflectedAlone)
{
    SpirVShaderProgram program;
    program.vertexShader.set(shaderPath("reflection.vert.spv"));
    program.fragmentShader.set(shaderPath("reflection.frag.spv"));
    // Once a compute stage is set, the interface comes from it alone: the five vertex attributes
    // and the graphics sets disappear, and the one range left carries the compute bit 0x20.
    program.computeShader.set(shaderPath("compute.comp.spv"));
    EXPECT_TRUE(program.attributes().empty());
    ASSERT_EQ(program.resourceSets().size(), 1u);
    EXPECT_EQ(program.resourceSets()[0].bindings[0].type, 7u);
    EXPECT_EQ(program.resourceSets()[0].bindings[0].stages, 0x20u);
    ASSERT_EQ(program.pushConstantRanges().size(), 1u);
    EXPECT_EQ(program.pushConstantRanges()[0].shaderStages, 0x20u);
    // The other stages are still loaded for the pipeline.
    EXPECT_FALSE(program.vertexShaderCode().empty());
}

TEST(ShaderProgram, VertexFormatCompatibility)
{
    OkrelTest::LogCapture log({ "shader program" });
    SpirVShaderProgram program;
    program.vertexShader.set(shaderPath("position.vert.spv"));
    ASSERT_EQ(program.attributes().size(), 1u);

    // Attributes are matched by location. The shader needs only location 0 with format 106, so the
    // extra attributes at 1 and 2 do no harm.
    const VelGpu::VertexOptions matching = vertexFormat({ { 0, 106 }, { 1, 106 }, { 2, 103 } });
    EXPECT_TRUE(program.isCompatibleWithVertexFormat(&matching));
    EXPECT_EQ(log.text(), "");

    const VelGpu::VertexOptions otherFormat = vertexFormat({ { 0, 109 } });
    EXPECT_FALSE(program.isCompatibleWithVertexFormat(&otherFormat));
    EXPECT_EQ(log.count("warning: Shader Attribute (name: vertexPosition, location: 0) expects format: 106 but "
                        "VertexFormat attribute at matching location has format: 109"),
              1)
            << log.text();

    log.clear();
    const VelGpu::VertexOptions missing = vertexFormat({ { 1, 106 } });
    // An absent location gives the same answer as a wrong format, but without a message. Only the
    // format mismatch above is logged.
    EXPECT_FALSE(program.isCompatibleWithVertexFormat(&missing));
    EXPECT_EQ(log.text(), "");
    // A null format fails here because the shader needs an attribute. The empty program at the end
    // of the test needs none, so null is compatible with it.
    EXPECT_FALSE(program.isCompatibleWithVertexFormat(nullptr));

    program.dump();
    // The dump is written at warning level, and its text is matched exactly, including the four
    // spaces that indent an attribute.
    EXPECT_EQ(log.count("warning: Attributes:"), 1);
    EXPECT_EQ(log.count("warning:     Attribute (name: vertexPosition, location: 0, format: 106)"), 1);

    SpirVShaderProgram empty;
    EXPECT_TRUE(empty.isCompatibleWithVertexFormat(nullptr));
}

TEST(ShaderProgram, FilesAreReadAsWholeWords)
{
    OkrelTest::LogCapture log({ "shader program" });
    // A real module followed by two stray bytes, which are dropped.
    const std::vector<uint32_t> module = loadWords("position.vert.spv");
    // The buffer is filled with 0x7f and the module is then copied over its start, which leaves
    // two 0x7f bytes at the end. A module of 100 words would give 402 bytes, and reading whole
    // words gives 100 again.
    std::vector<char> bytes(module.size() * 4 + 2, 0x7f);
    std::memcpy(bytes.data(), module.data(), module.size() * 4);
    const ScratchFile file("two_more_bytes.spv", bytes);
    SpirVShaderProgram program;
    program.vertexShader.set(file.path());
    EXPECT_EQ(program.vertexShaderCode(), module);
    EXPECT_FALSE(program.attributes().empty());
    // Dropping the odd bytes is silent.
    EXPECT_EQ(log.text(), "");
}

TEST(ShaderProgram, CodeTheReflectionCannotReadIsDropped)
{
    OkrelTest::LogCapture log({ "shader program" });
    // A real module's header followed by padding: the magic number is right, the module is not.
    std::vector<char> bytes(1000, 0);
    const std::vector<uint32_t> header = loadWords("position.vert.spv");
    // 20 bytes are the five words of a SPIR-V header, magic number first. The remaining 980 bytes
    // stay zero, and 1000 bytes are a whole number of words, so the length is not the reason for
    // the refusal.
    std::memcpy(bytes.data(), header.data(), 20);
    const ScratchFile file("padded.spv", bytes);
    SpirVShaderProgram program;
    // The good stage is loaded first, so the checks at the end can show that a later failure in
    // the vertex stage does not remove it.
    program.fragmentShader.set(shaderPath("reflection.frag.spv"));
    program.vertexShader.set(file.path());
    EXPECT_EQ(log.count("warning: Shader Module Introspection Failed"), 1) << log.text();
    EXPECT_TRUE(program.vertexShaderCode().empty()); // it would reach the driver otherwise
    EXPECT_TRUE(program.attributes().empty());
    EXPECT_FALSE(program.fragmentShaderCode().empty());
    EXPECT_FALSE(program.resourceSets().empty());
}

TEST(ShaderProgram, MissingFilesAndBytesThatAreNoSpirvAreRefused)
{
    OkrelTest::LogCapture log({ "shader program" });
    SpirVShaderProgram program;
    int changes = 0;
    program.changed.connect([&] { ++changes; });

    program.fragmentShader.set(shaderPath("reflection.frag.spv"));
    program.vertexShader.set("does/not/exist.vert.spv");
    EXPECT_EQ(log.count("warning: Failed to open shader file does/not/exist.vert.spv"), 1) << log.text();
    EXPECT_TRUE(program.vertexShaderCode().empty());
    EXPECT_FALSE(program.resourceSets().empty()); // the other stage is still reflected
    // A load that fails is announced too: one change for the fragment path and one for the vertex
    // path, since both properties took a new value.
    EXPECT_EQ(changes, 2);

    // A GLSL text saved as .spv: the wrong magic number keeps it from reflection and from the driver.
    const std::string text = "#version 450\nvoid main() {}\n";
    // The text is 28 bytes, seven whole words, so it is refused for its content and not for its
    // length.
    const ScratchFile notSpirv("text.vert.spv", std::vector<char>(text.begin(), text.end()));
    // Drops the message about the file that could not be opened, so the log shows only what the
    // next load writes.
    log.clear();
    program.vertexShader.set(notSpirv.path());
    EXPECT_EQ(log.count("warning: Shader Module Introspection Failed: SpvReflectResult(10)"), 1) << log.text();
    EXPECT_TRUE(program.vertexShaderCode().empty());
    EXPECT_TRUE(program.attributes().empty());
    EXPECT_FALSE(program.fragmentShaderCode().empty());
}

TEST(ShaderProgram, SourceProgramTakesWordsFromItsProperties)
{
    SpirVSourceShaderProgram program;
    int changes = 0;
    program.changed.connect([&] { ++changes; });
    program.vertexShaderSource.set(loadWords("reflection.vert.spv"));
    program.fragmentShaderSource.set(loadWords("reflection.frag.spv"));
    // Each source property reloads the program by itself, so two writes give two announcements.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(program.attributes().size(), 5u);
    EXPECT_EQ(findSet(program, 1)->bindings[0].stages, 0x11u);

    // Its path properties are not read, but a change of one reloads.
    program.vertexShader.set("ignored.vert.spv");
    // The count goes from 2 to 3 although the named file plays no part, and the attributes still
    // come from vertexShaderSource.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(program.attributes().size(), 5u);

    // Empty words remove the stage. The attributes go with it, because only the vertex stage
    // supplies them.
    program.vertexShaderSource.set({});
    EXPECT_TRUE(program.attributes().empty());
}

TEST(ShaderProgram, RayTracingGroupsBecomeListsAndGlobalIndices)
{
    OkrelTest::LogCapture log({ "shader program" });
    SpirVShaderProgram program;
    int changes = 0;
    program.changed.connect([&] { ++changes; });
    program.rayTracingShaderGroups.set({
            ShaderProgram::RayTracingGenShaderGroup{ "g" },
            ShaderProgram::RayTracingHitIntersectionGroup{ "a", "b", std::nullopt },
            ShaderProgram::RayTracingHitIntersectionGroup{ "a", std::nullopt, "c" },
    });
    // Filling the separate shader lists from the groups is part of one change, so listeners are
    // told once and not once per list.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(program.rayGenShaders.get(), (std::vector<std::string>{ "g" }));
    EXPECT_EQ(program.anyHitShaders.get(), (std::vector<std::string>{ "b" }));
    // Both hit groups name a, but a path is listed once per kind of shader.
    EXPECT_EQ(program.closestHitShaders.get(), (std::vector<std::string>{ "a" }));
    EXPECT_TRUE(program.missShaders.get().empty());
    EXPECT_EQ(program.intersectionShaders.get(), (std::vector<std::string>{ "c" }));

    using Indices = ShaderProgram::RayTracingShaderGroupIndices;
    // Indices count through the lists one after another: ray generation g is 0, any-hit b is 1,
    // closest-hit a is 2 and, with no miss shaders, intersection c is 3. Both hit groups therefore
    // refer to 2 for the a they share.
    const std::vector<Indices> expected{
        { 0, 0u, std::nullopt, std::nullopt, std::nullopt },
        { 1, std::nullopt, 2u, 1u, std::nullopt },
        { 2, std::nullopt, 2u, std::nullopt, 3u },
    };
    EXPECT_EQ(program.shaderGroupIndices(), expected);
    // The files do not exist: one module per distinct path is still loaded (empty).
    EXPECT_EQ(program.rayGenShaderCodes().size(), 1u);
    EXPECT_EQ(program.closestHitShaderCodes().size(), 1u);

    // Writing a list directly reloads nothing.
    program.missShaders.set({ "m" });
    // Only the groups property leads to a load. The list now holds m, but no module was loaded for
    // it, so lists and codes agree only while the lists are left to the groups.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(program.missShaderCodes().empty());
}

TEST(ShaderProgram, DestructionIsAnnouncedFirst)
{
    auto program = std::make_unique<SpirVShaderProgram>();
    program->vertexShader.set(shaderPath("position.vert.spv"));
    size_t attributesSeen = 0;
    int announcements = 0;
    program->aboutToBeDestroyed.connect([&](ShaderProgram *p) {
        ++announcements;
        // The slot calls back into the program, so the signal must be sent while the reflected
        // data still exists. Sent any later, the count would not be the 1 that position.vert.spv
        // gives.
        attributesSeen = p->attributes().size();
    });
    program.reset();
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(attributesSeen, 1u);
}
