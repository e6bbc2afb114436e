#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Brisel {

class EmbeddedDirectory;

// The bytes of one built-in file; they live in the program's read-only data for the whole run.
struct EmbeddedFile {
    const std::byte *begin = nullptr;
    const std::byte *end = nullptr;

    size_t size() const { return static_cast<size_t>(end - begin); }
    std::span<const std::byte> bytes() const { return { begin, end }; }
};

// One entry of a tree: a file or a directory.
struct EmbeddedEntry {
    const EmbeddedFile *file = nullptr;
    const EmbeddedDirectory *directory = nullptr;
    bool isFile = false;
};

class EmbeddedDirectory
{
public:
    // Used only while a tree is built. A name is one path component; a name already present keeps
    // its first entry (and addSubdirectory then returns the existing directory, or null for a file).
    const EmbeddedEntry *addFile(const std::string &name, const std::byte *begin, const std::byte *end);
    std::pair<EmbeddedDirectory *, const EmbeddedEntry *> addSubdirectory(const std::string &name);

    // In insertion order.
    const std::list<EmbeddedFile> &files() const { return m_files; }
    const std::list<EmbeddedDirectory> &subdirectories() const { return m_subdirectories; }
    // Files and subdirectories by name.
    const std::map<std::string, EmbeddedEntry> &entries() const { return m_entries; }

private:
    // Lists, so that the entries' pointers survive later additions.
    std::list<EmbeddedFile> m_files;
    std::list<EmbeddedDirectory> m_subdirectories;
    std::map<std::string, EmbeddedEntry> m_entries;
};

// Every entry of a tree by its normalised full path; the root is under "".
using EmbeddedIndex = std::map<std::string, const EmbeddedEntry *>;

// The path as the index keys it: leading and trailing slashes removed, runs of slashes made one.
// Nothing else is special: "." and ".." are ordinary names, case matters, a backslash is a character.
std::string normalizeResourcePath(std::string path);

// A read-only file system over one index; cheap to copy.
class EmbeddedFileSystem
{
public:
    explicit EmbeddedFileSystem(const EmbeddedIndex *index)
        : m_index(index)
    {
    }

    // The entry of the normalised path, or null.
    const EmbeddedEntry *entry(std::string path) const;
    // The file at the path; a missing path or a directory throws std::system_error with
    // std::errc::no_such_file_or_directory and the path as passed.
    EmbeddedFile open(const std::string &path) const;

    const EmbeddedIndex &index() const { return *m_index; }

private:
    const EmbeddedIndex *m_index;
};

// Root, directories and index of one tree, built once and never changed afterwards.
class EmbeddedTree
{
public:
    EmbeddedTree();
    EmbeddedTree(const EmbeddedTree &) = delete;
    EmbeddedTree &operator=(const EmbeddedTree &) = delete;

    // The parent directory must already be in the tree; a full path without leading or trailing slash.
    void addDirectory(const std::string &path);
    void addFile(const std::string &path, const std::byte *begin, const std::byte *end);

    const EmbeddedIndex &index() const { return m_index; }

private:
    std::pair<EmbeddedDirectory *, std::string> parentAndName(const std::string &path);

    EmbeddedDirectory m_root;
    EmbeddedEntry m_rootEntry;
    EmbeddedIndex m_index;
    // The index holds constant entries; building needs the directories writable.
    std::map<std::string, EmbeddedDirectory *> m_directories;
};

// A SPIR-V module's words, copied out of its bytes (which need not be aligned for 32-bit reads).
std::vector<uint32_t> spirvWords(const EmbeddedFile &file);

} // namespace Brisel
