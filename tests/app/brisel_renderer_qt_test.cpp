// The application's renderer in the program's render window under Xvfb on lavapipe: the scene is
// built on Qt's instance and surface, frames run from the pump, mouse events reach the renderer's
// handling, and teardown is clean.
#include "bridge_test_fixture.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/gui/render/algorithm/overlay.h>
#include <VelGui/input_events.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <wait_until.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

// An overlay that draws nothing and remembers the framework events it was handed.
class RecordingOverlay : public Brisel::AbstractOverlay
{
public:
    struct Received {
        uint16_t type;
        uint32_t buttons;
        int64_t x;
        int64_t y;
    };
    std::vector<Received> received;

    std::unique_ptr<Brisel::AbstractOverlayRenderer> createRenderer(Brisel::Renderer *renderer) override
    {
        return std::make_unique<NothingDrawn>(this, renderer);
    }

    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *event) override
    {
        switch (event->type()) {
        case VelFoundation::Event::MousePress:
        case VelFoundation::Event::MouseRelease: {
            const auto *button = static_cast<const VelGui::MouseButtonEvent *>(event);
            received.push_back({ event->type(), button->buttons, button->xPos, button->yPos });
            break;
        }
        case VelFoundation::Event::MouseMove: {
            const auto *move = static_cast<const VelGui::MouseMoveEvent *>(event);
            received.push_back({ event->type(), move->buttons, move->xPos, move->yPos });
            break;
        }
        default:
            break;
        }
        Brisel::AbstractOverlay::event(target, event);
    }

private:
    class NothingDrawn : public Brisel::AbstractOverlayRenderer
    {
    public:
        using AbstractOverlayRenderer::AbstractOverlayRenderer;
        void initialize(uint32_t) override { }
        void cleanup() override { }
        void releaseTargetResources() override { }
        void setupForRenderTarget(Brisel::RenderTarget *) override { }
        void preRender(VelGpu::CommandRecorder *, uint32_t) override { }
        void render(VelGpu::RenderPassCommandRecorder *, uint32_t) override { }
        void postRender(VelGpu::CommandRecorder *, uint32_t) override { }
    };
};

// The renderer as the shell makes it: on a shown render window of the program's application.
class RendererInBridgeTest : public testing::Test
{
protected:
    RendererInBridgeTest()
    {
        bridge->window()->resize(320, 200);
        bridge->window()->show();
    }

    ~RendererInBridgeTest() override
    {
        // The renderer and its device go before the window, as at the program's end.
        renderer.reset();
        bridge.reset();
    }

    void build()
    {
        ASSERT_TRUE(waitUntilExposed(bridge->window()));
        renderer = std::make_unique<BriselRendererQt>(bridge.get(), camera,
                                                      [this](std::string_view key, std::any) { reports.emplace_back(key); });
        renderer->createAspects(std::make_shared<tav::ModelNavParameters>(), ClearColor);
    }

    // One pass of the pump as Qt's loop delivers it.
    static void pump() { QCoreApplication::sendPostedEvents(qApp, BriselUpdateEvent::eventType); }
    // Passes of Qt's loop until one runs no frame; returns the frames run.
    uint64_t framesUntilIdle()
    {
        const uint64_t before = renderer->aspectEngine().frameCount();
        for (int pass = 0; pass < 50; ++pass) {
            const uint64_t frames = renderer->aspectEngine().frameCount();
            // The window system's events (a resize) first, then what they posted.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            if (renderer->aspectEngine().frameCount() == frames)
                break;
        }
        return renderer->aspectEngine().frameCount() - before;
    }

    static constexpr glm::vec4 ClearColor{ 0.2f, 0.4f, 0.6f, 1.0f };

    std::unique_ptr<BriselWindowQt> bridge = makeValidatedBridge();
    tav::OrbitalStereoCamera camera;
    std::vector<std::string> reports;
    std::unique_ptr<BriselRendererQt> renderer;
};

