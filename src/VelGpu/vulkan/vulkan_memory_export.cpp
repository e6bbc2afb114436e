/*
 * Packs an allocation's size and offset into a MemoryHandle and, on Windows, adds an exported
 * Win32 handle to its memory if the type and the device allow it.
 */
#include <VelGpu/vulkan/vulkan_memory_export.h>

#include <VelGpu/vulkan/vulkan_device.h>

namespace VelGpu::Private {

namespace {

// Opaque Win32, opaque Win32 KMT, D3D11 texture, D3D11 texture KMT, D3D12 heap, D3D12 resource.
constexpr uint32_t Win32HandleTypes = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40;

} // namespace

MemoryHandle getMemoryHandle([[maybe_unused]] const VulkanDevice &device, const AllocationInfo &allocation,
                             uint32_t handleTypes)
{
    MemoryHandle memoryHandle;
    // Set before the support check, so callers get them even without a handle.
    memoryHandle.allocationSize = allocation.size;
    memoryHandle.allocationOffset = allocation.offset;
    if ((handleTypes & Win32HandleTypes) == 0 || !device.vkGetMemoryWin32HandleKHR)
        return memoryHandle;
#if defined(_WIN32)
    VkMemoryGetWin32HandleInfoKHR info{ VK_STRUCTURE_TYPE_MEMORY_GET_WIN32_HANDLE_INFO_KHR };
    info.memory = allocation.deviceMemory;
    // The cast passes the mask on as one value, so handleTypes has to hold a single bit here:
    // Vulkan exports one type per call.
    info.handleType = static_cast<VkExternalMemoryHandleTypeFlagBits>(handleTypes);
    HANDLE handle = nullptr;
    device.vkGetMemoryWin32HandleKHR(device.device, &info, &handle);
    memoryHandle.handle = static_cast<Win32Handle>(handle);
#endif
    return memoryHandle;
}

} // namespace VelGpu::Private
