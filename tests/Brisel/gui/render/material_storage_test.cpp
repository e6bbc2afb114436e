// The material storage on a lavapipe renderer: every change throws the material's bind groups away
// through deferred release, the record follows the material's current shader program, and
// materials it does not know are warned about with the place of the warning.
#include "storage_test_fixture.h"

#include <log_capture.h>

#include <Brisel/gui/material.h>
#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/bind_group_layout.h>
#include <VelGpu/bind_group_options.h>

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::DefaultMaterialStorage;
using BindGroupHandle = VelGpu::Handle<VelGpu::BindGroup_t>;

// Runs the renderer's material storage against real bind groups and follows each one from a
// material's record, through the deferred deleter, to its destruction on the device.
// giveBindGroups fills a record as drawing would and returns plain handles; inBindGroupDeleter and
// exists then tell where those bind groups are while runFrame moves the frames on. The tests share
// m_layout, m_program and m_material, which are fixture members, so the addresses handed to the
// storages stay valid through TearDown. A material has to be added before its record can be looked
// up.
class MaterialStorageTest : public StorageTest
{
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the code below would go on to use a renderer that may not be there.
        if (HasFatalFailure())
            return;
        m_layout = m_renderer->device()->createBindGroupLayout(
                { .label = "material",
                  .bindings = { { .binding = 0,
                                  .count = 1,
                                  .resourceType = VelGpu::ResourceBindingType::UniformBuffer,
                                  .shaderStages = 0x10,
                                  .flags = 0,
                                  .immutableSamplers = {} } } });
        m_material.objectName = "brick";
    }

    void TearDown() override
    {
        // As a member the layout would otherwise live until the fixture is destroyed, which is
        // after TearDown. Assigning an empty one releases it before the base class takes its own
        // things down.
        m_layout = {};
        StorageTest::TearDown();
    }

    DefaultMaterialStorage &storage() { return m_renderer->materialStorage(); }

    // What the material bind-group code leaves in a record once the material was drawn: a handler
    // with one bind group per frame slot for one layout.
    std::vector<BindGroupHandle> giveBindGroups(DefaultMaterialStorage::MaterialResources &record)
    {
        using namespace Brisel::Render::BuildingBlocks::BindGroups;
        // The callback fills this list by reference, so it must run while this method is still
        // active; the createBindGroups call below is what runs it.
        std::vector<BindGroupHandle> handles;
        auto handler = std::make_unique<BindGroup>(BindGroupOptions{
                .set = 1, .createBindGroups = [&](BindGroupLayoutHandle layout, Brisel::Renderer *renderer,
                                                  const Brisel::Material *) {
                    Brisel::Render::BindGroupCollection collection{ .set = 1, .bindGroups = {} };
                    for (uint32_t frame = 0; frame < Brisel::Renderer::FramesInFlight; ++frame) {
                        // Nothing is bound to the layout's uniform buffer slot: these bind groups
                        // are never drawn with, only their lifetime matters.
                        collection.bindGroups.push_back(renderer->device()->createBindGroup({ .layout = layout }));
                        handles.push_back(collection.bindGroups.back().handle());
                    }
                    return collection;
                } });
        handler->createBindGroups(m_layout.handle(), m_renderer, &m_material);
        // From here the record owns the bind groups through the handler. The returned handles own
        // nothing, so they keep nothing alive and can still be asked about once the bind groups
        // are gone.
        record.add(std::move(handler));
        return handles;
    }

    // Searches every bin, because the tests ask only whether the bind group is waiting for
    // deletion, not which frame it waits for.
    bool inBindGroupDeleter(const BindGroupHandle &handle)
    {
        for (const VelGpuUtils::ResourceDeleter::Bin &bin : m_renderer->threadResourceDeleter()->bins()) {
            for (const VelGpu::BindGroup &bindGroup : bin.bindGroups) {
                if (bindGroup.handle() == handle)
                    return true;
            }
        }
        return false;
    }

    VelGpu::BindGroupLayout m_layout;
    Brisel::SpirVSourceShaderProgram m_program;
    Brisel::Material m_material;
};

struct DropCase {
    std::string name;
    std::function<void(DefaultMaterialStorage &, Brisel::Material *)> operation;
    // True: the same record must remain, emptied of bind groups and pointing at the program's
    // record. False: the lookup must give null.
    bool recordStays;
};

