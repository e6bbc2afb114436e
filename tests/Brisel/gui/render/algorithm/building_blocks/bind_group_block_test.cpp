// The common bind-group block with fake callbacks on a lavapipe renderer. Every draw first binds a
// red group directly, then lets the block bind: the colour drawn tells which group the block bound,
// red meaning nothing. Released groups are watched until the frames that could use them completed.
#include "bind_group_test_fixture.h"

#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/device.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpuUtils/resource_deleter.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using namespace Brisel::Render::BuildingBlocks::BindGroups;
using Brisel::Render::BindGroupCollection;

// Channels are either 0 or 255, so they become exactly 0.0 or 1.0 in the uniform buffers and the
// drawn pixels can be compared for equality without a tolerance.
const Rgba8 Red = { 255, 0, 0, 255 };
const Rgba8 Green = { 0, 255, 0, 255 };
const Rgba8 Blue = { 0, 0, 255, 255 };
const Rgba8 Yellow = { 255, 255, 0, 255 };

// Prepares one uniform buffer per colour and a red group to bind first. The layout comes from the
// pipeline itself, so groups made here fit set 0 of what drawn() uses.
class BindGroupBlockTest : public BindGroupTest
{
protected:
    void SetUp() override
    {
        BindGroupTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a fixture that is not set up.
        if (HasFatalFailure())
            return;
        m_pipeline = pipeline(program("color"));
        ASSERT_TRUE(m_pipeline && m_pipeline->bindGroupLayouts.size() == 1);
        m_layout = m_pipeline->bindGroupLayouts[0];
        // Fills both vectors in step: the position of a colour in m_colors is the position of its
        // buffer in m_buffers, which group() relies on.
        for (const Rgba8 &color : { Red, Green, Blue, Yellow }) {
            m_buffers.push_back(uniformBuffer({ color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1.0f }));
            m_colors.push_back(color);
        }
        m_red = group(Red);
    }

    void TearDown() override
    {
        // The group goes before the buffers it refers to, and both go before the base class is
        // torn down, as they were created from its renderer's device.
        m_red = {};
        m_buffers.clear();
        BindGroupTest::TearDown();
    }

    VelGpu::BindGroup group(const Rgba8 &color)
    {
        // The colour must be one of the four from SetUp. Blue gives index 2; a colour that is not
        // in the list would give 4, one past the last buffer.
        const size_t index = std::ranges::find(m_colors, color) - m_colors.begin();
        return m_renderer->device()->createBindGroup(
                { .layout = m_layout,
                  .resources = { { .binding = 0,
                                   .resource = VelGpu::UniformBufferBinding{ .buffer = m_buffers[index], .offset = 0,
                                                                             .size = 16 },
                                   .arrayElement = 0 } } });
    }

    // A create function that counts its calls and makes one group per colour.
    std::function<BindGroupCollection(BindGroupLayoutHandle, Brisel::Renderer *, const Brisel::Material *)>
    creator(std::vector<Rgba8> colors, int &calls)
    {
        // The colours are captured by value because the function is kept after creator() returns.
        // The counter is captured by reference, so it has to outlive the block that holds the
        // function.
        return [this, colors, &calls](BindGroupLayoutHandle layout, Brisel::Renderer *renderer,
                                      const Brisel::Material *) {
            ++calls;
            EXPECT_EQ(layout, m_layout);
            EXPECT_EQ(renderer, m_renderer);
            BindGroupCollection collection{ .set = 0, .bindGroups = {} };
            for (const Rgba8 &color : colors)
                collection.bindGroups.push_back(group(color));
            return collection;
        };
    }

    // The colour drawn after the red group and then the block's bind for the layout and frame.
    Rgba8 drawn(const BindGroup &block, BindGroupLayoutHandle layout, uint32_t frame)
    {
        const std::vector<Rgba8> row = draw(1, *m_pipeline, [&](VelGpu::RenderPassCommandRecorder &pass) {
            // Bound first so that the draw has a valid group even when the block records nothing.
            pass.setBindGroup(0, m_red);
            block.bind(layout, &pass, frame);
        });
        // An empty row becomes transparent black, which equals none of the four colours, so a draw
        // without a result cannot pass for a bound group.
        return row.empty() ? Rgba8{} : row[0];
    }

