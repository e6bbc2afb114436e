#pragma once

#include <app/camera_control_mapping.h>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tav::qt {

// What a configured keyboard shortcut does.
enum class KeyAction {
    NextFolder,
    PrevFolder,
    NextItem,
    PrevItem,
    ToggleVideoPause,
    VideoSeekForwardSlow,
    VideoSeekBackwardSlow,
    VideoSeekForwardFast,
    VideoSeekBackwardFast,
    VideoRestartFromBeginning,
    SwitchEyes,
    SelectFolder,
    SelectItem,
};

// A keyboard shortcut as the file names it; the renderer initializer gives it its function.
struct ConfiguredKey
{
    int key = 0;
    int modifiers = 0;
    KeyAction action = KeyAction::NextFolder;
    // The list position SelectFolder and SelectItem pick, 0 to 9.
    int position = 0;
    // The name in the file, as the action's message repeats it.
    QString actionName;
};

// The presentation options of "config.json". A key that is missing, has the wrong type or a value
// out of its range keeps the value given here; the wrong ones are named in one warning.
struct ConfigurationFile
{
    std::array<float, 4> backgroundColor{ 0.0f, 0.0f, 0.0f, 1.0f };
    // A local path, never empty: the home folder stands in for an empty one.
    QString rootFolder;
    QStringList sideBySideSuffixes;
    QStringList topBottomSuffixes;
    QStringList stretchSuffixes;
    float sideBySideThreshold = 3.0f;
    float topBottomThreshold = 0.5f;
    double slowSeekOffset = 1.0;
    double fastSeekOffset = 10.0;
    bool autoplayVideo = false;
    std::vector<ConfiguredKey> keyMappings;
    // Empty when the file has no valid camera mapping.
    std::vector<CameraControlMapping> cameraMappings;
};

// Reads the configuration file at path; what it takes goes to the program's log at info level,
// every invalid entry at warning level. Nothing when there is no file. A file that cannot be read or holds no JSON
// object is named in one warning and gives the defaults of a file without keys. The file is only
// read.
std::optional<ConfigurationFile> readConfigurationFile(const QString &path);

// The folder the browser opens: the file's, or the home folder without a file.
QString browserRootFolder(const std::optional<ConfigurationFile> &configuration);

// Left and right about the scene centre, left about the 3D cursor, middle pans.
std::vector<CameraControlMapping> defaultCameraMappings();

} // namespace tav::qt
