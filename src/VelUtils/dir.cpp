/*
 * Wraps a directory path for callers that pass UTF-8 strings around. Both constructors strip a
 * trailing separator, so comparison and parent() see one spelling of a directory, and text leaves
 * through toUtf8GenericString(). Failed lookups give an empty Dir instead of throwing.
 */
#include <VelUtils/dir.h>

#include <VelUtils/logging.h>

#include <whereami.h>

#include <algorithm>
#include <vector>

namespace VelUtils {

namespace {

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path)
{
    // "a/b/" has an empty last component, so parent_path() yields "a/b". The root "/" has no
    // relative part and is kept.
    if (!path.empty() && path.filename().empty() && path.has_relative_path())
        return path.parent_path();
    return path;
}

} // namespace

std::string toUtf8GenericString(const std::filesystem::path &path)
{
    const std::u8string utf8 = path.u8string();
    std::string text(utf8.begin(), utf8.end());
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return text;
}

Dir::Dir(const std::string &path)
    : m_path(withoutTrailingSeparator(std::filesystem::path(std::u8string(path.begin(), path.end()))))
{
}

Dir::Dir(const std::filesystem::path &path)
    : m_path(withoutTrailingSeparator(path))
{
}

Dir Dir::applicationDir()
{
    // With a null buffer the call only reports the length, which sizes the buffer for the second
    // call.
    const int length = wai_getExecutablePath(nullptr, 0, nullptr);
    if (length < 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (wai_getExecutablePath(buffer.data(), length, nullptr) < 0)
        return {};
    const std::string executable(buffer.data(), static_cast<size_t>(length));
    return Dir(std::filesystem::path(std::u8string(executable.begin(), executable.end())).parent_path());
}

Dir Dir::parent() const
{
    const std::filesystem::path parentPath = m_path.parent_path();
    // "a" has no parent, but the parent of "/" is "/" itself, so a loop walking upwards must not
    // wait for an empty Dir.
    if (parentPath.empty()) {
        VEL_DEFAULT_LOG_CRITICAL("Parent path not found for {}", toString());
        return {};
    }
    return Dir(parentPath);
}

std::string Dir::absoluteFilePath(const std::string &fileName) const
{
    // An absolute fileName replaces m_path in this join.
    const std::filesystem::path joined = m_path / std::filesystem::path(std::u8string(fileName.begin(), fileName.end()));
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(joined, error);
    if (error)
        absolute = joined;
    return toUtf8GenericString(absolute);
}

std::string Dir::toString() const
{
    return toUtf8GenericString(m_path);
}

} // namespace VelUtils
