/*
 * Reads whole files into memory through an owned stream, reporting I/O failure by return value and
 * log. A caller opens the File, then calls readAll(), which asks the file system for the size, has
 * prepareLargeBuffer() ready the memory and fills it with one read. The stream may be opened and
 * closed repeatedly, while the path stays fixed for the object's life.
 */
#include <VelUtils/file.h>

#include <VelUtils/logging.h>

#include <filesystem>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <fstream>
#include <system_error>

namespace VelUtils {

namespace {

std::filesystem::path pathFromUtf8(const std::string &path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

} // namespace

void prepareLargeBuffer(uint8_t *data, size_t size)
{
#ifdef __linux__
    constexpr size_t HugePage = size_t(2) << 20;
    constexpr size_t Page = 4096;
    if (size < 4 * HugePage)
        return;
    const auto start = reinterpret_cast<uintptr_t>(data);
    // Advice may cover only whole pages inside the buffer, so the start rounds up and the end
    // down: 8 MiB starting at address 3 MiB gives 4 MiB to 10 MiB.
    const auto hugeBegin = (start + HugePage - 1) & ~(HugePage - 1);
    const auto hugeEnd = (start + size) & ~(HugePage - 1);
    if (hugeEnd > hugeBegin)
        ::madvise(reinterpret_cast<void *>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Populating comes after the huge page advice, so that these faults can already be served with
    // huge pages.
    const auto pageBegin = (start + Page - 1) & ~(Page - 1);
    const auto pageEnd = (start + size) & ~(Page - 1);
    if (pageEnd > pageBegin)
        ::madvise(reinterpret_cast<void *>(pageBegin), pageEnd - pageBegin, MADV_POPULATE_WRITE);
#endif
#else
    (void)data;
    (void)size;
#endif
}

File::File(const std::string &path)
    : m_path(path)
    , m_stream(std::make_unique<std::fstream>())
{
}

File::~File()
{
    try {
        close();
    } catch (const std::exception &) {
        VEL_DEFAULT_LOG_WARN("Exception caught when destroying file handle, path: {}", m_path);
    }
}

bool File::exists() const
{
    std::error_code error;
    return std::filesystem::is_regular_file(pathFromUtf8(m_path), error);
}

bool File::open(std::ios_base::openmode mode)
{
    close();
    m_stream->clear();
    m_stream->open(pathFromUtf8(m_path), mode);
    return m_stream->is_open();
}

bool File::isOpen() const
{
    return m_stream->is_open();
}

void File::close()
{
    if (!m_stream->is_open())
        return;
    m_stream->flush();
    m_stream->close(); // a failed close sets the fail state
}

ByteBuffer File::readAll()
{
    if (!m_stream->is_open())
        return {};

    std::error_code error;
    const auto size = std::filesystem::file_size(pathFromUtf8(m_path), error);
    if (error) {
        VEL_DEFAULT_LOG_ERROR("Cannot read the size of {}: {}", m_path, error.message());
        return {};
    }
    if (size == 0)
        return {};

    // seekg does nothing while the fail bit is set, so the state is cleared first.
    m_stream->clear();
    m_stream->seekg(0, std::ios::beg);
    ByteBuffer data;
    // The memory must exist before it is prepared, and resize() then stays within this capacity
    // instead of moving to fresh pages.
    data.reserve(size);
    prepareLargeBuffer(data.data(), size);
    data.resize(size); // left uninitialised: the read below fills every byte, or the result is dropped
    // On Windows a text-mode stream shrinks CRLF to one character, which makes the count fall
    // short of the size, so callers need std::ios::binary.
    m_stream->read(reinterpret_cast<char *>(data.data()), static_cast<std::streamsize>(size));
    const auto readCount = static_cast<uint64_t>(m_stream->gcount());
    if (readCount != size) {
        // The file shrank or failed under us: a zero-padded tail must not pass for its content.
        VEL_DEFAULT_LOG_ERROR("Read only {} of {} bytes from {}", readCount, size, m_path);
        m_stream->clear();
        return {};
    }
    return data;
}

} // namespace VelUtils
