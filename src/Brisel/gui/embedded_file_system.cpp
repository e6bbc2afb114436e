/*
 * Builds directory trees over file bytes linked into the program and finds files by path. An
 * EmbeddedTree grows parent first: addDirectory() and addFile() split the path, look up the
 * parent, add the name there and register the entry's address under the full path.
 * EmbeddedFileSystem only normalises a path and searches that index, so the tree must outlive it.
 */
#include "embedded_file_system.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

namespace Brisel {

const EmbeddedEntry *EmbeddedDirectory::addFile(const std::string &name, const std::byte *begin, const std::byte *end)
{
    // An existing entry stays untouched, so a repeated name returns the first entry, even if that
    // is a directory's.
    const auto [it, inserted] = m_entries.try_emplace(name);
    if (inserted) {
        const EmbeddedFile &file = m_files.emplace_back(EmbeddedFile{ begin, end });
        it->second = EmbeddedEntry{ &file, nullptr, true };
    }
    return &it->second;
}

std::pair<EmbeddedDirectory *, const EmbeddedEntry *> EmbeddedDirectory::addSubdirectory(const std::string &name)
{
    const auto [it, inserted] = m_entries.try_emplace(name);
    if (!inserted) {
        // The entry points to a constant directory, so the list is searched for the writable one
        // at the same address; a file's entry holds null and matches none.
        for (EmbeddedDirectory &existing : m_subdirectories)
            if (&existing == it->second.directory)
                return { &existing, &it->second };
        return { nullptr, &it->second }; // the name is a file's
    }
    EmbeddedDirectory &directory = m_subdirectories.emplace_back();
    it->second = EmbeddedEntry{ nullptr, &directory, false };
    return { &directory, &it->second };
}

std::string normalizeResourcePath(std::string path)
{
    const size_t first = path.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    const size_t last = path.find_last_not_of('/');
    std::string result;
    result.reserve(last + 1 - first);
    for (size_t i = first; i <= last; ++i) {
        // back() is valid because the first character copied is never a slash: "//a///b/" starts
        // at "a" and becomes "a/b".
        if (path[i] == '/' && result.back() == '/')
            continue;
        result.push_back(path[i]);
    }
    return result;
}

const EmbeddedEntry *EmbeddedFileSystem::entry(std::string path) const
{
    const auto it = m_index->find(normalizeResourcePath(std::move(path)));
    return it == m_index->end() ? nullptr : it->second;
}

EmbeddedFile EmbeddedFileSystem::open(const std::string &path) const
{
    const EmbeddedEntry *found = entry(path);
    if (!found || !found->isFile)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), path);
    return *found->file;
}

EmbeddedTree::EmbeddedTree()
    : m_rootEntry{ nullptr, &m_root, false }
{
    // With the root under "", a top-level name, whose parent path is empty, finds its parent like
    // any other path.
    m_index.emplace("", &m_rootEntry);
    m_directories.emplace("", &m_root);
}

std::pair<EmbeddedDirectory *, std::string> EmbeddedTree::parentAndName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string parentPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto parent = m_directories.find(parentPath);
    // Checked before anything is added, so a refused path leaves the tree as it was.
    if (name.empty() || parent == m_directories.end() || m_index.contains(path))
        throw std::logic_error("cannot add \"" + path + "\" to a built-in file tree");
    return { parent->second, std::move(name) };
}

void EmbeddedTree::addDirectory(const std::string &path)
{
    const auto [parent, name] = parentAndName(path);
    const auto [directory, entry] = parent->addSubdirectory(name);
    m_directories.emplace(path, directory);
    m_index.emplace(path, entry);
}

void EmbeddedTree::addFile(const std::string &path, const std::byte *begin, const std::byte *end)
{
    const auto [parent, name] = parentAndName(path);
    m_index.emplace(path, parent->addFile(name, begin, end));
}

std::vector<uint32_t> spirvWords(const EmbeddedFile &file)
{
    // The division drops a partial last word: 10 bytes give 2 words.
    std::vector<uint32_t> words(file.size() / sizeof(uint32_t));
    if (!words.empty())
        std::memcpy(words.data(), file.begin, words.size() * sizeof(uint32_t));
    return words;
}

} // namespace Brisel
