/*
 * Creates ray tracing acceleration structures together with the buffers that store them, and
 * destroys both. Creation translates the caller's geometry descriptions, asks the device for the
 * sizes they need, makes a buffer of that size and places the structure in it. The record then
 * holds the buffer's handle, so deleting the structure also deletes its buffer. Nothing is built
 * here: the scratch sizes, type and flags stay in the record for whoever records the build.
 */
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/vulkan/vulkan_acceleration_structure.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_object_name.h>

#include <type_traits>
#include <variant>
#include <vector>

namespace VelGpu {

namespace {

// Describes the geometry's layout without any data: the address fields stay zero, which is enough
// for a size query because that depends on formats, strides and counts.
VkAccelerationStructureGeometryKHR toVulkan(const AccelerationStructureGeometry &geometry)
{
    VkAccelerationStructureGeometryKHR result{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR };
    std::visit(
            [&result](const auto &data) {
                using T = std::decay_t<decltype(data)>;
                // The alternative is picked at compile time. The last branch takes whatever is not
                // triangles or boxes, so a new alternative in the variant would compile as
                // instances unless it gets a branch of its own.
                if constexpr (std::is_same_v<T, AccelerationStructureGeometryTrianglesData>) {
                    result.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
                    auto &triangles = result.geometry.triangles;
                    // Assigning the whole struct sets sType and zeroes the remaining fields, so
                    // index type and addresses start from a known state.
                    triangles = { VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR };
                    triangles.vertexFormat = static_cast<VkFormat>(data.vertexFormat);
                    triangles.vertexStride = data.vertexStride;
                    triangles.maxVertex = data.maxVertex;
                    triangles.indexType = static_cast<VkIndexType>(data.indexType);
                } else if constexpr (std::is_same_v<T, AccelerationStructureGeometryAabbsData>) {
                    result.geometryType = VK_GEOMETRY_TYPE_AABBS_KHR;
                    auto &aabbs = result.geometry.aabbs;
                    aabbs = { VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_AABBS_DATA_KHR };
                    aabbs.stride = data.stride;
                } else {
                    result.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
                    auto &instances = result.geometry.instances;
                    instances = { VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR };
                    // Instances are expected as one packed array, not as an array of pointers to
                    // them.
                    instances.arrayOfPointers = VK_FALSE;
                }
            },
            geometry);
    return result;
}

} // namespace

Handle<AccelerationStructure_t> VulkanResourceManager::createAccelerationStructure(const Handle<Device_t> &deviceHandle,
                                                                                   const AccelerationStructureOptions &options)
{
    // Everything that can be checked is checked before the first object is made, so these early
    // returns have nothing to release.
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Error when creating acceleration structure: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }
    // The entry points are fetched whenever the adapter offers acceleration structures; using them
    // also needs the feature enabled on this device.
    if (!device->requestedFeatures.accelerationStructure || !device->vkCreateAccelerationStructureKHR ||
        !device->vkDestroyAccelerationStructureKHR || !device->vkGetAccelerationStructureBuildSizesKHR) {
        VELGPU_LOG_ERROR("Error when creating acceleration structure: {}", VK_ERROR_EXTENSION_NOT_PRESENT);
        return {};
    }

    // The two vectors run in parallel: entry i of maxPrimitiveCounts is the limit for geometry i.
    // The size query reads one count for each geometry, so both must be filled in the same loop.
    std::vector<VkAccelerationStructureGeometryKHR> geometries;
    std::vector<uint32_t> maxPrimitiveCounts;
    geometries.reserve(options.geometryTypesAndCount.size());
    maxPrimitiveCounts.reserve(options.geometryTypesAndCount.size());
    for (const AccelerationStructureGeometryAndCount &entry : options.geometryTypesAndCount) {
        geometries.push_back(toVulkan(entry.geometry));
        maxPrimitiveCounts.push_back(entry.maxPrimitiveCount);
    }

    VkAccelerationStructureBuildGeometryInfoKHR buildInfo{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR };
    buildInfo.type = static_cast<VkAccelerationStructureTypeKHR>(options.type);
    buildInfo.flags = options.flags;
    buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    buildInfo.geometryCount = static_cast<uint32_t>(geometries.size());
    // Only a pointer is stored, so geometries must stay unchanged and in scope until the size
    // query has run.
    buildInfo.pGeometries = geometries.data();

