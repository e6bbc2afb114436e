#pragma once

// A device's pipeline cache and the file it is kept in between runs. The file holds a header of
// ours (a tag, its version, the data's size and a checksum) before the driver's data, so that a
// file cut short or changed on disk is never handed to the driver; data of another device or
// driver is recognised by the driver's own header and left out as well.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace VelGpu::Private {

// The driver's data kept in the file, when the file holds data of this adapter's driver; empty
// when there is no file, and, with a warning naming the file, when it cannot be read, is broken or
// comes from another device or driver.
std::vector<uint8_t> readPipelineCacheFile(const std::filesystem::path &file, const VkPhysicalDeviceProperties &adapter);

// Writes the data in place of the file (through a file beside it, so that a run ending half-way
// leaves the old file whole); false, with a warning, when it cannot.
bool writePipelineCacheFile(const std::filesystem::path &file, const std::vector<uint8_t> &data);

// A pipeline cache with the data (empty for a fresh one); null with an error logged when the
// driver makes none.
VkPipelineCache createPipelineCache(VkDevice device, const std::vector<uint8_t> &initialData);

// What the cache holds now; empty when the driver gives nothing.
std::vector<uint8_t> pipelineCacheData(VkDevice device, VkPipelineCache cache);

} // namespace VelGpu::Private
