#pragma once

#include <VelUtils/byte_buffer.h>

#include <cstdint>
#include <iosfwd>
#include <ios>
#include <memory>
#include <string>
#include <vector>

namespace VelUtils {

// A path with an owned file stream, for reading whole files.
class File
{
public:
    explicit File(const std::string &path);
    ~File();

    File(const File &) = delete;
    File &operator=(const File &) = delete;

    const std::string &path() const { return m_path; }

    // True exactly when the path names an existing regular file.
    bool exists() const;

    // Closes the stream first when it is open; returns whether the file is now open.
    bool open(std::ios_base::openmode mode);
    bool isOpen() const;
    void close();

    // The whole file, sized by the file system. Empty when the file is not open, is empty, its size
    // cannot be read or fewer bytes than that size could be read.
    ByteBuffer readAll();

private:
    std::string m_path;
    std::unique_ptr<std::fstream> m_stream;
};

} // namespace VelUtils