    const Brisel::Render::GraphicsPipeline *m_pipeline = nullptr;
    LayoutHandle m_layout;
    std::vector<VelGpu::Buffer> m_buffers;
    std::vector<Rgba8> m_colors;
    VelGpu::BindGroup m_red;
};

// frame0 and frame1 are the colours expected for those two frame indices. Red there means that
// bind() recorded nothing.
struct BindCase {
    std::string name;
    std::vector<Rgba8> groups; // the collection the create function makes
    bool customBind = false;
    bool bindOtherLayout = false; // bind asks for a layout without a collection
    Rgba8 frame0, frame1;
};

TEST_F(BindGroupBlockTest, BindRecordsTheFramesGroupOnlyForAKnownLayoutWithOneGroupPerFrameInFlight)
{
    // A handle that is not null but has no collection, to tell a failed lookup apart from the null
    // layout tested separately below.
    const LayoutHandle unknown{ m_layout.index + 1000, 1 };
    // Two groups match the frames in flight, so frame 0 gets green and frame 1 blue. With one or
    // three groups nothing is bound, not even for frame 0, where a group with that index exists.
    const std::vector<BindCase> cases = {
        { "two groups", { Green, Blue }, false, false, Green, Blue },
        { "one group", { Green }, false, false, Red, Red },
        { "three groups", { Green, Blue, Yellow }, false, false, Red, Red },
        { "no groups", {}, false, false, Red, Red },
        { "unknown layout", { Green, Blue }, false, true, Red, Red },
        // The custom function binds yellow, even for a collection the default would bind.
        { "custom bind", { Green, Blue }, true, false, Yellow, Yellow },
    };
    const VelGpu::BindGroup yellow = group(Yellow);
    for (const BindCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The counter and the call list are declared before the block because its functions refer
        // to them.
        int calls = 0;
        std::vector<std::pair<LayoutHandle, uint32_t>> customCalls;
        BindGroupOptions options{ .set = 0, .createBindGroups = creator(entry.groups, calls) };
        if (entry.customBind) {
            options.bind = [&](BindGroupLayoutHandle layout, VelGpu::RenderPassCommandRecorder *pass, uint32_t frame) {
                customCalls.emplace_back(layout, frame);
                pass->setBindGroup(0, yellow);
            };
        }
        BindGroup block(options);
        block.createBindGroups(m_layout, m_renderer, nullptr);
        EXPECT_EQ(calls, 1);
        // The collection is made for m_layout in all the rows; it is the bind alone that may ask
        // for another layout.
        const LayoutHandle bound = entry.bindOtherLayout ? unknown : m_layout;
        EXPECT_EQ(drawn(block, bound, 0), entry.frame0);
        EXPECT_EQ(drawn(block, bound, 1), entry.frame1);
        // A null layout leaves red in place even in the custom row.
        EXPECT_EQ(drawn(block, LayoutHandle{}, 0), Red);
        if (entry.customBind) {
            // Three draws but two calls: the draw with the null layout never reached the custom
            // function.
            EXPECT_THAT(customCalls, testing::ElementsAre(std::pair(m_layout, 0u), std::pair(m_layout, 1u)));
        }
        block.releaseBindGroups(m_renderer->threadResourceDeleter());
    }
}

