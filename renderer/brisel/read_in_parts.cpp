/*
 * Collects what is left of the file in one growing buffer: each round adds 4 MiB at the end, reads
 * into it and trims it to what arrived. A short read ends the loop, and ferror then tells a
 * failure from the end of the file.
 */
#include "read_in_parts.h"

#include "cancel_flag.h"

#include <sys/stat.h>

namespace tav::brisel::Private {

std::optional<VelUtils::ByteBuffer> readInParts(std::FILE *file, const std::atomic<bool> *cancelled,
                                                const std::function<void()> &beforePart)
{
    constexpr size_t partBytes = size_t(4) << 20;
    VelUtils::ByteBuffer bytes;
    struct stat status {};
    if (::fstat(::fileno(file), &status) == 0 && status.st_size > 0)
        bytes.reserve(static_cast<size_t>(status.st_size) + 1);
    for (;;) {
        if (beforePart)
            beforePart();
        if (isCancelled(cancelled))
            return std::nullopt;
        const size_t size = bytes.size();
        bytes.resize(size + partBytes);
        const size_t read = std::fread(bytes.data() + size, 1, partBytes, file);
        bytes.resize(size + read);
        // A file of exactly 4 MiB takes a second round, which reads 0 bytes and stops here.
        if (read < partBytes)
            break;
    }
    if (std::ferror(file))
        return std::nullopt;
    return bytes;
}

} // namespace tav::brisel::Private
