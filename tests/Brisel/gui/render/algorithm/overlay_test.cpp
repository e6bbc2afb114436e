// An overlay and the renderer an algorithm makes for it: either may be destroyed first.
#include <Brisel/gui/render/algorithm/overlay.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The overrides do nothing apart from storing the target, so whatever happens to the overlay
// pointer in these tests is the work of the base class, whose constructor is inherited.
class FakeOverlayRenderer : public Brisel::AbstractOverlayRenderer
{
public:
    using AbstractOverlayRenderer::AbstractOverlayRenderer;

    void initialize(uint32_t) override {}
    void cleanup() override {}
    void releaseTargetResources() override {}
    void setupForRenderTarget(Brisel::RenderTarget *target) override { renderTarget = target; }
    void preRender(VelGpu::CommandRecorder *, uint32_t) override {}
    void render(VelGpu::RenderPassCommandRecorder *, uint32_t) override {}
    void postRender(VelGpu::CommandRecorder *, uint32_t) override {}
};

class FakeOverlay : public Brisel::AbstractOverlay
{
public:
    std::unique_ptr<Brisel::AbstractOverlayRenderer> createRenderer(Brisel::Renderer *renderer) override
    {
        // Passes itself as the overlay the renderer refers to. The caller owns the renderer; the
        // overlay keeps no owning pointer here.
        return std::make_unique<FakeOverlayRenderer>(this, renderer);
    }
};

TEST(Overlay, StartsEnabledUnderItsName)
{
    FakeOverlay overlay;
    EXPECT_EQ(overlay.objectName, "Overlay");
    EXPECT_TRUE(overlay.enabled.get());
    // A null renderer is enough, as none of the fake's overrides uses one.
    auto renderer = overlay.createRenderer(nullptr);
    EXPECT_EQ(renderer->overlay, &overlay);
    EXPECT_EQ(renderer->renderTarget, nullptr);
    EXPECT_EQ(renderer->samples, 1u);
}

TEST(Overlay, DestroyingTheOverlayLeavesItsRendererWithoutOne)
{
    auto overlay = std::make_unique<FakeOverlay>();
    std::unique_ptr<Brisel::AbstractOverlayRenderer> first = overlay->createRenderer(nullptr);
    std::unique_ptr<Brisel::AbstractOverlayRenderer> second = overlay->createRenderer(nullptr);
    Brisel::AbstractOverlay *announced = nullptr;
    overlay->aboutToBeDestroyed.connect([&](Brisel::AbstractOverlay *destroyed) { announced = destroyed; });

    // Taken before the reset, after which get() would return null. It is only compared and never
    // dereferenced.
    Brisel::AbstractOverlay *const address = overlay.get();
    overlay.reset();
    EXPECT_EQ(announced, address);
    EXPECT_EQ(first->overlay, nullptr);
    EXPECT_EQ(second->overlay, nullptr);
    // Destroying the renderers afterwards finds the overlay's signal gone and touches nothing.
    first.reset();
    second.reset();
}

TEST(Overlay, DestroyingTheRendererFirstDisconnectsIt)
{
    FakeOverlay overlay;
    auto destroyedFirst = overlay.createRenderer(nullptr);
    auto kept = overlay.createRenderer(nullptr);
    destroyedFirst.reset();
    // A slot left behind would write into the freed renderer here.
    overlay.aboutToBeDestroyed.emit(&overlay);
    EXPECT_EQ(kept->overlay, nullptr);
}

} // namespace
