#include "model_io_system.h"

#include <VelUtils/logging.h>

#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include <sys/stat.h>

namespace tav::brisel {

namespace {

std::atomic<bool> readHookSet{ false };
std::mutex readHookMutex;
std::shared_ptr<const Private::ModelReadHook> readHook;

void runReadHook(const std::filesystem::path &file, const std::atomic<bool> *cancelled)
{
    if (!readHookSet.load(std::memory_order_acquire))
        return;
    std::shared_ptr<const Private::ModelReadHook> hook;
    {
        const std::lock_guard lock(readHookMutex);
        hook = readHook;
    }
    if (hook)
        (*hook)(file, cancelled);
}

// The OBJ importer parses its file block by block, each as large as one read returns, and stops
// only at a read: a cancelled import parsed on for up to 16 MiB, most of a second. Its buffer takes
// short reads as the block size, so the model file's reads are capped. Other formats read a file in
// one call and are never capped. A failed read only ends the OBJ parse, and the importer then builds
// a scene of what it parsed, for a large file again the better part of a second: once cancelled, an
// OBJ model file's read ends the import with an error, as the importer's own parse faults do.
constexpr size_t ObjReadBytes = size_t(1) << 20;

bool isObjFile(const std::filesystem::path &path)
{
    return lowerCase(path.extension().string()) == ".obj";
}

class RegularFileStream : public Assimp::IOStream
{
public:
    // An OBJ model file is read in capped parts and raises its reads' cancellation.
    RegularFileStream(std::FILE *file, std::filesystem::path path, const std::atomic<bool> *cancelled,
                      bool objModel)
        : m_file(file)
        , m_path(std::move(path))
        , m_cancelled(cancelled)
        , m_objModel(objModel)
    {
        std::fseek(m_file, 0, SEEK_END);
        const long size = std::ftell(m_file);
        m_size = size > 0 ? static_cast<size_t>(size) : 0;
        std::fseek(m_file, 0, SEEK_SET);
    }
    ~RegularFileStream() override { std::fclose(m_file); }

    size_t Read(void *buffer, size_t size, size_t count) override
    {
        if (size == 0)
            return 0;
        if (!cancelled())
            runReadHook(m_path, m_cancelled);
        if (cancelled()) {
            if (m_objModel)
                throw std::runtime_error("the import was abandoned");
            return 0;
        }
        if (m_objModel)
            count = std::min(count, std::max<size_t>(ObjReadBytes / size, 1));
        return std::fread(buffer, size, count, m_file);
    }
    size_t Write(const void *, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        if (cancelled())
            return aiReturn_FAILURE;
        const int whence = origin == aiOrigin_CUR ? SEEK_CUR : origin == aiOrigin_END ? SEEK_END : SEEK_SET;
        return std::fseek(m_file, static_cast<long>(offset), whence) == 0 ? aiReturn_SUCCESS : aiReturn_FAILURE;
    }
    size_t Tell() const override
    {
        const long position = std::ftell(m_file);
        return position > 0 ? static_cast<size_t>(position) : 0;
    }
    size_t FileSize() const override { return m_size; }
    void Flush() override {}

private:
    bool cancelled() const { return Private::isCancelled(m_cancelled); }

    std::FILE *m_file;
    std::filesystem::path m_path;
    const std::atomic<bool> *m_cancelled;
    bool m_objModel;
    size_t m_size = 0;
};

} // namespace

std::optional<VelUtils::ByteBuffer> readModelFile(const std::filesystem::path &file, const std::atomic<bool> *cancelled)
{
    // A part is what a cancel may have to wait for: a few milliseconds of a disk.
    constexpr size_t partBytes = size_t(4) << 20;
    if (Private::isCancelled(cancelled))
        return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> opened(openRegularFile(file), &std::fclose);
    if (!opened)
        return std::nullopt;
    VelUtils::ByteBuffer bytes;
    struct stat status {};
    if (::fstat(::fileno(opened.get()), &status) == 0 && status.st_size > 0)
        bytes.reserve(static_cast<size_t>(status.st_size) + 1);
    for (;;) {
        runReadHook(file, cancelled);
        if (Private::isCancelled(cancelled))
            return std::nullopt;
        const size_t size = bytes.size();
        bytes.resize(size + partBytes);
        const size_t read = std::fread(bytes.data() + size, 1, partBytes, opened.get());
        bytes.resize(size + read);
        if (read < partBytes)
            break;
    }
    if (std::ferror(opened.get()))
        return std::nullopt;
    return bytes;
}

void Private::setModelReadHook(ModelReadHook hook)
{
    const std::lock_guard lock(readHookMutex);
    readHook = hook ? std::make_shared<const ModelReadHook>(std::move(hook)) : nullptr;
    readHookSet.store(readHook != nullptr, std::memory_order_release);
}

ModelIoSystem::ModelIoSystem(std::filesystem::path modelPath, std::shared_ptr<ModelFileLookup> lookup,
                             const std::atomic<bool> *cancelled)
    : m_modelPath(std::move(modelPath))
    , m_cancelled(cancelled)
    , m_lookup(lookup ? std::move(lookup) : std::make_shared<ModelFileLookup>(m_modelPath.parent_path(), cancelled))
{
}

ModelIoSystem::~ModelIoSystem() = default;

std::optional<std::filesystem::path> ModelIoSystem::resolve(const char *file) const
{
    if (!file)
        return std::nullopt;
    const std::filesystem::path asked(file);
    if (asked == m_modelPath)
        return isRegularFile(asked) ? std::optional(asked) : std::nullopt;
    std::optional<std::filesystem::path> found = m_lookup->find(file);
    // Something there that cannot be read is worth a word; an unreadable folder or an over-long
    // path only means the reference is skipped.
    struct stat status {};
    if (!found && m_warned.insert(file).second && ::stat(asked.c_str(), &status) == 0)
        VEL_DEFAULT_LOG_WARN("Model {}: \"{}\" is not a regular file and is not read", m_modelPath.string(), file);
    return found;
}

bool ModelIoSystem::Exists(const char *file) const
{
    return resolve(file).has_value();
}

char ModelIoSystem::getOsSeparator() const
{
    return '/';
}

Assimp::IOStream *ModelIoSystem::Open(const char *file, const char *mode)
{
    if (!mode || std::string_view(mode).find_first_of("wa+") != std::string_view::npos)
        return nullptr;
    if (Private::isCancelled(m_cancelled))
        return nullptr;
    const std::optional<std::filesystem::path> found = resolve(file);
    std::FILE *opened = found ? openRegularFile(*found) : nullptr;
    if (!opened)
        return nullptr;
    const bool objModel = *found == m_modelPath && isObjFile(m_modelPath);
    return new RegularFileStream(opened, *found, m_cancelled, objModel);
}

void ModelIoSystem::Close(Assimp::IOStream *stream)
{
    delete stream;
}

} // namespace tav::brisel
