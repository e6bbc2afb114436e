/*
 * Creates swapchains, wraps their images as textures and acquires the next image to draw to. The
 * manager stores a swapchain record with the format, extent, layers and usage it was made with,
 * and getTextures copies these into one texture record per image. An index from getNextImageIndex
 * refers to the swapchain's image order, which is also the order of the handles from getTextures.
 * Results from acquire and present are translated by one shared switch.
 */
#include <VelGpu/vulkan/vulkan_swapchain.h>

#include <VelGpu/swapchain.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_instance.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_object_name.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sync.h>
#include <VelGpu/vulkan/vulkan_texture.h>

namespace VelGpu {

namespace Private {

namespace {

// A template so that two separate enums can share one switch; a Result type must therefore offer
// all the enumerators used below. An out-of-date swapchain stays distinct from a lost surface,
// since the first can be cured by a new swapchain and the second needs a new surface.
template<typename Result>
Result resultFromVkResult(VkResult result)
{
    switch (result) {
    case VK_SUCCESS:
    // A suboptimal swapchain still delivers and presents images, so it does not count as a
    // failure.
    case VK_SUBOPTIMAL_KHR:
    case VK_TIMEOUT:
    case VK_NOT_READY:
        return Result::Success;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return Result::OutOfMemory;
    case VK_ERROR_DEVICE_LOST:
        return Result::DeviceLost;
    case VK_ERROR_OUT_OF_DATE_KHR:
        return Result::OutOfDate;
    case VK_ERROR_SURFACE_LOST_KHR:
    case VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT:
        return Result::SurfaceLost;
    default:
        // Anything else failed in a way the caller cannot act on; it must not pass for success.
        VELGPU_LOG_ERROR("Unexpected presentation result {} ({})", result, static_cast<int>(result));
        // VK_ERROR_INITIALIZATION_FAILED, for example, has no case above: it is logged with its
        // number -3 and comes back as Failed.
        return Result::Failed;
    }
}

} // namespace

AcquireImageResult acquireImageResultFromVkResult(VkResult result)
{
    return resultFromVkResult<AcquireImageResult>(result);
}

PresentResult presentResultFromVkResult(VkResult result)
{
    return resultFromVkResult<PresentResult>(result);
}

} // namespace Private

// Needs a live device and surface, but the old swapchain is optional. On failure an empty handle
// is returned and no record is stored.
Handle<Swapchain_t> VulkanResourceManager::createSwapchain(const Handle<Device_t> &deviceHandle,
                                                           const SwapchainOptions &options)
{
    const VulkanDevice *device = getDevice(deviceHandle);
    const VulkanSurface *surface = getSurface(options.surface);
    if (!device || !surface) {
        VELGPU_LOG_ERROR("Error when creating swapchain: {}", VK_ERROR_SURFACE_LOST_KHR);
        return {};
    }
    const VulkanSwapchain *oldSwapchain = getSwapchain(options.oldSwapchain);

    VkSwapchainCreateInfoKHR createInfo{ VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR };
    createInfo.surface = surface->surface;
    createInfo.minImageCount = options.minImageCount;
    createInfo.imageFormat = static_cast<VkFormat>(options.format);
    createInfo.imageColorSpace = static_cast<VkColorSpaceKHR>(options.colorSpace);
    createInfo.imageExtent = { options.imageExtent.width, options.imageExtent.height };
    createInfo.imageArrayLayers = options.imageLayers;
    createInfo.imageUsage = options.imageUsageFlags;
    createInfo.imageSharingMode = static_cast<VkSharingMode>(options.imageSharingMode);
    createInfo.queueFamilyIndexCount = static_cast<uint32_t>(options.queueTypeIndices.size());
    createInfo.pQueueFamilyIndices = options.queueTypeIndices.empty() ? nullptr : options.queueTypeIndices.data();
    createInfo.preTransform = static_cast<VkSurfaceTransformFlagBitsKHR>(options.transform);
    createInfo.compositeAlpha = static_cast<VkCompositeAlphaFlagBitsKHR>(options.compositeAlpha);
    createInfo.presentMode = static_cast<VkPresentModeKHR>(options.presentMode);
    createInfo.clipped = options.clipped;
    // Handing over the old swapchain lets the driver reuse its resources and retires it, so no
    // more images can be acquired from it. It still has to be deleted separately.
    createInfo.oldSwapchain = oldSwapchain ? oldSwapchain->swapchain : VK_NULL_HANDLE;

    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult result = vkCreateSwapchainKHR(device->device, &createInfo, nullptr, &swapchain);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating swapchain: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_SWAPCHAIN_KHR, Private::objectHandle(swapchain), options.label);