    VkAccelerationStructureBuildSizesInfoKHR sizes{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR };
    device->vkGetAccelerationStructureBuildSizesKHR(device->device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_HOST_KHR,
                                                    &buildInfo, maxPrimitiveCounts.data(), &sizes);
    // A reported scratch size of 0 is replaced by the size of the structure itself. With a
    // structure of 65536 bytes and an update size of 0, the record holds 65536; a size that is not
    // 0 is kept as reported.
    if (sizes.updateScratchSize == 0)
        sizes.updateScratchSize = sizes.accelerationStructureSize;
    if (sizes.buildScratchSize == 0)
        sizes.buildScratchSize = sizes.accelerationStructureSize;

    BufferOptions bufferOptions;
    bufferOptions.size = sizes.accelerationStructureSize;
    // Vulkan requires the storage usage bit on a buffer that holds an acceleration structure.
    bufferOptions.usage = BufferUsageFlagBits::AccelerationStructureStorageBit | BufferUsageFlagBits::ShaderDeviceAddressBit |
            BufferUsageFlagBits::StorageBufferBit;
    bufferOptions.memoryUsage = MemoryUsage::GpuOnly;
    // No initial data is passed, since the contents come from a later build.
    const Handle<Buffer_t> bufferHandle = createBuffer(deviceHandle, bufferOptions, nullptr);
    // A failed createBuffer gives a handle that names no record, so this one null check covers the
    // failure.
    const VulkanBuffer *buffer = getBuffer(bufferHandle);
    if (!buffer)
        return {}; // createBuffer has said why

    VkAccelerationStructureCreateInfoKHR createInfo{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR };
    createInfo.buffer = buffer->buffer;
    // The structure starts at offset 0 and fills the buffer, which is therefore never shared with
    // a second structure.
    createInfo.offset = 0;
    createInfo.size = sizes.accelerationStructureSize;
    createInfo.type = buildInfo.type;
    VkAccelerationStructureKHR accelerationStructure = VK_NULL_HANDLE;
    const VkResult result =
            device->vkCreateAccelerationStructureKHR(device->device, &createInfo, nullptr, &accelerationStructure);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating acceleration structure: {}", result);
        // No record refers to the buffer yet, so it must be deleted here or it would stay in the
        // pool with nobody holding its handle.
        deleteBuffer(bufferHandle);
        return {};
    }

    VulkanAccelerationStructure record;
    record.deviceHandle = deviceHandle;
    record.resourceManager = this;
    record.accelerationStructure = accelerationStructure;
    // From here on the record is responsible for the buffer, and deleteAccelerationStructure is
    // what releases it.
    record.bufferHandle = bufferHandle;
    record.type = options.type;
    record.accelerationStructureSize = sizes.accelerationStructureSize;
    record.updateScratchSize = sizes.updateScratchSize;
    record.buildScratchSize = sizes.buildScratchSize;
    record.flags = options.flags;
    const Handle<AccelerationStructure_t> handle = m_accelerationStructures.emplace(std::move(record));
    // The local VkAccelerationStructureKHR is used because record has been moved from.
    Private::setObjectName(*device, VK_OBJECT_TYPE_ACCELERATION_STRUCTURE_KHR, Private::objectHandle(accelerationStructure), options.label);
    return handle;
}

void VulkanResourceManager::deleteAccelerationStructure(const Handle<AccelerationStructure_t> &handle)
{
    // The lambda takes only the record, not the device, so deleteRecord runs it even when the
    // device no longer resolves. That way the buffer's delete is still requested; only the Vulkan
    // destroy call depends on the device.
    deleteRecord(m_accelerationStructures, handle, [this](VulkanAccelerationStructure &accelerationStructure) {
        const VulkanDevice *device = deviceOf(&accelerationStructure);
        if (device && device->vkDestroyAccelerationStructureKHR)
            device->vkDestroyAccelerationStructureKHR(device->device, accelerationStructure.accelerationStructure,
                                                      nullptr);
        // The buffer goes last because the structure lives in its memory.
        deleteBuffer(accelerationStructure.bufferHandle);
    });
}

} // namespace VelGpu
