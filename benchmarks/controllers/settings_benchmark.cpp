// One accepted change of a camera setting, as each step of a slider drag makes it (announce, rewrite
// the group in the process's settings; the file follows once the steps settle), against what each
// step cost when it wrote the file: opening default settings and writing the same fifteen values.
#include <controllers/camera_controller.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The shell's names and format, with the user's settings in a folder of the benchmark's own.
void useScratchSettings()
{
    static QTemporaryDir folder;
    QCoreApplication::setOrganizationName(QStringLiteral("Mervane"));
    QCoreApplication::setApplicationName(QStringLiteral("Okrel_Skelvor"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path() + QStringLiteral("/user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder.path() + QStringLiteral("/system"));
}

void CameraChange(benchmark::State &state)
{
    useScratchSettings();
    CameraController camera;
    int changes = 0;
    QObject::connect(&camera, &CameraController::popOutChanged, [&changes](float) { ++changes; });
    bool high = false;
    for (auto _ : state) {
        camera.setPopOut(high ? 20.0f : 10.0f);
        high = !high;
    }
    benchmark::DoNotOptimize(changes);
}

void CameraChange_Reference(benchmark::State &state)
{
    useScratchSettings();
    bool high = false;
    for (auto _ : state) {
        QSettings settings;
        settings.setValue(QStringLiteral("camera/fov"), 40.0f);
        settings.setValue(QStringLiteral("camera/eye_distance"), 0.06f);
        settings.setValue(QStringLiteral("camera/separation_based_on_focus_distance"), true);
        settings.setValue(QStringLiteral("camera/focus_distance"), 10.0f);
        settings.setValue(QStringLiteral("camera/flipped"), false);
        settings.setValue(QStringLiteral("camera/auto_focus"), true);
        settings.setValue(QStringLiteral("camera/show_auto_focus_area"), true);
        settings.setValue(QStringLiteral("camera/screen_height"), 0.4f);
        settings.setValue(QStringLiteral("camera/viewer_distance"), 1.0f);
        settings.setValue(QStringLiteral("camera/pop_out"), high ? 20.0f : 10.0f);
        settings.setValue(QStringLiteral("camera/stereo_mode"), 1);
        settings.setValue(QStringLiteral("camera/display_mode"), 0);
        settings.setValue(QStringLiteral("camera/fov_by_physical_dim"), false);
        settings.setValue(QStringLiteral("camera/show_focus_plane"), false);
        settings.setValue(QStringLiteral("camera/separation_based_on_focus_distance_divider"), 30);
        high = !high;
    }
}

} // namespace

BENCHMARK(CameraChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(CameraChange_Reference)->Unit(benchmark::kMicrosecond);
