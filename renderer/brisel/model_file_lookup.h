#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::brisel {

// Whether path names a regular file (links followed). FIFOs, devices, sockets and folders are not:
// opening a FIFO waits for a writer, reading a device may never end.
bool isRegularFile(const std::filesystem::path &path);

// Opens path for binary reading only when it is a regular file, without waiting on a FIFO whose
// writer is missing. Null otherwise.
std::FILE *openRegularFile(const std::filesystem::path &path);

// The last part of a reference as a model file stores it: '/', '\' and a drive letter's ':' all
// separate, since models carry the paths of the machine that wrote them.
std::string referenceFileName(std::string_view reference);

// Finds the files a model refers to the way model viewers do. A relative reference lies against the
// model's folder (".." included), an absolute one is taken as written. When nothing is there, the
// reference's file name is looked for in the model's folder and then in its sub-folders, breadth
// first and in name order, at most three levels down; in each folder exact case comes before any
// letter case. Only regular files are ever found.
class ModelFileLookup
{
public:
    explicit ModelFileLookup(std::filesystem::path modelFolder);

    // The reference without the double quotes some exporters put around it.
    std::optional<std::filesystem::path> find(std::string_view reference);

private:
    std::optional<std::filesystem::path> findByName(const std::string &name);
    const std::vector<std::filesystem::path> &searchFolders();
    const std::vector<std::string> &regularFileNames(const std::filesystem::path &folder);

    std::filesystem::path m_modelFolder;
    std::optional<std::vector<std::filesystem::path>> m_searchFolders;
    std::map<std::filesystem::path, std::vector<std::string>> m_fileNames;
};

} // namespace tav::brisel
