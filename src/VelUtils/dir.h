#pragma once

#include <filesystem>
#include <string>

namespace VelUtils {

// A directory path. Strings going in are UTF-8; strings coming out are UTF-8 with forward slashes.
class Dir
{
public:
    Dir() = default;
    explicit Dir(const std::string &path);
    explicit Dir(const std::filesystem::path &path);

    // The directory that contains the running executable; empty when it cannot be found.
    static Dir applicationDir();

    // The parent directory; logs and gives an empty Dir when there is none (a relative single name).
    Dir parent() const;

    // This directory joined with fileName, made absolute against the current directory.
    std::string absoluteFilePath(const std::string &fileName) const;

    const std::filesystem::path &path() const { return m_path; }
    std::string toString() const;
    bool isEmpty() const { return m_path.empty(); }

    friend bool operator==(const Dir &, const Dir &) = default;

private:
    std::filesystem::path m_path;
};

// The path as UTF-8, with backslashes turned into '/' where the platform uses them as separators.
std::string toUtf8GenericString(const std::filesystem::path &path);

} // namespace VelUtils
