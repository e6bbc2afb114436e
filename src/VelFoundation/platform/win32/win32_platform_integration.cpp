/*
 * Supplies the Windows event loop and maps directory kinds to folders. The application-data kinds
 * are built from a known folder plus the organization and application names, which are checked
 * before they are appended; a refused name yields an empty path.
 */
#include <VelFoundation/platform/win32/win32_platform_integration.h>

#include <VelFoundation/core_application.h>
#include <VelFoundation/platform/win32/win32_platform_event_loop.h>

#include <VelUtils/logging.h>

#include <WindowsServices/known_folders.h>

#include <filesystem>

namespace VelFoundation {

namespace {

// A name becomes one folder: separators, "." and ".." would lead elsewhere.
bool isSingleFolderName(const std::string &name)
{
    // For example, "tools" passes and "../tools" fails because of its slash. An empty name passes
    // too, so callers have to test for that themselves.
    return name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
            name.find('\0') == std::string::npos;
}

std::filesystem::path fromUtf8(const std::string &text)
{
    // The char8_t string marks the bytes as UTF-8; from a plain char string, Windows would read
    // them in the active code page and garble non-ASCII names.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace

VelUtils::Dir Win32PlatformIntegration::standardDir(const CoreApplication &app, int kind) const
{
    // The qualification matters: a bare standardDir would find this member and recurse.
    return Win32::standardDir(app, kind);
}

std::unique_ptr<AbstractPlatformEventLoop> Win32PlatformIntegration::createPlatformEventLoop()
{
    return std::make_unique<Win32PlatformEventLoop>();
}

namespace Win32 {

std::string applicationDataPath(const CoreApplication &app, bool roaming)
{
    const auto folder = WindowsServices::knownFolderPath(roaming ? WindowsServices::KnownFolder::RoamingAppData
                                                                 : WindowsServices::KnownFolder::LocalAppData);
    std::filesystem::path path = folder.value_or(std::filesystem::path());

    const std::string &applicationName = app.applicationName.get();
    const std::string &organizationName = app.organizationName.get();
    // The application name is mandatory, while an empty organization name only drops one folder
    // level.
    if (applicationName.empty()) {
        VEL_DEFAULT_LOG_CRITICAL("Application name is required to be set in order to generate an Application Data directory path");
        return {};
    }
    if (!isSingleFolderName(applicationName) || !isSingleFolderName(organizationName)) {
        VEL_DEFAULT_LOG_ERROR("Refusing application name \"{}\" and organization name \"{}\" for an Application Data "
                              "directory path: each must be a single folder name",
                              applicationName, organizationName);
        return {};
    }
    // With organization "Org" and application "App" the result ends in Org/App; without an
    // organization it ends in App.
    if (!organizationName.empty())
        path /= fromUtf8(organizationName);
    else
        VEL_DEFAULT_LOG_WARN("No Organization name - using only Application name for the directory");
    path /= fromUtf8(applicationName);
    return VelUtils::toUtf8GenericString(path);
}

VelUtils::Dir standardDir(const CoreApplication &app, int kind)
{
    switch (kind) {
    case ApplicationDir:
        return VelUtils::Dir::applicationDir();
    case ApplicationDataDir:
        return VelUtils::Dir(applicationDataPath(app, true));
    case LocalApplicationDataDir:
        return VelUtils::Dir(applicationDataPath(app, false));
    case AssetsDir:
        // The assets folder is a sibling of the application's folder: for App/bin the result is
        // App/assets.
        return VelUtils::Dir(VelUtils::Dir::applicationDir().parent().absoluteFilePath("assets"));
    default:
        VEL_DEFAULT_LOG_WARN("Unsupported standard directory requested");
        return {};
    }
}

} // namespace Win32

} // namespace VelFoundation