// Follows one layout through create, repeated create, release and create again, counting how often
// the create function runs.
TEST_F(BindGroupBlockTest, ACollectionIsMadeOncePerLayoutUntilReleasedAndNeverForANullLayout)
{
    int calls = 0;
    BindGroup block({ .set = 0, .createBindGroups = creator({ Green, Blue }, calls) });
    block.createBindGroups(LayoutHandle{}, m_renderer, nullptr);
    EXPECT_EQ(calls, 0);
    block.createBindGroups(m_layout, m_renderer, nullptr);
    // Keeps the handle so that the next check can show the same group is still there, and not an
    // equal one made anew.
    const VelGpu::Handle<VelGpu::BindGroup_t> first = block.collection(m_layout)->bindGroups[0].handle();
    block.createBindGroups(m_layout, m_renderer, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(block.collection(m_layout)->bindGroups[0].handle(), first);

    block.releaseBindGroups(m_renderer->threadResourceDeleter());
    EXPECT_EQ(block.collection(m_layout), nullptr);
    EXPECT_EQ(drawn(block, m_layout, 0), Red);
    block.createBindGroups(m_layout, m_renderer, nullptr);
    // Release forgets the layout, so the next create runs the function a second time, and bind
    // works again: frame 1 draws the second group, blue.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(drawn(block, m_layout, 1), Blue);
    block.releaseBindGroups(m_renderer->threadResourceDeleter());

    // Without a create function nothing is made, and nothing is bound.
    BindGroup empty({ .set = 0 });
    empty.createBindGroups(m_layout, m_renderer, nullptr);
    EXPECT_EQ(empty.collection(m_layout), nullptr);
    EXPECT_EQ(drawn(empty, m_layout, 0), Red);
}

TEST_F(BindGroupBlockTest, ReleasedGroupsLiveUntilTheFramesThatCouldUseThemHaveCompleted)
{
    int calls = 0;
    BindGroup block({ .set = 0, .createBindGroups = creator({ Green, Blue }, calls) });
    block.createBindGroups(m_layout, m_renderer, nullptr);
    // Collects plain handles, because the collection is gone after the release. They do not keep
    // the groups alive, so exists() can still turn false.
    std::vector<VelGpu::Handle<VelGpu::BindGroup_t>> groups;
    for (const VelGpu::BindGroup &group : block.collection(m_layout)->bindGroups)
        groups.push_back(group.handle());

    // Passes the groups to the deleter, which destroys them later. Destroying them at once could
    // pull a group from under a frame that is still executing.
    block.releaseBindGroups(m_renderer->threadResourceDeleter());
    runFrame();
    for (const auto &group : groups)
        EXPECT_TRUE(exists(group));
    // After one frame the groups must still exist, and after three they must be gone. The state
    // after the second is not checked.
    runFrame();
    runFrame();
    for (const auto &group : groups)
        EXPECT_FALSE(exists(group));
}

// Covers the calls that the block passes on to its options, first with the functions set and then
// with none.
TEST_F(BindGroupBlockTest, TheOtherOperationsCallTheirFunctionsAndDoNothingWithoutThem)
{
    std::vector<std::string> calls;
    VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
    BindGroup block({ .set = 3,
                      .createBindGroups = {},
                      .updateFrame = [&](uint32_t frame) { calls.push_back("updateFrame " + std::to_string(frame)); },
                      .bind = {},
                      .update = [&](Brisel::Renderer *renderer) {
                          EXPECT_EQ(renderer, m_renderer);
                          calls.push_back("update");
                      },
                      .recordUploads = [&](VelGpu::CommandRecorder *recorder, Brisel::Renderer *renderer,
                                           uint32_t frame) {
                          EXPECT_EQ(recorder, nullptr);
                          EXPECT_EQ(renderer, m_renderer);
                          calls.push_back("recordUploads " + std::to_string(frame));
                      },
                      .release = [&](VelGpuUtils::ResourceDeleter *given) {
                          EXPECT_EQ(given, deleter);
                          calls.push_back("release");
                      } });
    EXPECT_EQ(block.set(), 3u);
    block.update(m_renderer);
    block.updateFrame(1);
    // The null recorder is merely handed through, as the function checks. No command is recorded
    // here.
    block.recordUploads(nullptr, m_renderer, 0);
    block.releaseBindGroups(deleter);
    block.release(deleter);
    // Five calls leave four entries: releaseBindGroups() does not run the release function,
    // release() does.
    EXPECT_THAT(calls, testing::ElementsAre("update", "updateFrame 1", "recordUploads 0", "release"));

    // Calling an empty std::function throws, so this part passes only if the block tests each
    // function before using it.
    BindGroup empty({ .set = 0 });
    empty.update(m_renderer);
    empty.updateFrame(0);
    empty.recordUploads(nullptr, m_renderer, 0);
    // There is no collection to hand over here, so even a null deleter has to be accepted.
    empty.releaseBindGroups(nullptr);
    empty.release(deleter);
}

} // namespace
} // namespace OkrelTest