TEST_F(MaterialStorageTest, EveryChangeDropsTheBindGroupsUntilTheFramesInFlightHaveCompleted)
{
    // The program has to be known before the material is added or updated; otherwise the record's
    // program pointer would be null, as the next test shows for an unknown program.
    m_renderer->shaderProgramStorage().add(&m_program);
    m_material.shaderProgram.set(&m_program);
    const std::vector<DropCase> cases = {
        // Even with the same program the bind groups go: a texture or buffer may have changed.
        { "update", [](DefaultMaterialStorage &s, Brisel::Material *m) { s.update(m); }, true },
        { "repeated add", [](DefaultMaterialStorage &s, Brisel::Material *m) { s.add(m); }, true },
        { "remove", [](DefaultMaterialStorage &s, Brisel::Material *m) { s.remove(m); }, false },
        { "release of everything", [](DefaultMaterialStorage &s, Brisel::Material *) { s.releaseResources(); },
          false },
    };
    for (const DropCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // This is the first add for each case, so the "repeated add" operation is the second one
        // and meets a record that already has bind groups.
        storage().add(&m_material);
        DefaultMaterialStorage::MaterialResources *record = storage().resources(&m_material);
        ASSERT_NE(record, nullptr);
        const std::vector<BindGroupHandle> bindGroups = giveBindGroups(*record);

        entry.operation(storage(), &m_material);
        if (entry.recordStays) {
            // Checked with ASSERT because the lines below read through the old pointer, which is
            // good only if the record was kept in place.
            ASSERT_EQ(storage().resources(&m_material), record);
            EXPECT_TRUE(record->bindGroups.empty());
            EXPECT_EQ(record->shaderProgramResources, m_renderer->shaderProgramStorage().resources(&m_program));
        } else {
            EXPECT_EQ(storage().resources(&m_material), nullptr);
        }
        // Both must hold at once: the bind groups have left the record for the deleter, yet the
        // device has not destroyed them.
        for (const BindGroupHandle &bindGroup : bindGroups) {
            EXPECT_TRUE(inBindGroupDeleter(bindGroup));
            EXPECT_TRUE(exists(bindGroup));
        }
        // A frame in flight may still read them: they outlive the next frame and go after both
        // frame slots have completed.
        runFrame();
        for (const BindGroupHandle &bindGroup : bindGroups)
            EXPECT_TRUE(exists(bindGroup));
        // That makes three frames since the operation. The bind groups must exist after the first
        // and be gone after the third; their state after the second is not checked.
        runFrame();
        runFrame();
        for (const BindGroupHandle &bindGroup : bindGroups) {
            EXPECT_FALSE(exists(bindGroup));
            EXPECT_FALSE(inBindGroupDeleter(bindGroup));
        }
        // Drops the record that update and repeated add leave behind, so the next case starts from
        // an empty storage.
        storage().releaseResources();
    }
}

TEST_F(MaterialStorageTest, TheRecordPointsAtTheCurrentProgramsRecordOrAtNothing)
{
    Brisel::ShaderProgramStorage &programs = m_renderer->shaderProgramStorage();
    Brisel::SpirVSourceShaderProgram other;
    Brisel::SpirVSourceShaderProgram unknown;
    programs.add(&m_program);
    programs.add(&other);

    // No program yet.
    storage().add(&m_material);
    // Fetched once and read after every later update, so the test also relies on update changing
    // the record in place.
    DefaultMaterialStorage::MaterialResources *record = storage().resources(&m_material);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->shaderProgramResources, nullptr);
    EXPECT_TRUE(record->bindGroups.empty());

    // The order matters: the unknown program follows a known one, so update has to clear the
    // pointer left by the step before. A null that was already null would not show that.
    const std::vector<std::pair<Brisel::ShaderProgram *, Brisel::ShaderProgramStorage::ShaderProgramResources *>> steps =
            { { &m_program, programs.resources(&m_program) },
              { &other, programs.resources(&other) },
              { &unknown, nullptr }, // not (yet) in the program storage: no message either
              { nullptr, nullptr } };
    LogCapture log({ "material" });
    for (const auto &[program, expected] : steps) {
        m_material.shaderProgram.set(program);
        storage().update(&m_material);
        EXPECT_EQ(record->shaderProgramResources, expected);
    }
    EXPECT_EQ(log.text(), "");

    // A program the storage learns of later is found by the material's next update.
    m_material.shaderProgram.set(&unknown);
    // Adding the program is not expected to reach the material's record by itself; the update
    // after it does the lookup again.
    programs.add(&unknown);
    storage().update(&m_material);
    EXPECT_EQ(record->shaderProgramResources, programs.resources(&unknown));
}

TEST_F(MaterialStorageTest, UnknownMaterialsAreWarnedAboutWithTheSourceOfTheWarning)
{
    LogCapture log({ "material" });
    storage().add(&m_material);
    auto unknown = std::make_unique<Brisel::Material>();
    unknown->objectName = "ghost";
    storage().update(unknown.get());
    // A removal may come after the material is gone: only its address is printed.
    Brisel::Material *key = unknown.get();
    // The address is copied to key first, since the unique_ptr is null after the reset. From here
    // key may serve only as a lookup value and must not be dereferenced.
    unknown.reset();
    storage().remove(key);

    std::ostringstream address;
    // The cast makes the stream print the pointer value, the form the warning uses for a material
    // it cannot name.
    address << static_cast<const void *>(key);
    const std::vector<LogCapture::Line> lines = log.lines();
    // Exactly two lines also means that adding the known material logged nothing, and it guards
    // the indexing below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].text, "Unable to find renderer resource for Material ghost");
    EXPECT_EQ(lines[1].level, spdlog::level::warn);
    EXPECT_EQ(lines[1].text, "Unable to find renderer resource for Material " + address.str());
    for (const LogCapture::Line &line : lines)
        EXPECT_THAT(line.file, testing::EndsWith("default_material_storage.cpp"));
    EXPECT_EQ(lines[0].function, "update");
    EXPECT_EQ(lines[1].function, "remove");
    // The failed update and removal must leave the known material's record alone.
    EXPECT_NE(storage().resources(&m_material), nullptr);
}

} // namespace
} // namespace OkrelTest
