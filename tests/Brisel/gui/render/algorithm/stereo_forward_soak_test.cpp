// Many frames of the stereo forward algorithm while its scene and settings change every frame:
// renderables come and go, the compositing mode and the clear colour change. What it makes on the
// GPU stays bounded and every released object really goes; the validation layer and the sanitizers
// watch the rest.
#include "stereo_forward_frame_fixture.h"

#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/renderer.h>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace OkrelTest {
namespace {

class StereoForwardSoakTest : public StereoForwardFrameTest
{
};

TEST_F(StereoForwardSoakTest, ThreeHundredChangingFramesKeepTheGpuObjectsBounded)
{
    install({ .samples = Brisel::RenderAlgorithm::SamplesCount::Samples4 });
    Brisel::Material *materials[] = { addMaterial("entity.vert", "red.frag"), addMaterial("entity.vert", "lights.frag"),
                                      addMaterial("view_rectangle.vert", "view_color.frag") };
    const int32_t modes[] = { 0, 1, 2, 3, 4, 5, 7 };
    std::deque<Brisel::MeshRenderer *> live;
    std::vector<VelGpu::Handle<VelGpu::BindGroup_t>> releasedGroups;
    uint32_t pipelinesAtFrame100 = 0;
    uint32_t layoutsAtFrame100 = 0;
    size_t poolsAtFrame100 = 0;

    for (int frame = 0; frame < 300; ++frame) {
        // Two come, and once there are a dozen, two go: the oldest and one from the middle.
        for (int i = 0; i < 2; ++i)
            live.push_back(addMeshRenderer(materials[(frame + i) % 3], frame % 2 ? 3 : 6));
        if (live.size() > 12) {
            for (const size_t index : { size_t(0), live.size() / 2 }) {
                Brisel::MeshRenderer *leaving = live[index];
                for (const auto &renderable : m_algorithm->renderables) {
                    if (renderable.meshRenderer != leaving)
                        continue;
                    for (const auto &[layout, collection] : renderable.entityBindGroup->collections()) {
                        for (const VelGpu::BindGroup &group : collection.bindGroups)
                            releasedGroups.push_back(group.handle());
                    }
                }
                removeMeshRenderer(leaving);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
        m_algorithm->compositingMode.set(modes[frame % 7]);
        m_algorithm->clearColor.set({ (frame % 10) / 10.0f, 0.5f, 1.0f - (frame % 10) / 10.0f, 1.0f });
        runFrames(1);

        if (frame == 100) {
            pipelinesAtFrame100 = liveGraphicsPipelines();
            layoutsAtFrame100 = livePipelineLayouts();
            poolsAtFrame100 = m_algorithm->entityBindGroups.modelMatrixUbos.size();
        }
    }

    EXPECT_EQ(m_algorithm->renderables.size(), live.size());
    EXPECT_EQ(liveGraphicsPipelines(), pipelinesAtFrame100);
    EXPECT_EQ(livePipelineLayouts(), layoutsAtFrame100);
    EXPECT_EQ(m_algorithm->entityBindGroups.modelMatrixUbos.size(), poolsAtFrame100);
    // The bind groups of removed renderables are gone once no frame could use them any more.
    runFrames(3);
    ASSERT_GT(releasedGroups.size(), 200u);
    size_t stillThere = 0;
    for (const auto &group : releasedGroups)
        stillThere += exists(group) ? 1 : 0;
    EXPECT_EQ(stillThere, 0u);
}

} // namespace
} // namespace OkrelTest
