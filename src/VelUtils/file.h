#pragma once

#include <VelUtils/byte_buffer.h>

#include <cstddef>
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

// Readies fresh memory that is about to be filled whole: huge pages where the kernel gives them, and
// every page faulted in by one call. Its first touch page by page can cost more than reading a file
// into it. Does nothing for less than 8 MiB.
void prepareLargeBuffer(uint8_t *data, size_t size);

} // namespace VelUtils