    VulkanSwapchain record;
    record.swapchain = swapchain;
    record.format = static_cast<uint32_t>(options.format);
    // Swapchain images are flat, so the depth is 1; getTextures copies this extent into its
    // texture records.
    record.extent = { options.imageExtent.width, options.imageExtent.height, 1 };
    record.arrayLayers = options.imageLayers;
    record.usageFlags = options.imageUsageFlags;
    record.resourceManager = this;
    record.deviceHandle = deviceHandle;
    return m_swapchains.emplace(std::move(record));
}

// Registers a record built elsewhere without creating an image, which is how getTextures brings
// swapchain images under texture handles.
Handle<Texture_t> VulkanResourceManager::insertTexture(VulkanTexture &&texture)
{
    return m_textures.emplace(std::move(texture));
}

// Adds new records on each call, so calling it twice gives two sets of handles to the same images.
// Call it once per swapchain and keep the result.
std::vector<Handle<Texture_t>> VulkanSwapchain::getTextures()
{
    const VulkanDevice *device = resourceManager->getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Could not find a valid device");
        return {};
    }
    // The usual Vulkan pair of calls: the first asks for the count, the second fills the array and
    // writes back how many it stored, to which the vector is then trimmed.
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(device->device, swapchain, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(device->device, swapchain, &count, images.data());
    images.resize(count);

    std::vector<Handle<Texture_t>> textures;
    textures.reserve(images.size());
    for (VkImage image : images) {
        // No allocator or allocation is set, which tells deleteTexture to drop just the record and
        // leave the image to the swapchain.
        VulkanTexture texture;
        texture.image = image;
        texture.format = static_cast<Format>(format);
        texture.extent = extent;
        texture.mipLevels = 1;
        texture.arrayLayers = arrayLayers;
        texture.usage = usageFlags;
        texture.resourceManager = resourceManager;
        texture.deviceHandle = deviceHandle;
        textures.push_back(resourceManager->insertTexture(std::move(texture)));
    }
    return textures;
}

// Blocks until an image is available, as the timeout is unlimited. The image may still be in use
// when this returns, so work on it must wait for the semaphore or fence. The index is left
// untouched by the early returns.
AcquireImageResult VulkanSwapchain::getNextImageIndex(uint32_t &imageIndex, const Handle<GpuSemaphore_t> &semaphore,
                                                      const Handle<Fence_t> &fence)
{
    const VulkanDevice *device = resourceManager->getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Could not find a valid device");
        return AcquireImageResult::DeviceLost;
    }
    const VulkanGpuSemaphore *semaphoreRecord = resourceManager->getGpuSemaphore(semaphore);
    const VulkanFence *fenceRecord = resourceManager->getFence(fence);
    // Vulkan forbids acquiring with neither object. Handles that do not resolve count as absent,
    // so one live object is enough.
    if (!semaphoreRecord && !fenceRecord) {
        VELGPU_LOG_ERROR("Cannot acquire a swapchain image without a semaphore or a fence to signal");
        return AcquireImageResult::Failed;
    }
    const VkResult result = vkAcquireNextImageKHR(device->device, swapchain, UINT64_MAX,
                                                  semaphoreRecord ? semaphoreRecord->semaphore : VK_NULL_HANDLE,
                                                  fenceRecord ? fenceRecord->fence : VK_NULL_HANDLE, &imageIndex);
    return Private::acquireImageResultFromVkResult(result);
}

} // namespace VelGpu
