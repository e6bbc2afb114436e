// The shader-program storage on a lavapipe renderer: one module per stage with code, one bind group
// layout per set number with empty layouts for the gaps, push-constant ranges, rebuilding on update
// and on a repeated add, and programs it does not know.
#include "renderer_fixture.h"

#include <log_capture.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::ShaderProgramStorage;
using testing::ElementsAre;
using testing::IsEmpty;
using LayoutHandle = VelGpu::Handle<VelGpu::BindGroupLayout_t>;
using ModuleHandle = VelGpu::Handle<VelGpu::ShaderModule_t>;

// Loads a compiled shader as 32-bit words. A file that cannot be opened gives no bytes, so the
// expectation fails with the file's name, yet the empty vector is still returned and the test goes
// on.
std::vector<uint32_t> storageShaderWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_STORAGE_SHADER_DIR) + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The division rounds down: 10 bytes would give 2 words, and the copy below then takes 8
    // bytes, so it never reads past the end of bytes.
    std::vector<uint32_t> words(bytes.size() / 4);
    // Copied rather than cast, because a string's storage does not promise the alignment of
    // uint32_t. The words keep the byte order of the file.
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

// Keeps the record's own order, so a check with ElementsAre pins the order of the stages as well
// as their presence: vertex 0x1 comes before fragment 0x10.
std::vector<uint32_t> stagesOf(const ShaderProgramStorage::ShaderProgramResources &record)
{
    std::vector<uint32_t> stages;
    for (const ShaderProgramStorage::ShaderStageModule &module : record.shaderModules)
        stages.push_back(module.stage);
    return stages;
}

// Reduces a layout to its binding numbers in list order. A layout made for a gap comes out as an
// empty list.
std::vector<uint32_t> bindingNumbers(const std::vector<VelGpu::ResourceBindingLayout> &bindings)
{
    std::vector<uint32_t> numbers;
    for (const VelGpu::ResourceBindingLayout &binding : bindings)
        numbers.push_back(binding.binding);
    return numbers;
}

// The storage is asked for records by the program's address, so the tests share one member program
// and give it the stages they need before add().
class ShaderProgramStorageTest : public RendererTest
{
protected:
    ShaderProgramStorage &storage() { return m_renderer->shaderProgramStorage(); }

    // Every module and layout of the record exists and is the record's.
    void expectLive(const ShaderProgramStorage::ShaderProgramResources &record)
    {
        // Fatal because the loop indexes the handle list with positions of the layout list. It
        // ends this helper only; the calling test carries on.
        ASSERT_EQ(record.bindGroupLayoutHandles.size(), record.bindGroupLayouts.size());
        for (size_t set = 0; set < record.bindGroupLayouts.size(); ++set) {
            EXPECT_TRUE(exists(record.bindGroupLayouts[set].handle()));
            // The index is the set number in both lists, so the plain handles have to stay in step
            // with the owning layouts.
            EXPECT_EQ(record.bindGroupLayoutHandles[set], record.bindGroupLayouts[set].handle());
        }
        for (const ShaderProgramStorage::ShaderStageModule &module : record.shaderModules)
            EXPECT_TRUE(exists(module.module.handle()));
    }

    Brisel::SpirVSourceShaderProgram m_program;
};

