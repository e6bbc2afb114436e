/*
 * Readies a window and call log for each test, and builds the initializer on request around a 3D
 * mouse factory.
 */
#include "renderer_initializer_fixture.h"

namespace OkrelTest {

InitializerTest::InitializerTest()
{
    renderWindow->resize(800, 600);
    window.setRenderWindow(renderWindow);
    RecordingRenderer::setLog(&log);
}

InitializerTest::~InitializerTest()
{
    // Goes first, so its renderer's destruction still finds the log set.
    initializer.reset();
    RecordingRenderer::setLog(nullptr);
}

void InitializerTest::construct()
{
    construct([this](tav::StereoCamera *programCamera, std::shared_ptr<tav::ModelNavParameters> parameters) {
        auto recording = std::make_unique<RecordingSpacemouse>(programCamera, std::move(parameters), log);
        // Not owning: the returned pointer keeps it alive.
        spacemouse = recording.get();
        return recording;
    });
}

void InitializerTest::construct(const tav::qt::SpacemouseFactory &factory)
{
    // An earlier initializer is destroyed only after the new one is built.
    initializer = std::make_unique<TestInitializer>(&window, &testWindow, factory);
}

} // namespace OkrelTest
