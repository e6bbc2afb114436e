/*
 * Compares the sizes a binary glTF file claims for itself with the bytes it really has, and
 * returns the first mismatch as text. A file that cannot be opened or lacks the glTF magic yields
 * no fault, so other model formats pass through. The header is tested first, since the later
 * checks rely on a claimed length that fits the file; version 2 then has its chunks walked one by
 * one, version 1 its single content length compared.
 */
#include "model_container_check.h"

#include "model_file_lookup.h"

#include <VelUtils/logging.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tav::brisel {

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The container's numbers are little-endian.
uint32_t readUint32(const uint8_t *bytes)
{
    // Widened before shifting: a plain byte promotes to signed int, where a top byte of 0x80 or
    // more would reach the sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool readAt(std::FILE *file, uint64_t offset, uint8_t *bytes, size_t count)
{
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

// Expects length to be no more than the file's size, which the caller has checked.
std::optional<std::string> versionTwoFault(std::FILE *file, uint64_t length)
{
    constexpr uint32_t jsonChunk = 0x4E4F534A;
    uint64_t offset = 12;
    int chunk = 0;
    while (offset < length) {
        std::array<uint8_t, 8> header{};
        if (offset + header.size() > length || !readAt(file, offset, header.data(), header.size()))
            return fmt::format("the binary glTF container's chunk {} at byte {} has no whole header", chunk, offset);
        const uint64_t chunkLength = readUint32(header.data());
        if (chunk == 0 && readUint32(header.data() + 4) != jsonChunk)
            return std::string("the binary glTF container does not begin with its JSON chunk");
        // With length 100, a first chunk at 12 claiming 90 bytes would end at 110, so it is
        // refused with 80 left. The sum is 64-bit, so a claim near 4 GiB cannot wrap past the
        // test.
        if (offset + header.size() + chunkLength > length)
            return fmt::format("the binary glTF container's chunk {} claims {} bytes, more than the {} bytes left in the file",
                               chunk, chunkLength, length - offset - header.size());
        // Even an empty chunk advances by its 8-byte header, so the loop ends.
        offset += header.size() + chunkLength;
        ++chunk;
    }
    // Reached when the claimed length is 12 or less.
    if (chunk == 0)
        return std::string("the binary glTF container holds no chunk");
    return std::nullopt;
}

} // namespace

std::optional<std::string> binaryGltfFault(const std::filesystem::path &path)
{
    const std::unique_ptr<std::FILE, FileCloser> file(openRegularFile(path));
    if (!file)
        return std::nullopt; // the importer names a file it cannot open
    std::array<uint8_t, 20> header{};
    // A short read is no error yet: the later tests of read decide which header fields may be
    // used.
    const size_t read = std::fread(header.data(), 1, header.size(), file.get());
    if (read < 4 || std::memcmp(header.data(), "glTF", 4) != 0)
        return std::nullopt;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return std::string("the binary glTF container's size cannot be read");
    const uint64_t fileSize = static_cast<uint64_t>(std::ftell(file.get()));
    if (read < 12)
        return fmt::format("the binary glTF container is {} bytes long, shorter than its 12-byte header", fileSize);

    const uint32_t version = readUint32(header.data() + 4);
    const uint64_t length = readUint32(header.data() + 8);
    if (version != 1 && version != 2)
        return fmt::format("the binary glTF container has version {}; versions 1 and 2 are read", version);
    if (length > fileSize)
        return fmt::format("the binary glTF container claims {} bytes, but the file has {}", length, fileSize);
    if (version == 2)
        return versionTwoFault(file.get(), length);
    // Version 1 holds its one content (the scene's JSON) right after a 20-byte header.
    if (read < 20 || length < 20)
        return std::string("the binary glTF container is shorter than its 20-byte header");
    const uint64_t contentLength = readUint32(header.data() + 12);
    if (20 + contentLength > length)
        return fmt::format("the binary glTF container's content claims {} bytes, more than the {} bytes it holds",
                           contentLength, length - 20);
    return std::nullopt;
}

} // namespace tav::brisel