TEST_F(ShaderProgramStorageTest, EveryStageWithCodeGetsAModuleAndEverySetALayout)
{
    m_program.vertexShaderSource.set(storageShaderWords("gap_sets.vert.spv"));
    m_program.fragmentShaderSource.set(storageShaderWords("push_only.frag.spv"));
    storage().add(&m_program);

    const ShaderProgramStorage::ShaderProgramResources *record = storage().resources(&m_program);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->program, &m_program);
    EXPECT_THAT(stagesOf(*record), ElementsAre(0x1u, 0x10u));
    // Sets 0, 1 and 3 have bindings and 2 is a gap, so the highest number gives 3 + 1 = 4 layouts.
    // The fragment shader uses push constants alone and adds no set.
    ASSERT_EQ(record->bindGroupLayouts.size(), 4u);
    expectLive(*record);
    const std::vector<VelGpu::ResourceBindingLayout> camera = layoutBindings(record->bindGroupLayoutHandles[1]);
    ASSERT_EQ(camera.size(), 1u);
    // The flags name the stages that use the binding, not those the program has: the fragment
    // stage is present but does not appear here.
    EXPECT_EQ(camera[0].shaderStages, 0x1u);
    EXPECT_EQ(camera[0].resourceType, VelGpu::ResourceBindingType::UniformBuffer);
    ASSERT_EQ(record->pushConstantRanges.size(), 1u);
    EXPECT_EQ(record->pushConstantRanges[0].shaderStages, 0x10u);

    // A second program gets its own record, and its layouts are counted by its own sets: one,
    // whatever the first program has.
    Brisel::SpirVSourceShaderProgram compute;
    compute.computeShaderSource.set(storageShaderWords("compute.comp.spv"));
    storage().add(&compute);
    EXPECT_THAT(stagesOf(*storage().resources(&compute)), ElementsAre(0x20u));
    EXPECT_EQ(storage().resources(&compute)->bindGroupLayouts.size(), 1u);
}

TEST_F(ShaderProgramStorageTest, SetNumbersWithoutBindingsGetEmptyLayouts)
{
    m_program.vertexShaderSource.set(storageShaderWords("gap_sets.vert.spv"));
    storage().add(&m_program);
    const ShaderProgramStorage::ShaderProgramResources *record = storage().resources(&m_program);
    ASSERT_EQ(record->bindGroupLayouts.size(), 4u);
    expectLive(*record);
    // Sets 0 and 1 both have a binding 0, as the numbers start afresh in each set.
    EXPECT_THAT(bindingNumbers(layoutBindings(record->bindGroupLayoutHandles[0])), ElementsAre(0u));
    EXPECT_THAT(bindingNumbers(layoutBindings(record->bindGroupLayoutHandles[1])), ElementsAre(0u));
    // A pipeline layout takes its set layouts by position. Without this placeholder, set 3 would
    // move to index 2 and no longer match the shader.
    EXPECT_THAT(layoutBindings(record->bindGroupLayoutHandles[2]), IsEmpty());
    const std::vector<VelGpu::ResourceBindingLayout> heights = layoutBindings(record->bindGroupLayoutHandles[3]);
    ASSERT_EQ(heights.size(), 1u);
    // The number is the one declared in the shader, not a position in the list: the first entry is
    // binding 2. A count of 2 means one binding with two array elements, so the list still has one
    // entry.
    EXPECT_EQ(heights[0].binding, 2u);
    EXPECT_EQ(heights[0].count, 2u);
    EXPECT_EQ(heights[0].resourceType, VelGpu::ResourceBindingType::CombinedImageSampler);
}

TEST_F(ShaderProgramStorageTest, AProgramWithoutSetsKeepsItsPushConstantsAndOneWithoutCodeHasNothing)
{
    m_program.fragmentShaderSource.set(storageShaderWords("push_only.frag.spv"));
    storage().add(&m_program);
    ShaderProgramStorage::ShaderProgramResources *record = storage().resources(&m_program);
    EXPECT_THAT(stagesOf(*record), ElementsAre(0x10u));
    EXPECT_THAT(record->bindGroupLayouts, IsEmpty());
    ASSERT_EQ(record->pushConstantRanges.size(), 1u);
    EXPECT_EQ(record->pushConstantRanges[0].size, 16u);
    EXPECT_EQ(record->pushConstantRanges[0].shaderStages, 0x10u);

    // Its code gone, the program has no module, layout or range left after its update.
    m_program.fragmentShaderSource.set({});
    // The record pointer fetched before the update is read again below, which relies on update()
    // refilling the record in place instead of making another.
    storage().update(&m_program);
    EXPECT_THAT(record->shaderModules, IsEmpty());
    EXPECT_THAT(record->bindGroupLayouts, IsEmpty());
    EXPECT_THAT(record->pushConstantRanges, IsEmpty());
}

