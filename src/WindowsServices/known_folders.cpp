/*
 * Finds the user's configuration or data folder from the environment. An absolute XDG variable
 * wins; otherwise the path is built under a home directory, taken from HOME or, failing that, from
 * the user database. Only the path is computed: whether the folder exists is not checked.
 */
#include <WindowsServices/known_folders.h>

#include <WindowsServices/errors.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace WindowsServices {

namespace {

std::optional<std::filesystem::path> homeDirectory()
{
    if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // strings of entry live in buffer; the returned path copies pw_dir before buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return std::filesystem::path(result->pw_dir);
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> knownFolderPath(KnownFolder folder)
{
    const char *variable = folder == KnownFolder::RoamingAppData ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
    // Relative values are invalid by the XDG rules and ignored.
    if (const char *value = std::getenv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    const auto home = homeDirectory();
    if (!home) {
        setLastError(ErrorCode::FileNotFound);
        return std::nullopt;
    }
    return folder == KnownFolder::RoamingAppData ? *home / ".config" : *home / ".local" / "share";
}

} // namespace WindowsServices