TEST_F(RendererInBridgeTest, BuildsItsSceneOnTheWindowAndRunsFramesOnlyWhenOneIsAskedFor)
{
    build();
    ASSERT_NE(renderer->renderAspect(), nullptr);
    EXPECT_EQ(renderer->window(), bridge->window());
    EXPECT_EQ(renderer->BriselRenderer::window(), bridge.get());
    // Its first frame ran while the scene was built.
    EXPECT_EQ(renderer->aspectEngine().frameCount(), 1u);

    // The frames the start and the scene asked for; then the program sleeps.
    framesUntilIdle();
    EXPECT_EQ(framesUntilIdle(), 0u);
    const uint64_t idle = renderer->aspectEngine().frameCount();
    renderer->aspectEngine().requestFrame();
    renderer->aspectEngine().requestFrame();
    pump();
    EXPECT_EQ(renderer->aspectEngine().frameCount(), idle + 1);
    EXPECT_EQ(framesUntilIdle(), 0u);

    // The frames drew into the window's swapchain: the stereo target holds the clear colour where
    // the scene leaves it.
    std::vector<unsigned char> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    renderer->screenshot([&](const unsigned char *data, unsigned int w, unsigned int h) {
        width = w;
        height = h;
        pixels.assign(data, data + std::size_t(w) * h * 4);
    });
    // Frames go on until the copy is read back; on lavapipe each waits for the one before to be
    // drawn and presented, which Qt's loop sees to.
    ASSERT_TRUE(OkrelTest::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                pump();
                return !pixels.empty();
            },
            std::chrono::seconds(30)));
    EXPECT_EQ(height, bridge->height());
    EXPECT_GE(width, bridge->width());
    for (const std::size_t at : { std::size_t(0), std::size_t(width) * height * 4 - 4 }) {
        EXPECT_NEAR(pixels[at + 0], 51, 2);
        EXPECT_NEAR(pixels[at + 1], 102, 2);
        EXPECT_NEAR(pixels[at + 2], 153, 2);
    }
}

TEST_F(RendererInBridgeTest, FollowsAResizeOfTheWindow)
{
    build();
    framesUntilIdle();
    const Brisel::AspectEngine &engine = renderer->aspectEngine();
    const uint64_t before = engine.frameCount();
    const auto width = static_cast<uint32_t>(400 * bridge->devicePixelRatio());
    // The window system reports the resize when it gets to it; it asks for frames, and the swapchain
    // is made anew at the new size.
    bridge->window()->resize(400, 240);
    const auto runLoopFor = [](int milliseconds, const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    runLoopFor(10000, [&] { return engine.frameCount() > before && bridge->width() == width; });
    EXPECT_EQ(bridge->width(), width);
    EXPECT_GT(engine.frameCount(), before);
    // Then the program sleeps again, once the frames asked for meanwhile are drawn and presented:
    // on lavapipe one asked for while another is drawn comes after it.
    runLoopFor(10000, [&] { return renderer->presentDrawnFrame() && !engine.updatePending(); });
    runLoopFor(500, [] { return false; });
    const uint64_t settled = engine.frameCount();
    runLoopFor(500, [] { return false; });
    EXPECT_EQ(engine.frameCount(), settled);
}

TEST_F(RendererInBridgeTest, ForwardsConvertedMouseEventsToTheRenderersMouseHandling)
{
    build();
    RecordingOverlay recorder;
    Brisel::AbstractOverlay *statistics = renderer->algorithm()->overlays.get().front();
    renderer->algorithm()->overlays.set(std::vector<Brisel::AbstractOverlay *>{ statistics, &recorder });

    QWindow *window = bridge->window();
    const auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, local, window->mapToGlobal(local), button, buttons, Qt::NoModifier);
        renderer->forwardMouseEvent(&event);
    };
    send(QEvent::MouseButtonPress, { 10.5, 20.9 }, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, { 30.2, 40.7 }, Qt::NoButton, Qt::LeftButton | Qt::MiddleButton);
    send(QEvent::MouseButtonRelease, { 31, 41 }, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, { 31, 41 }, Qt::LeftButton, Qt::LeftButton);
    pump();

    ASSERT_EQ(recorder.received.size(), 3u);
    EXPECT_EQ(recorder.received[0].type, VelFoundation::Event::MousePress);
    EXPECT_EQ(recorder.received[0].buttons, 1u);
    EXPECT_EQ(recorder.received[0].x, 10);
    EXPECT_EQ(recorder.received[0].y, 20);
    EXPECT_EQ(recorder.received[1].type, VelFoundation::Event::MouseMove);
    EXPECT_EQ(recorder.received[1].buttons, 3u);
    EXPECT_EQ(recorder.received[1].x, 30);
    EXPECT_EQ(recorder.received[1].y, 40);
    EXPECT_EQ(recorder.received[2].type, VelFoundation::Event::MouseRelease);
    EXPECT_EQ(recorder.received[2].buttons, 0u);

    renderer->algorithm()->overlays.set(std::vector<Brisel::AbstractOverlay *>{ statistics });
    pump();
}

TEST_F(RendererInBridgeTest, TearsDownRendererBridgeAndWindowInOrder)
{
    build();
    for (int i = 0; i < 3; ++i)
        pump();
    // The program's order: the renderer on close, then the bridge, then the window with its owner.
    QPointer<QWindow> window = bridge->window();
    renderer.reset();
    pump();
    bridge.reset();
    EXPECT_TRUE(window.isNull());
    pump();
}

} // namespace
} // namespace OkrelTest