TEST_F(ShaderProgramStorageTest, UpdatesAndRepeatedAddsRebuildTheRecordWithNewObjects)
{
    m_program.vertexShaderSource.set(storageShaderWords("gap_sets.vert.spv"));
    m_program.fragmentShaderSource.set(storageShaderWords("push_only.frag.spv"));
    storage().add(&m_program);
    ShaderProgramStorage::ShaderProgramResources *record = storage().resources(&m_program);

    // Both ways run on the same record, so the second pass has to replace the objects that the
    // first one made.
    for (const bool viaAdd : { false, true }) {
        SCOPED_TRACE(viaAdd ? "add" : "update");
        // A copy, not a reference: the rebuild overwrites the record's list, and a reference would
        // compare the new handles with themselves.
        const std::vector<LayoutHandle> oldLayouts = record->bindGroupLayoutHandles;
        const ModuleHandle oldVertex = record->shaderModules.at(0).module.handle();
        if (viaAdd)
            storage().add(&m_program);
        else
            storage().update(&m_program);

        // Callers may hold the record's address across a rebuild; its contents change, but not its
        // place.
        EXPECT_EQ(storage().resources(&m_program), record);
        EXPECT_THAT(stagesOf(*record), ElementsAre(0x1u, 0x10u)); // rebuilt, not appended
        ASSERT_EQ(record->bindGroupLayoutHandles.size(), oldLayouts.size());
        expectLive(*record);
        for (size_t set = 0; set < oldLayouts.size(); ++set) {
            EXPECT_NE(record->bindGroupLayoutHandles[set], oldLayouts[set]);
            EXPECT_FALSE(exists(oldLayouts[set])); // destroyed at once
        }
        EXPECT_NE(record->shaderModules[0].module.handle(), oldVertex);
        EXPECT_FALSE(exists(oldVertex));
    }

    // Removing and releasing destroy everything at once.
    const LayoutHandle layout = record->bindGroupLayoutHandles[0];
    // The layout's handle was copied beforehand because the record must not be read once the
    // program is removed.
    storage().remove(&m_program);
    EXPECT_EQ(storage().resources(&m_program), nullptr);
    EXPECT_FALSE(exists(layout));

    // Adding after a removal starts a new record, whose module then shows that releaseResources()
    // empties the storage too.
    storage().add(&m_program);
    const ModuleHandle module = storage().resources(&m_program)->shaderModules[0].module.handle();
    m_renderer->releaseResources();
    EXPECT_EQ(storage().resources(&m_program), nullptr);
    EXPECT_FALSE(exists(module));
}

TEST_F(ShaderProgramStorageTest, UnknownProgramsAreReportedByNameOnUpdateAndByAddressOnRemoval)
{
    LogCapture log({ "shader program" });
    // Held by pointer so that the program can be destroyed in mid-test while its address is kept.
    auto unknown = std::make_unique<Brisel::SpirVSourceShaderProgram>();
    unknown->objectName = "never added";
    storage().update(unknown.get());
    EXPECT_EQ(log.count("warning: Unable to find renderer resource for ShaderProgram never added"), 1) << log.text();
    // A failed update must not create a record on the side.
    EXPECT_EQ(storage().resources(unknown.get()), nullptr);

    // Removal may come after the program was destroyed: only its address is known for sure.
    Brisel::ShaderProgram *key = unknown.get();
    // The text is made while the program still exists, from the base class pointer that remove()
    // is given, so that it matches the address in the warning.
    std::ostringstream address;
    address << static_cast<const void *>(key);
    unknown.reset();
    storage().remove(key);
    EXPECT_EQ(log.count("warning: Unable to find renderer resource for ShaderProgram " + address.str()), 1)
            << log.text();
}

} // namespace
} // namespace OkrelTest
