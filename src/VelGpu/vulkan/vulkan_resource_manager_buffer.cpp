/*
 * Creates, maps and destroys the Vulkan buffers whose records live in m_buffers. Creation
 * translates the options, picks a memory allocator, makes buffer and allocation together and
 * stores them in a record under a handle; initial data then goes in through the record's own map
 * and unmap. Each record keeps the allocator it came from, because mapping and destruction must go
 * back to that one, and for exported memory it is not the device's default allocator.
 */
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_memory_export.h>
#include <VelGpu/vulkan/vulkan_object_name.h>

#include <cstring>

namespace VelGpu {

Handle<Buffer_t> VulkanResourceManager::createBuffer(const Handle<Device_t> &deviceHandle, const BufferOptions &options,
                                                     const void *initialData)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Error when creating buffer: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }

    VkBufferCreateInfo bufferInfo{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
    bufferInfo.size = options.size;
    bufferInfo.usage = options.usage.toInt();
    bufferInfo.sharingMode = static_cast<VkSharingMode>(options.sharingMode);
    // The index array is borrowed from options, not copied. Vulkan reads it only for concurrent
    // sharing, where the buffer is used by several queue families without ownership transfers.
    if (!options.queueTypeIndices.empty()) {
        bufferInfo.queueFamilyIndexCount = static_cast<uint32_t>(options.queueTypeIndices.size());
        bufferInfo.pQueueFamilyIndices = options.queueTypeIndices.data();
    }

    Private::AllocationCreateInfo allocationCreateInfo;
    allocationCreateInfo.usage = options.memoryUsage;

    Private::MemoryAllocator *allocator = device->allocator;
    // Declared outside the branch because bufferInfo.pNext may point to it until the buffer has
    // been created.
    VkExternalMemoryBufferCreateInfo externalInfo{ VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO };
    const bool exported = options.externalMemoryHandleType != 0;
    if (exported) {
        externalInfo.handleTypes = options.externalMemoryHandleType;
        bufferInfo.pNext = &externalInfo;
        allocationCreateInfo.flags |= Private::AllocationCreateDedicatedMemory;
        allocator = device->getOrCreateExternalMemoryAllocator(options.externalMemoryHandleType);
    }

    VkBuffer buffer = VK_NULL_HANDLE;
    Private::MemoryAllocation *allocation = nullptr;
    Private::AllocationInfo allocationInfo;
    const VkResult result =
            Private::createBuffer(allocator, bufferInfo, allocationCreateInfo, &buffer, &allocation, &allocationInfo);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating buffer: {}", result);
        return {};
    }

    VulkanBuffer record;
    record.buffer = buffer;
    record.allocation = allocation;
    record.allocator = allocator;
    record.resourceManager = this;
    record.deviceHandle = deviceHandle;
    if (exported)
        record.memoryHandle = Private::getMemoryHandle(*device, allocationInfo, options.externalMemoryHandleType);
    // Vulkan allows the address query only for buffers created with this usage, so other records
    // keep their default deviceAddress.
    if (options.usage.testFlag(BufferUsageFlagBits::ShaderDeviceAddressBit)) {
        VkBufferDeviceAddressInfo addressInfo{ VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO };
        addressInfo.buffer = buffer;
        record.deviceAddress = vkGetBufferDeviceAddress(device->device, &addressInfo);
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_BUFFER, Private::objectHandle(buffer), options.label);

    const Handle<Buffer_t> handle = m_buffers.emplace(std::move(record));

    // Copies options.size bytes, so initialData must be at least that long and options.memoryUsage
    // must give memory the host can map. If mapping fails, the error is logged and the handle is
    // still returned, with the initial data not written.
    if (initialData) {
        VulkanBuffer *created = m_buffers.get(handle);
        if (void *mapped = created->map()) {
            std::memcpy(mapped, initialData, options.size);
            created->unmap();
        } else {
            VELGPU_LOG_ERROR("Unable to map buffer memory for its initial data");
        }
    }
    return handle;
}

void VulkanResourceManager::deleteBuffer(const Handle<Buffer_t> &handle)
{
    deleteRecord(m_buffers, handle, [](VulkanBuffer &buffer) {
        Private::destroyBuffer(buffer.allocator, buffer.buffer, buffer.allocation);
    });
}

void *VulkanBuffer::map()
{
    void *data = nullptr;
    // Failure is reported as a null pointer, and mapped is reset with it, so callers need to test
    // only the result.
    if (Private::mapMemory(allocator, allocation, &data) != VK_SUCCESS)
        data = nullptr;
    mapped = data;
    return mapped;
}

void VulkanBuffer::unmap()
{
    Private::unmapMemory(allocator, allocation);
    mapped = nullptr;
}

} // namespace VelGpu
