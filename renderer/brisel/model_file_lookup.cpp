#include "model_file_lookup.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav::brisel {

namespace {

constexpr int searchDepth = 3;
// A folder of a hundred thousand entries takes a good part of a second to read: a cancelled search
// looks at its flag every this many.
constexpr size_t cancelCheckEntries = 256;

char lowerCaseLetter(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

enum class EntryKind { RegularFile, Folder, Other };

// A link to a file counts as the file; a linked folder is not a folder to enter.
EntryKind entryKind(int folderDescriptor, const dirent &entry)
{
    struct stat status {};
    switch (entry.d_type) {
    case DT_REG:
        return EntryKind::RegularFile;
    case DT_DIR:
        return EntryKind::Folder;
    case DT_LNK:
        return ::fstatat(folderDescriptor, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode)
                ? EntryKind::RegularFile
                : EntryKind::Other;
    case DT_UNKNOWN:
        // File systems that do not say what an entry is.
        if (::fstatat(folderDescriptor, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::Other;
        if (S_ISDIR(status.st_mode))
            return EntryKind::Folder;
        if (S_ISLNK(status.st_mode) && ::fstatat(folderDescriptor, entry.d_name, &status, 0) != 0)
            return EntryKind::Other;
        return S_ISREG(status.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
    default:
        return EntryKind::Other;
    }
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

std::string lowerCase(std::string_view text)
{
    std::string lower(text.size(), '\0');
    std::transform(text.begin(), text.end(), lower.begin(), [](char c) { return lowerCaseLetter(c); });
    return lower;
}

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

ModelFileLookup::ModelFileLookup(std::filesystem::path modelFolder, const std::atomic<bool> *cancelled)
    : ModelFileLookup(std::move(modelFolder), Budget{}, cancelled)
{
}

ModelFileLookup::ModelFileLookup(std::filesystem::path modelFolder, Budget budget, const std::atomic<bool> *cancelled)
    : m_modelFolder(std::move(modelFolder))
    , m_budget(budget)
    , m_cancelled(cancelled)
{
    if (m_budget.folders > 0)
        m_pending.push_back({ m_modelFolder, 0 });
}

ModelFileLookup::~ModelFileLookup() = default;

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
    const auto known = m_foundByName.find(name);
    if (known != m_foundByName.end())
        return known->second;
    std::optional<std::filesystem::path> found = findByName(name);
    // A search cut short by the cancel found nothing, which it must not remember.
    if (!cancelled())
        m_foundByName.emplace(name, found);
    return found;
}

std::optional<std::filesystem::path> ModelFileLookup::findByName(const std::string &name)
{
    const std::string lowerName = lowerCase(name);
    // The folders read for earlier names first, then on along the walk until the name turns up.
    for (size_t i = 0;; ++i) {
        if (cancelled())
            return std::nullopt;
        if (i == m_folders.size() && !readNextFolder())
            return std::nullopt;
        if (std::optional<std::filesystem::path> found = findInFolder(m_folders[i], name, lowerName))
            return found;
    }
}

std::optional<std::filesystem::path> ModelFileLookup::findInFolder(const FolderIndex &index, const std::string &name,
                                                                   const std::string &lowerName) const
{
    const std::optional<std::string_view> found = index.find(name, lowerName);
    if (!found)
        return std::nullopt;
    std::filesystem::path candidate = index.folder.empty() ? std::filesystem::path(*found) : index.folder / *found;
    // The folder was read before: the file may have changed since.
    if (!isRegularFile(candidate))
        return std::nullopt;
    return candidate;
}

std::optional<std::string_view> ModelFileLookup::FolderIndex::find(std::string_view wanted,
                                                                   std::string_view wantedLower) const
{
    const auto first = std::lower_bound(names.begin(), names.end(), wantedLower,
                                        [&](const Name &entry, std::string_view lower) { return lowerName(entry) < lower; });
    const auto last = std::find_if(first, names.end(), [&](const Name &entry) { return lowerName(entry) != wantedLower; });
    if (first == last)
        return std::nullopt;
    const auto exact = std::find_if(first, last, [&](const Name &entry) { return name(entry) == wanted; });
    return name(exact != last ? *exact : *first);
}

bool ModelFileLookup::readNextFolder()
{
    if (m_pending.empty() || m_entriesRead >= m_budget.entries)
        return false;
    PendingFolder next = std::move(m_pending.front());
    m_pending.pop_front();
    FolderIndex &index = m_folders.emplace_back();
    index.folder = next.folder;

    // Read with the system's own calls: one pass gives the files and the sub-folders, and no entry
    // costs an allocation of its own.
    const std::filesystem::path listed = next.folder.empty() ? std::filesystem::path(".") : next.folder;
    std::vector<FolderIndex::Name> subfolders;
    std::string subfolderText;
    if (DIR *directory = ::opendir(listed.c_str())) {
        const int descriptor = ::dirfd(directory);
        const bool descend = next.depth < searchDepth;
        size_t entriesHere = 0;
        while (m_entriesRead < m_budget.entries) {
            if (++entriesHere % cancelCheckEntries == 0 && cancelled())
                break;
            const dirent *entry = ::readdir(directory);
            if (!entry)
                break;
            ++m_entriesRead;
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // The index counts its text in 32 bits; a budget that large reads no further.
            if (index.text.size() + subfolderText.size() > std::numeric_limits<uint32_t>::max() / 2)
                break;
            switch (entryKind(descriptor, *entry)) {
            case EntryKind::RegularFile: {
                const auto offset = static_cast<uint32_t>(index.text.size());
                index.text.append(name);
                for (const char c : name)
                    index.text.push_back(lowerCaseLetter(c));
                index.names.push_back({ offset, static_cast<uint32_t>(name.size()) });
                break;
            }
            case EntryKind::Folder:
                // Linked folders are not entered, so that no link loop or link to elsewhere widens
                // the search.
                if (descend) {
                    subfolders.push_back({ static_cast<uint32_t>(subfolderText.size()), static_cast<uint32_t>(name.size()) });
                    subfolderText.append(name);
                }
                break;
            case EntryKind::Other:
                break;
            }
        }
        ::closedir(directory);
    }
    std::sort(index.names.begin(), index.names.end(), [&](const FolderIndex::Name &a, const FolderIndex::Name &b) {
        const std::string_view lowerA = index.lowerName(a);
        const std::string_view lowerB = index.lowerName(b);
        return lowerA != lowerB ? lowerA < lowerB : index.name(a) < index.name(b);
    });

    // Breadth first and in name order, so that a nearer folder wins; folders beyond the budget are
    // never read, so they are not kept either.
    const auto subfolderName = [&](const FolderIndex::Name &entry) {
        return std::string_view(subfolderText.data() + entry.offset, entry.length);
    };
    std::sort(subfolders.begin(), subfolders.end(), [&](const FolderIndex::Name &a, const FolderIndex::Name &b) {
        return subfolderName(a) < subfolderName(b);
    });
    for (const FolderIndex::Name &subfolder : subfolders) {
        if (m_folders.size() + m_pending.size() >= m_budget.folders)
            break;
        const std::string_view name = subfolderName(subfolder);
        m_pending.push_back({ next.folder.empty() ? std::filesystem::path(name) : next.folder / name, next.depth + 1 });
    }
    return true;
}

} // namespace tav::brisel
