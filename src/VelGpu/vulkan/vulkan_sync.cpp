/*
 * Creates Vulkan fences and semaphores for the resource manager and, when asked, exports them as
 * native handles. Both creation methods take the same path: resolve the device, chain an export
 * structure into the create info if a handle type is given, create the object, export its handle,
 * name it and store it in the manager, whose handle is returned. An unknown device or a failed
 * creation gives an empty handle. A failed export does not: the object is still stored, with an
 * exported handle of kind None.
 */
#include <VelGpu/vulkan/vulkan_sync.h>

#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_object_name.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

namespace {

// Equal to Vulkan's opaque descriptor and opaque Win32 bits, which have the same values for fences
// and semaphores, so both exporters compare against them.
constexpr uint32_t OpaqueFileDescriptor = 1;
constexpr uint32_t OpaqueWin32 = 2;

// The type is compared as a whole, not tested bit by bit, so a mask with several bits exports
// nothing. The result also stays None for type 0, for an entry point the device does not have and
// for a failed call.
ExportedSyncHandle exportFence(const VulkanDevice &device, VkFence fence, uint32_t handleType)
{
    ExportedSyncHandle exported;
    if (handleType == OpaqueFileDescriptor && device.vkGetFenceFdKHR) {
        VkFenceGetFdInfoKHR info{ VK_STRUCTURE_TYPE_FENCE_GET_FD_INFO_KHR };
        info.fence = fence;
        info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
        // Copied into the result only on success, so the -1 never appears as an exported value.
        int fd = -1;
        if (device.vkGetFenceFdKHR(device.device, &info, &fd) == VK_SUCCESS)
            exported = { static_cast<uint64_t>(fd), ExportedSyncHandle::Kind::FileDescriptor };
    }
#if defined(_WIN32)
    if (handleType == OpaqueWin32 && device.vkGetFenceWin32HandleKHR) {
        VkFenceGetWin32HandleInfoKHR info{ VK_STRUCTURE_TYPE_FENCE_GET_WIN32_HANDLE_INFO_KHR };
        info.fence = fence;
        info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
        HANDLE handle = nullptr;
        if (device.vkGetFenceWin32HandleKHR(device.device, &info, &handle) == VK_SUCCESS)
            exported = { reinterpret_cast<uint64_t>(handle), ExportedSyncHandle::Kind::Win32 };
    }
#endif
    return exported;
}

// Follows the same rules as exportFence, with the semaphore's own structures and entry points.
ExportedSyncHandle exportSemaphore(const VulkanDevice &device, VkSemaphore semaphore, uint32_t handleType)
{
    ExportedSyncHandle exported;
    if (handleType == OpaqueFileDescriptor && device.vkGetSemaphoreFdKHR) {
        VkSemaphoreGetFdInfoKHR info{ VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR };
        info.semaphore = semaphore;
        info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
        int fd = -1;
        if (device.vkGetSemaphoreFdKHR(device.device, &info, &fd) == VK_SUCCESS)
            exported = { static_cast<uint64_t>(fd), ExportedSyncHandle::Kind::FileDescriptor };
    }
#if defined(_WIN32)
    if (handleType == OpaqueWin32 && device.vkGetSemaphoreWin32HandleKHR) {
        VkSemaphoreGetWin32HandleInfoKHR info{ VK_STRUCTURE_TYPE_SEMAPHORE_GET_WIN32_HANDLE_INFO_KHR };
        info.semaphore = semaphore;
        info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
        HANDLE handle = nullptr;
        if (device.vkGetSemaphoreWin32HandleKHR(device.device, &info, &handle) == VK_SUCCESS)
            exported = { reinterpret_cast<uint64_t>(handle), ExportedSyncHandle::Kind::Win32 };
    }
#endif
    return exported;
}

} // namespace

Handle<Fence_t> VulkanResourceManager::createFence(const Handle<Device_t> &deviceHandle, const FenceOptions &options)
{
    const VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};
    VkFenceCreateInfo createInfo{ VK_STRUCTURE_TYPE_FENCE_CREATE_INFO };
    // A fence created signalled lets the first wait return at once, which a loop needs when it
    // waits before its first submission.
    createInfo.flags = options.createSignalled ? VK_FENCE_CREATE_SIGNALED_BIT : 0;
    // Declared outside the branch because createInfo may point to it; it has to live until
    // vkCreateFence has returned.
    VkExportFenceCreateInfo exportInfo{ VK_STRUCTURE_TYPE_EXPORT_FENCE_CREATE_INFO };
    if (options.externalFenceHandleType != 0) {
        exportInfo.handleTypes = options.externalFenceHandleType;
        createInfo.pNext = &exportInfo;
    }
    VkFence fence = VK_NULL_HANDLE;
    const VkResult result = vkCreateFence(device->device, &createInfo, nullptr, &fence);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating fence: {}", result);
        return {};
    }
    // Exporting is possible only because the same type was declared at creation; type 0 matches
    // neither branch and yields kind None.
    const ExportedSyncHandle exported = exportFence(*device, fence, options.externalFenceHandleType);
    Private::setObjectName(*device, VK_OBJECT_TYPE_FENCE, Private::objectHandle(fence), options.label);
    return m_fences.emplace(VulkanFence{ fence, this, deviceHandle, exported });
}

Handle<GpuSemaphore_t> VulkanResourceManager::createGpuSemaphore(const Handle<Device_t> &deviceHandle,
                                                                 const GpuSemaphoreOptions &options)
{
    const VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};
    // With no semaphore type structure in the chain, Vulkan makes a binary semaphore, not a
    // timeline one.
    VkSemaphoreCreateInfo createInfo{ VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO };
    // Like the fence's export structure, it must outlive the create call that reads it through
    // pNext.
    VkExportSemaphoreCreateInfo exportInfo{ VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO };
    if (options.externalSemaphoreHandleType != 0) {
        exportInfo.handleTypes = options.externalSemaphoreHandleType;
        createInfo.pNext = &exportInfo;
    }
    VkSemaphore semaphore = VK_NULL_HANDLE;
    const VkResult result = vkCreateSemaphore(device->device, &createInfo, nullptr, &semaphore);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating semaphore: {}", result);
        return {};
    }
    const ExportedSyncHandle exported = exportSemaphore(*device, semaphore, options.externalSemaphoreHandleType);
    Private::setObjectName(*device, VK_OBJECT_TYPE_SEMAPHORE, Private::objectHandle(semaphore), options.label);
    return m_gpuSemaphores.emplace(VulkanGpuSemaphore{ semaphore, this, deviceHandle, exported });
}

} // namespace VelGpu
