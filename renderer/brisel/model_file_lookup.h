#pragma once

#include "cancel_flag.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tav::brisel {

// Whether path names a regular file (links followed). FIFOs, devices, sockets and folders are not:
// opening a FIFO waits for a writer, reading a device may never end.
bool isRegularFile(const std::filesystem::path &path);

// Opens path for binary reading only when it is a regular file, without waiting on a FIFO whose
// writer is missing. Null otherwise.
std::FILE *openRegularFile(const std::filesystem::path &path);

// text with its ASCII letters in lower case, as file names and model names are compared.
std::string lowerCase(std::string_view text);

// The last part of a reference as a model file stores it: '/', '\' and a drive letter's ':' all
// separate, since models carry the paths of the machine that wrote them.
std::string referenceFileName(std::string_view reference);

// Finds the files a model refers to the way model viewers do. A relative reference lies against the
// model's folder (".." included), an absolute one is taken as written. When nothing is there, the
// reference's file name is looked for in the model's folder and then in its sub-folders, breadth
// first and in name order, at most three levels down; in each folder exact case comes before any
// letter case. Only regular files are ever found.
//
// One lookup serves a whole load: each folder is read once, when a search first reaches it, into
// an index of its file names, and each name is searched for once. A model in a crowded folder (a
// home folder, a download folder) reads at most the budget's folders and entries; what lies beyond
// is not found. Nothing here throws for an unreadable folder or an over-long path: such a
// reference finds nothing. Once the load's cancel flag is set, a search stops within a few hundred
// directory entries and finds nothing.
class ModelFileLookup
{
public:
    struct Budget
    {
        size_t folders = 512;
        // Directory entries of every kind, over all folders read.
        size_t entries = 250'000;
    };

    explicit ModelFileLookup(std::filesystem::path modelFolder, const std::atomic<bool> *cancelled = nullptr);
    ModelFileLookup(std::filesystem::path modelFolder, Budget budget, const std::atomic<bool> *cancelled = nullptr);
    ~ModelFileLookup();
    ModelFileLookup(const ModelFileLookup &) = delete;
    ModelFileLookup &operator=(const ModelFileLookup &) = delete;

    // The reference without the double quotes some exporters put around it.
    std::optional<std::filesystem::path> find(std::string_view reference);

    // What the searches have read so far.
    size_t foldersRead() const { return m_folders.size(); }
    size_t entriesRead() const { return m_entriesRead; }

private:
    // The regular files of one folder: their names and lower-case names in one block of text,
    // ordered by lower-case name, then by name.
    struct FolderIndex
    {
        std::filesystem::path folder;
        std::string text;
        struct Name
        {
            uint32_t offset;
            uint32_t length;
        };
        std::vector<Name> names;

        std::string_view name(const Name &entry) const { return { text.data() + entry.offset, entry.length }; }
        std::string_view lowerName(const Name &entry) const
        {
            return { text.data() + entry.offset + entry.length, entry.length };
        }
        std::optional<std::string_view> find(std::string_view name, std::string_view lowerName) const;
    };
    struct PendingFolder
    {
        std::filesystem::path folder;
        int depth;
    };

    std::optional<std::filesystem::path> findByName(const std::string &name);
    std::optional<std::filesystem::path> findInFolder(const FolderIndex &index, const std::string &name,
                                                      const std::string &lowerName) const;
    // Reads the next folder of the breadth-first walk; false once there is none or the budget is spent.
    bool readNextFolder();
    bool cancelled() const { return Private::isCancelled(m_cancelled); }

    std::filesystem::path m_modelFolder;
    Budget m_budget;
    const std::atomic<bool> *m_cancelled = nullptr;
    std::vector<FolderIndex> m_folders;
    std::deque<PendingFolder> m_pending;
    size_t m_entriesRead = 0;
    std::unordered_map<std::string, std::optional<std::filesystem::path>> m_foundByName;
};

} // namespace tav::brisel
