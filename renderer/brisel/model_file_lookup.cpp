#include "model_file_lookup.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav::brisel {

namespace {

constexpr int searchDepth = 3;
// A model in a crowded folder (a home folder, a download folder) must not walk the whole disk.
constexpr size_t maxSearchFolders = 512;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

std::string_view withoutQuotes(std::string_view reference)
{
    if (reference.starts_with('"'))
        reference.remove_prefix(1);
    if (reference.ends_with('"'))
        reference.remove_suffix(1);
    return reference;
}

// The reference as a path of this system, when it can be one: a Windows path relative to the
// model (".\tex.jpg", "..\maps\wood.png") still is, one with a drive letter or a leading
// separator names the writer's disk.
std::optional<std::filesystem::path> asLocalPath(std::string_view reference)
{
    const bool driveLetter = reference.size() >= 2 && reference[1] == ':'
            && std::isalpha(static_cast<unsigned char>(reference[0]));
    if (driveLetter || reference.starts_with('\\'))
        return std::nullopt;
    std::string local(reference);
    std::replace(local.begin(), local.end(), '\\', '/');
    return std::filesystem::path(local);
}

} // namespace

bool isRegularFile(const std::filesystem::path &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::FILE *openRegularFile(const std::filesystem::path &path)
{
    // Without O_NONBLOCK the open itself would wait on a FIFO; the check is made on what was opened,
    // so that nothing swapped in between a look and the open gets through.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE *file = ::fdopen(descriptor, "rb");
    if (!file)
        ::close(descriptor);
    return file;
}

std::string referenceFileName(std::string_view reference)
{
    const size_t separator = reference.find_last_of("/\\:");
    return std::string(separator == std::string_view::npos ? reference : reference.substr(separator + 1));
}

ModelFileLookup::ModelFileLookup(std::filesystem::path modelFolder)
    : m_modelFolder(std::move(modelFolder))
{
}

std::optional<std::filesystem::path> ModelFileLookup::find(std::string_view stored)
{
    const std::string_view reference = withoutQuotes(stored);
    if (reference.empty())
        return std::nullopt;
    if (const std::optional<std::filesystem::path> written = asLocalPath(reference)) {
        std::filesystem::path candidate = *written;
        if (written->is_relative() && !m_modelFolder.empty())
            candidate = (m_modelFolder / *written).lexically_normal();
        if (isRegularFile(candidate))
            return candidate;
    }
    const std::string name = referenceFileName(reference);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return findByName(name);
}

std::optional<std::filesystem::path> ModelFileLookup::findByName(const std::string &name)
{
    const std::string lowerName = lowerCase(name);
    for (const std::filesystem::path &folder : searchFolders()) {
        const std::vector<std::string> &names = regularFileNames(folder);
        const auto exact = std::find(names.begin(), names.end(), name);
        const auto found = exact != names.end()
                ? exact
                : std::find_if(names.begin(), names.end(), [&](const std::string &n) { return lowerCase(n) == lowerName; });
        if (found == names.end())
            continue;
        const std::filesystem::path candidate = folder.empty() ? std::filesystem::path(*found) : folder / *found;
        if (isRegularFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

const std::vector<std::filesystem::path> &ModelFileLookup::searchFolders()
{
    if (m_searchFolders)
        return *m_searchFolders;
    m_searchFolders.emplace();
    std::vector<std::filesystem::path> &folders = *m_searchFolders;
    // Breadth first, so that a nearer folder wins; linked folders are not entered, so that no link
    // loop or link to elsewhere widens the search.
    std::deque<std::pair<std::filesystem::path, int>> pending{ { m_modelFolder, 0 } };
    while (!pending.empty() && folders.size() < maxSearchFolders) {
        auto [folder, depth] = std::move(pending.front());
        pending.pop_front();
        folders.push_back(folder);
        if (depth == searchDepth)
            continue;
        std::error_code error;
        std::vector<std::filesystem::path> children;
        const std::filesystem::path listed = folder.empty() ? std::filesystem::path(".") : folder;
        for (std::filesystem::directory_iterator it(listed, error), end; !error && it != end; it.increment(error)) {
            std::error_code kindError;
            if (it->is_directory(kindError) && !it->is_symlink(kindError))
                children.push_back(folder.empty() ? it->path().filename() : it->path());
        }
        std::sort(children.begin(), children.end());
        for (std::filesystem::path &child : children)
            pending.emplace_back(std::move(child), depth + 1);
    }
    return folders;
}

const std::vector<std::string> &ModelFileLookup::regularFileNames(const std::filesystem::path &folder)
{
    if (const auto found = m_fileNames.find(folder); found != m_fileNames.end())
        return found->second;
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path listed = folder.empty() ? std::filesystem::path(".") : folder;
    for (std::filesystem::directory_iterator it(listed, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (it->is_regular_file(kindError))
            names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return m_fileNames.emplace(folder, std::move(names)).first->second;
}

} // namespace tav::brisel
