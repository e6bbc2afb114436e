#pragma once

#include <filesystem>
#include <optional>

namespace WindowsServices {

enum class KnownFolder {
    RoamingAppData, // the user's configuration folder (XDG_CONFIG_HOME, else ~/.config)
    LocalAppData, // the user's data folder (XDG_DATA_HOME, else ~/.local/share)
};

// The folder of the current user; nothing, with the last error set, when it cannot be found. The
// folder is not created.
std::optional<std::filesystem::path> knownFolderPath(KnownFolder folder);

} // namespace WindowsServices
