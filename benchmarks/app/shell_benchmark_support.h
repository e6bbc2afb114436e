// What the shell's benchmarks share: an application on Qt's offscreen platform with settings of its
// own, and a renderer with nothing behind it but counters of the camera copies, so that they time the
// initializer's handlers, not the scene.
#pragma once

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/renderer_callback.h>
#include <renderer/brisel/stereo_camera.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QString>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

class QMouseEvent;

namespace OkrelBenchmark {

using Clock = std::chrono::steady_clock;

inline double secondsBetween(Clock::time_point start, Clock::time_point stop)
{
    return std::chrono::duration<double>(stop - start).count();
}

// The application is made once and never destroyed: its post routines run at exit. The user's
// settings go to the given folder, so that a run neither reads nor changes the user's own.
inline void startOffscreenApplication(const QString &settingsFolder)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setOrganizationName(QStringLiteral("Mervane"));
    QCoreApplication::setApplicationName(QStringLiteral("Okrel_Skelvor"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder + QStringLiteral("/user"));
    static int argc = 1;
    static char name[] = "shell_benchmark";
    static char *argv[] = { name, nullptr };
    new QApplication(argc, argv);
}

// The benchmark's shell, made once after the application, with the settings in a folder of its own,
// and kept to the end of the process: the application's post routines run at exit.
template<typename Shell>
Shell &madeOnce()
{
    static QTemporaryDir settingsFolder;
    static Shell *made = nullptr;
    if (!made) {
        startOffscreenApplication(settingsFolder.path());
        made = new Shell;
    }
    return *made;
}

struct BenchmarkWindow
{
    QWindow *renderWindow = nullptr;
    QWindow *window() const { return renderWindow; }
};

class CountingRenderer
{
public:
    CountingRenderer(BenchmarkWindow *, const tav::StereoCamera &, tav::brisel::RendererCallback) {}
    void createAspects(std::shared_ptr<tav::ModelNavParameters>, const glm::vec4 &) {}
    void setProperty(std::string_view, std::any value) { benchmark::DoNotOptimize(value); }
    void showImage(std::filesystem::path) {}
    void startImageLoad(std::filesystem::path, std::function<void()>) {}
    bool imageLoadFinished() const { return true; }
    bool finishImageLoad() { return true; }
    void loadModel(std::filesystem::path) {}
    void startModelLoad(std::filesystem::path, std::function<void()>) {}
    bool finishModelLoad() { return true; }
    void playVideo(std::filesystem::path) {}
    float cameraAspectRatio() const { return 1.0f; }
    float cameraFieldOfView() const { return 45.0f; }
    glm::vec3 cursorPosition() const { return glm::vec3(0.0f); }
    glm::vec3 sceneCenter() const { return glm::vec3(0.0f); }
    glm::vec3 sceneSize() const { return glm::vec3(1.0f); }
    bool isFocusAreaDragging() const { return false; }
    void setCursorVisible(bool) {}
    void screenshot(const std::function<void(const unsigned char *, unsigned int, unsigned int)> &) {}
    void seekForward(double) {}
    void seekBackward(double) {}
    void updateCameraView() { ++views; }
    void updateCameraProjection() { ++projections; }
    void viewAll() {}
    void forwardMouseEvent(QMouseEvent *event) { benchmark::DoNotOptimize(event); }
    bool framesDrawnWithin(std::chrono::milliseconds) const { return true; }

    int views = 0;
    int projections = 0;
};

} // namespace OkrelBenchmark
