// The program's real renderer in its render window, as the program benchmarks and the frame
// benchmarks set it up.
#pragma once

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <xvfb_display.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtGui/QWindow>

#include <glm/glm.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace OkrelBenchmark {

// A private 1920 x 1080 X server and the program's application object on it, made once and kept;
// beforeStart runs first, at the first call only.
inline BriselGuiApplication &programApplication(const std::function<void()> &beforeStart = {})
{
    static BriselGuiApplication *app = [&] {
        if (beforeStart)
            beforeStart();
        static OkrelTest::XvfbDisplay display(1920, 1080);
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "program_benchmark";
        static char *argv[] = { name, nullptr };
        return new BriselGuiApplication(argc, argv);
    }();
    return *app;
}

// Shows the window at the given size and makes the renderer in it, the camera looking at the
// origin from 3 units away.
inline std::unique_ptr<BriselRendererQt> showProgramRenderer(BriselWindowQt &window, tav::OrbitalStereoCamera &camera,
                                                             int width, int height)
{
    window.window()->resize(width, height);
    window.window()->show();
    QCoreApplication::processEvents();
    camera.position.set(glm::vec3(0.0f, 0.0f, -3.0f));
    camera.viewDirection.set(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.focusDistance.set(3.0f);
    camera.aspectRatio.set(float(width) / float(height));
    auto renderer = std::make_unique<BriselRendererQt>(&window, camera, [](std::string_view, std::any) {});
    renderer->createAspects(std::make_shared<tav::ModelNavParameters>(), glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
    renderer->updateCameraView();
    renderer->updateCameraProjection();
    return renderer;
}

// Asks for a frame, as a change that shows would, and runs Qt's loop until it has run and nothing
// waits for its present: the program draws frames only on such requests, and on lavapipe presents
// each once drawn, skipping a frame asked for before then (that one is drawn by a later call).
inline void renderOneFrame(BriselRendererQt &renderer)
{
    const uint64_t before = renderer.aspectEngine().frameCount();
    renderer.aspectEngine().requestFrame();
    // Waiting for events, not spinning: the present's timer wakes the loop while a frame is drawn,
    // and a spinning loop would take a processor from lavapipe.
    while (renderer.aspectEngine().frameCount() == before || !renderer.presentDrawnFrame())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace OkrelBenchmark
