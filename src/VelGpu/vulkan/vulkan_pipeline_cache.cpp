/*
 * Keeps the driver's pipeline cache data on disk between runs and makes a cache from it.
 * pipelineCacheData takes the bytes from the driver, writePipelineCacheFile puts a FileHeader
 * before them, readPipelineCacheFile checks and strips that header, and createPipelineCache offers
 * the bytes to the driver. An empty vector stands for nothing kept, so a failed read leads to a
 * fresh cache instead of an error. Writer and reader must agree on the header's layout and on the
 * checksum.
 */
#include "vulkan_pipeline_cache.h"

#include "vulkan_logging.h"

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace VelGpu::Private {

namespace {

constexpr std::array<char, 8> fileTag = { 'V', 'e', 'l', 'G', 'p', 'u', 'P', 'C' };
// A file with any other number is read as broken, so raising this drops the files kept so far; a
// change to FileHeader or checksumOf calls for it.
constexpr uint32_t fileVersion = 1;

// Ours, before the driver's data; all numbers little-endian as the machine writes them.
struct FileHeader {
    std::array<char, 8> tag{};
    uint32_t version = 0;
    // Fills the four bytes that would otherwise be padding before dataSize, so what is written
    // there is defined; the reader does not check it.
    uint32_t reserved = 0;
    uint64_t dataSize = 0;
    uint64_t checksum = 0;
};
static_assert(sizeof(FileHeader) == 32);

// FNV-1a over the data: enough to tell a file changed or cut on disk from the one written.
uint64_t checksumOf(const uint8_t *data, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The header every driver puts first (Vulkan's VK_PIPELINE_CACHE_HEADER_VERSION_ONE layout).
bool isThisDriversData(const std::vector<uint8_t> &data, const VkPhysicalDeviceProperties &adapter)
{
    VkPipelineCacheHeaderVersionOne header{};
    if (data.size() < sizeof(header))
        return false;
    std::memcpy(&header, data.data(), sizeof(header));
    // A header longer than the struct is accepted as long as it fits in the data. The UUID is
    // compared besides the ids, since a driver update can change it on the same device.
    return header.headerSize >= sizeof(header) && header.headerSize <= data.size()
            && header.headerVersion == VK_PIPELINE_CACHE_HEADER_VERSION_ONE && header.vendorID == adapter.vendorID
            && header.deviceID == adapter.deviceID
            && std::memcmp(header.pipelineCacheUUID, adapter.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

} // namespace

std::vector<uint8_t> readPipelineCacheFile(const std::filesystem::path &file, const VkPhysicalDeviceProperties &adapter)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return {};
    std::vector<uint8_t> bytes;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in || !std::filesystem::is_regular_file(file, error))
            throw std::runtime_error("not a readable file");
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception &) { // the stream buffer throws when the system refuses a read
        VELGPU_LOG_WARNING("Cannot read the pipeline cache {}; starting with an empty cache", file.string());
        return {};
    }
    FileHeader header;
    if (bytes.size() >= sizeof(header))
        std::memcpy(&header, bytes.data(), sizeof(header));
    const uint8_t *data = bytes.data() + sizeof(header);
    // The order matters: dataSize must equal the bytes present before checksumOf reads that many.
    // A 132-byte file has to say 100; cut to 120 bytes it leaves 88, and is refused before the
    // checksum runs.
    if (bytes.size() < sizeof(header) || header.tag != fileTag || header.version != fileVersion
        || header.dataSize != bytes.size() - sizeof(header) || header.checksum != checksumOf(data, header.dataSize)) {
        VELGPU_LOG_WARNING("The pipeline cache {} is broken; starting with an empty cache", file.string());
        return {};
    }
    std::vector<uint8_t> driverData(data, data + header.dataSize);
    if (!isThisDriversData(driverData, adapter)) {
        VELGPU_LOG_WARNING("The pipeline cache {} comes from another device or driver; starting with an empty cache",
                           file.string());
        return {};
    }
    return driverData;
}

bool writePipelineCacheFile(const std::filesystem::path &file, const std::vector<uint8_t> &data)
{
    std::error_code error;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    std::filesystem::path written = file;
    // Appends to the name without a separator: a.bin becomes a.bin.new in the same directory, so
    // the rename does not cross file systems.
    written += ".new";
    FileHeader header;
    header.tag = fileTag;
    header.version = fileVersion;
    header.dataSize = data.size();
    header.checksum = checksumOf(data.data(), data.size());
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(&header), sizeof(header));
        out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        // Closing flushes the buffer, so a full disk shows in the stream's state here, before the
        // rename can put a cut file in place.
        out.close();
        if (!out) {
            VELGPU_LOG_WARNING("Cannot write the pipeline cache {}", written.string());
            std::filesystem::remove(written, error);
            return false;
        }
    }
    std::filesystem::rename(written, file, error);
    if (error) {
        VELGPU_LOG_WARNING("Cannot write the pipeline cache {}: {}", file.string(), error.message());
        // This call overwrites error, so the message above has to be logged first.
        std::filesystem::remove(written, error);
        return false;
    }
    return true;
}

VkPipelineCache createPipelineCache(VkDevice device, const std::vector<uint8_t> &initialData)
{
    VkPipelineCacheCreateInfo info{ VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO };
    info.initialDataSize = initialData.size();
    info.pInitialData = initialData.empty() ? nullptr : initialData.data();
    VkPipelineCache cache = VK_NULL_HANDLE;
    VkResult result = vkCreatePipelineCache(device, &info, nullptr, &cache);
    // Only a refusal of kept data is worth a second try; with empty data the same call would just
    // be repeated.
    if (result != VK_SUCCESS && !initialData.empty()) {
        VELGPU_LOG_WARNING("The driver refused the kept pipeline cache ({}); starting with an empty cache", result);
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        result = vkCreatePipelineCache(device, &info, nullptr, &cache);
    }
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating pipeline cache: {}", result);
        return VK_NULL_HANDLE;
    }
    return cache;
}

std::vector<uint8_t> pipelineCacheData(VkDevice device, VkPipelineCache cache)
{
    if (cache == VK_NULL_HANDLE)
        return {};
    size_t size = 0;
    if (vkGetPipelineCacheData(device, cache, &size, nullptr) != VK_SUCCESS || size == 0)
        return {};
    std::vector<uint8_t> data(size);
    // A cache that grew since the first call makes this VK_INCOMPLETE, which counts as no data
    // rather than as a partial copy.
    if (vkGetPipelineCacheData(device, cache, &size, data.data()) != VK_SUCCESS)
        return {};
    // The driver may write less than it first announced; size now holds the real count.
    data.resize(size);
    return data;
}

} // namespace VelGpu::Private
