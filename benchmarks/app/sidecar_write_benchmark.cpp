// A contrast drag over an image with its sidecar active: 100 steps of the side menu's slider, each
// of which reaches the renderer and rewrites the sidecar through the renderer initializer, the
// sidecar written whole beside it and renamed into place. Against the same 100 steps with the
// sidecar rewritten in place, truncated and written again, which leaves a half-written file
// when the program stops in between.
//
// Both count the sidecar's writes through the file system's own notifications: one per step.
#include "shell_benchmark_support.h"

#include <app/main_window.h>
#include <app/media_files.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>

#include <controllers/misc_controller.h>
#include <navigation/spacemouse.h>
#include <renderer/brisel/renderer_callback.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <any>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

using OkrelBenchmark::Clock;
constexpr int stepsPerDrag = 100;

using OkrelBenchmark::BenchmarkWindow;
using IdleRenderer = OkrelBenchmark::CountingRenderer;

class Initializer : public tav::qt::RendererInitializer<BenchmarkWindow, IdleRenderer>
{
public:
    using RendererInitializer::RendererInitializer;
    using RendererInitializer::m_sidecarPath;
};

// Counts the file system's reports of one kind about one file of a folder.
class WriteCounter
{
public:
    WriteCounter(const QString &folder, std::uint32_t mask)
        : m_descriptor(inotify_init1(IN_NONBLOCK))
    {
        inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), mask);
    }
    ~WriteCounter() { ::close(m_descriptor); }

    int take(const char *name)
    {
        int count = 0;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
            if (length <= 0)
                return count;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                count += event->len > 0 && std::strcmp(event->name, name) == 0 ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_descriptor;
};

// The main window with its controllers on the offscreen platform, the settings and the media in
// folders of the benchmark's own, and an image opened.
struct Shell
{
    Shell()
    {
        window.setRenderWindow(renderWindow);
        renderWindow->resize(800, 600);
        initializer = std::make_unique<Initializer>(
                &window, &benchmarkWindow, [](tav::StereoCamera *programCamera, std::shared_ptr<tav::ModelNavParameters> parameters) {
                    return std::make_unique<tav::Spacemouse>(programCamera, std::move(parameters));
                });
        misc = window.sideMenu()->miscController();
        QFile image(media.filePath("photo.png"));
        image.open(QIODevice::WriteOnly);
        image.close();
        initializer->openFile(QUrl::fromLocalFile(image.fileName()));
    }

    QTemporaryDir media;
    tav::qt::MainWindow window{ QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"), QSize(1920, 1080) };
    QWindow *renderWindow = new QWindow;
    BenchmarkWindow benchmarkWindow{ renderWindow };
    std::unique_ptr<Initializer> initializer;
    MiscController *misc = nullptr;
};

Shell &shell()
{
    return OkrelBenchmark::madeOnce<Shell>();
}

// One drag: the slider's 100 positions, each different from the value before, timed step by step.
// After each step, outside the time, the writes it made are counted: the file system merges equal
// reports that nobody has read yet.
double drag(MiscController &misc, WriteCounter &writes, bool &onePerStep)
{
    double seconds = 0.0;
    for (int step = 1; step <= stepsPerDrag; ++step) {
        const float contrast = misc.contrast() > 0.5f ? float(step) / 250.0f : 1.0f - float(step) / 250.0f;
        const Clock::time_point start = Clock::now();
        misc.setContrast(contrast);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        onePerStep = onePerStep && writes.take("photo.png.m3d") == 1;
    }
    return seconds;
}

void SidecarContrastDrag(benchmark::State &state)
{
    Shell &s = shell();
    WriteCounter renames(s.media.path(), IN_MOVED_TO);
    bool onePerStep = true;
    for (auto _ : state)
        state.SetIterationTime(drag(*s.misc, renames, onePerStep));
    if (!onePerStep)
        state.SkipWithError("Not one sidecar write per step");
}

void SidecarContrastDrag_Reference(benchmark::State &state)
{
    Shell &s = shell();
    // The initializer's own writes are off; a handler of the contrast signal rewrites in place.
    const QString sidecarPath = std::exchange(s.initializer->m_sidecarPath, QString());
    const QMetaObject::Connection rewrite = QObject::connect(
            s.misc, &MiscController::contrastChanged, s.misc,
            [&] {
                QFile file(sidecarPath);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
                    file.write(QJsonDocument(tav::qt::sidecarContent(*s.misc, true)).toJson(QJsonDocument::Indented));
            },
            Qt::DirectConnection);
    WriteCounter writes(s.media.path(), IN_CLOSE_WRITE);
    bool onePerStep = true;
    for (auto _ : state)
        state.SetIterationTime(drag(*s.misc, writes, onePerStep));
    if (!onePerStep)
        state.SkipWithError("Not one sidecar write per step");
    QObject::disconnect(rewrite);
    s.initializer->m_sidecarPath = sidecarPath;
}

} // namespace

BENCHMARK(SidecarContrastDrag)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SidecarContrastDrag_Reference)->UseManualTime()->Unit(benchmark::kMicrosecond);
