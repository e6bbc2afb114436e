/*
 * Creates and destroys images, image views, samplers and YCbCr conversions, and gives the CPU
 * access to image memory. A create call resolves its device handle, fills a Vulkan create info
 * from the options, makes the object, names it and stores a record whose handle it returns; a
 * failure is logged and gives an empty handle. A texture has to exist before its views, and a
 * conversion before the views and samplers that use it. Records refer to each other by handle, so
 * a lookup can find that the other object is already gone.
 */
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <VelGpu/texture_options.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_memory_export.h>
#include <VelGpu/vulkan/vulkan_object_name.h>
#include <VelGpu/vulkan/vulkan_texture.h>
#include <VelGpu/vulkan/vulkan_sampler.h>
#include <VelGpu/vulkan/vulkan_texture_aspect.h>

#include <algorithm>

namespace VelGpu {

namespace {

// Added to the create flags of cube textures, since Vulkan does not allow cube views of an image
// made without it. Flags of 0x8, for example, become 0x18.
constexpr uint32_t CubeCompatibleFlag = 0x10;

} // namespace

// Lets one allocator make the image and its memory together. The optional extension structs are
// locals linked by pointer, so they must stay in scope until createImage has returned. Nothing is
// stored unless creation succeeds.
Handle<Texture_t> VulkanResourceManager::createTexture(const Handle<Device_t> &deviceHandle, const TextureOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Error when creating image: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }

    VkImageCreateInfo imageInfo{ VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO };
    imageInfo.flags = options.createFlags;
    imageInfo.imageType = static_cast<VkImageType>(options.type);
    // Vulkan has no cube image type: a cube is a 2D image with layers, so the cast value from
    // above is replaced. The layer count is passed on as given, and Vulkan wants at least 6 for
    // such an image.
    if (options.type == TextureType::TextureTypeCube) {
        imageInfo.flags |= CubeCompatibleFlag;
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
    }
    imageInfo.format = static_cast<VkFormat>(options.format);
    imageInfo.extent = { options.extent.width, options.extent.height, options.extent.depth };
    imageInfo.mipLevels = options.mipLevels;
    imageInfo.arrayLayers = options.arrayLayers;
    imageInfo.samples = static_cast<VkSampleCountFlagBits>(options.samples);
    imageInfo.tiling = static_cast<VkImageTiling>(options.tiling);
    imageInfo.usage = options.usage.toInt();
    imageInfo.sharingMode = static_cast<VkSharingMode>(options.sharingMode);
    // Vulkan reads this list only for concurrent sharing. When it is empty, the count stays 0 and
    // the pointer null from the initialiser.
    if (!options.queueTypeIndices.empty()) {
        imageInfo.queueFamilyIndexCount = static_cast<uint32_t>(options.queueTypeIndices.size());
        imageInfo.pQueueFamilyIndices = options.queueTypeIndices.data();
    }
    imageInfo.initialLayout = static_cast<VkImageLayout>(options.initialLayout);

    Private::AllocationCreateInfo allocationCreateInfo;
    allocationCreateInfo.usage = options.memoryUsage;

    Private::MemoryAllocator *allocator = device->allocator;
    // Points at the pNext slot to fill next, so a struct can be appended without knowing what came
    // before it. With both options on, the chain runs imageInfo, externalInfo, modifierInfo; with
    // DRM tiling alone, modifierInfo hangs directly on imageInfo.
    const void **chainEnd = &imageInfo.pNext;
    VkExternalMemoryImageCreateInfo externalInfo{ VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO };
    const bool exported = options.externalMemoryHandleType != 0;
    if (exported) {
        externalInfo.handleTypes = options.externalMemoryHandleType;
        *chainEnd = &externalInfo;
        chainEnd = &externalInfo.pNext;
        // The exported handle refers to a whole memory object, so the image asks for one of its
        // own instead of sharing a block with other resources.
        allocationCreateInfo.flags |= Private::AllocationCreateDedicatedMemory;
        // Replaces the device's default allocator with the one for this handle type. The
        // allocation must later go back to the same allocator, which is why the record stores this
        // pointer.
        allocator = device->getOrCreateExternalMemoryAllocator(options.externalMemoryHandleType);
    }
    VkImageDrmFormatModifierListCreateInfoEXT modifierInfo{
        VK_STRUCTURE_TYPE_IMAGE_DRM_FORMAT_MODIFIER_LIST_CREATE_INFO_EXT
    };
    const bool drmTiling = options.tiling == TextureTiling::DrmFormatModifier;
    // Offers the driver a list of acceptable modifiers, from which it picks one. The struct only
    // points into the options, so their vector must stay unchanged until the image exists.
    if (drmTiling) {
        modifierInfo.drmFormatModifierCount = static_cast<uint32_t>(options.drmFormatModifiers.size());
        modifierInfo.pDrmFormatModifiers = options.drmFormatModifiers.data();
        *chainEnd = &modifierInfo;
        chainEnd = &modifierInfo.pNext;
    }

    VkImage image = VK_NULL_HANDLE;
    Private::MemoryAllocation *allocation = nullptr;
    Private::AllocationInfo allocationInfo;
    const VkResult result =
            Private::createImage(allocator, imageInfo, allocationCreateInfo, &image, &allocation, &allocationInfo);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating image: {}", result);
        return {};
    }

    VulkanTexture record;
    record.image = image;
    record.allocation = allocation;
    record.allocator = allocator;
    record.format = options.format;
    record.extent = options.extent;
    record.mipLevels = options.mipLevels;
    record.arrayLayers = options.arrayLayers;
    record.samples = options.samples;
    record.usage = options.usage.toInt();
    record.resourceManager = this;
    record.deviceHandle = deviceHandle;
    if (exported)
        record.memoryHandle = Private::getMemoryHandle(*device, allocationInfo, options.externalMemoryHandleType);
    // Only the driver knows which modifier it picked, so it is asked once the image exists. If
    // three were offered, the record ends up with the one in use. Without the entry point the
    // field keeps its default.
    if (drmTiling && device->vkGetImageDrmFormatModifierPropertiesEXT) {
        VkImageDrmFormatModifierPropertiesEXT properties{ VK_STRUCTURE_TYPE_IMAGE_DRM_FORMAT_MODIFIER_PROPERTIES_EXT };
        device->vkGetImageDrmFormatModifierPropertiesEXT(device->device, image, &properties);
        record.drmFormatModifier = properties.drmFormatModifier;
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_IMAGE, Private::objectHandle(image), options.label);
    return m_textures.emplace(std::move(record));
}

// Fills in what the caller left open from the texture's record: an undefined format and an empty
// aspect mask are both derived from it. Both handles must resolve, or no view is made.
Handle<TextureView_t> VulkanResourceManager::createTextureView(const Handle<Device_t> &deviceHandle,
                                                               const Handle<Texture_t> &textureHandle,
                                                               const TextureViewOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    const VulkanTexture *texture = getTexture(textureHandle);
    if (!device || !texture) {
        VELGPU_LOG_ERROR("Error when creating image view: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }

    VkImageViewCreateInfo viewInfo{ VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO };
    viewInfo.image = texture->image;
    viewInfo.viewType = static_cast<VkImageViewType>(options.viewType);
    // A texture created as R8G8B8A8_UNORM gives a view of that same format when the option is
    // UNDEFINED. Asking for a different format generally requires the mutable format bit in the
    // texture's create flags.
    viewInfo.format = static_cast<VkFormat>(options.format == Format::UNDEFINED ? texture->format : options.format);
    // Vulkan demands identity swizzles for views used as framebuffer attachments and for views
    // with a YCbCr conversion, so one setting serves both.
    viewInfo.components = { VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                            VK_COMPONENT_SWIZZLE_IDENTITY };
    // An aspect mask of 0 is not valid in Vulkan, which leaves it free to mean that the mask is
    // derived from the texture's usage.
    viewInfo.subresourceRange.aspectMask =
            options.range.aspectMask != 0 ? options.range.aspectMask : Private::aspectMaskForUsage(texture->usage);
    viewInfo.subresourceRange.baseMipLevel = options.range.baseMipLevel;
    viewInfo.subresourceRange.levelCount = options.range.levelCount;
    viewInfo.subresourceRange.baseArrayLayer = options.range.baseArrayLayer;
    viewInfo.subresourceRange.layerCount = options.range.layerCount;

    // Declared outside the branch because viewInfo.pNext may point at it until vkCreateImageView
    // returns.
    VkSamplerYcbcrConversionInfo conversionInfo{ VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_INFO };
    if (options.yCbCrConversion.isValid()) {
        const VulkanYCbCrConversion *conversion = getYCbCrConversion(options.yCbCrConversion);
        // A handle that was given but no longer resolves is an error. Going on without the
        // conversion would yield a view that does not match the sampler it is meant for.
        if (!conversion) {
            VELGPU_LOG_ERROR("Error when creating image view: {}", VK_ERROR_INITIALIZATION_FAILED);
            return {};
        }
        conversionInfo.conversion = conversion->conversion;
        viewInfo.pNext = &conversionInfo;
    }

    VkImageView view = VK_NULL_HANDLE;
    const VkResult result = vkCreateImageView(device->device, &viewInfo, nullptr, &view);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating image view: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_IMAGE_VIEW, Private::objectHandle(view), options.label);
    // The texture is kept as a handle rather than a pointer, so formatFromTextureView can tell
    // when the texture was deleted before the view.
    return m_textureViews.emplace(VulkanTextureView{ view, textureHandle, deviceHandle, options.viewType });
}

// Translates the options by casting, so the option enums must hold the same values as their Vulkan
// counterparts. A sampler with a YCbCr conversion has to be used with views made with a matching
// conversion.
Handle<Sampler_t> VulkanResourceManager::createSampler(const Handle<Device_t> &deviceHandle, const SamplerOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Error when creating sampler: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }

    VkSamplerCreateInfo samplerInfo{ VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO };
    samplerInfo.magFilter = static_cast<VkFilter>(options.magFilter);
    samplerInfo.minFilter = static_cast<VkFilter>(options.minFilter);
    samplerInfo.mipmapMode = static_cast<VkSamplerMipmapMode>(options.mipmapFilter);
    samplerInfo.addressModeU = static_cast<VkSamplerAddressMode>(options.u);
    samplerInfo.addressModeV = static_cast<VkSamplerAddressMode>(options.v);
    samplerInfo.addressModeW = static_cast<VkSamplerAddressMode>(options.w);
    samplerInfo.mipLodBias = 0.0f;
    samplerInfo.anisotropyEnable = options.anisotropyEnabled;
    samplerInfo.maxAnisotropy = options.maxAnisotropy;
    samplerInfo.compareEnable = options.compareEnabled;
    samplerInfo.compareOp = static_cast<VkCompareOp>(options.compare);
    samplerInfo.minLod = options.lodMinClamp;
    // NoLodClamp is a marker and not a level, so it is swapped for Vulkan's own constant. Other
    // values pass through: 4.0 keeps sampling from going past level 4 of the view.
    samplerInfo.maxLod = options.lodMaxClamp == NoLodClamp ? VK_LOD_CLAMP_NONE : options.lodMaxClamp;
    // Takes effect only where an address mode clamps to the border; lookups outside the image then
    // return zero in all four channels.
    samplerInfo.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    // The option has the opposite sense of the Vulkan field: normalizedCoordinates true gives
    // VK_FALSE, and coordinates then run from 0 to 1 instead of in texels.
    samplerInfo.unnormalizedCoordinates = !options.normalizedCoordinates;

    VkSamplerYcbcrConversionInfo conversionInfo{ VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_INFO };
    if (options.yCbCrConversion.isValid()) {
        const VulkanYCbCrConversion *conversion = getYCbCrConversion(options.yCbCrConversion);
        // As with views, a conversion that cannot be resolved stops creation instead of silently
        // giving a plain sampler.
        if (!conversion) {
            VELGPU_LOG_ERROR("Error when creating sampler: {}", VK_ERROR_INITIALIZATION_FAILED);
            return {};
        }
        conversionInfo.conversion = conversion->conversion;
        samplerInfo.pNext = &conversionInfo;
    }

    VkSampler sampler = VK_NULL_HANDLE;
    const VkResult result = vkCreateSampler(device->device, &samplerInfo, nullptr, &sampler);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating sampler: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_SAMPLER, Private::objectHandle(sampler), options.label);
    return m_samplers.emplace(VulkanSampler{ sampler, deviceHandle });
}

// Goes through an entry point fetched per device, so it can fail for lack of support before Vulkan
// is called. The resulting handle is then passed in the options of createTextureView and
// createSampler.
Handle<YCbCrConversion_t> VulkanResourceManager::createYCbCrConversion(const Handle<Device_t> &deviceHandle,
                                                                       const YCbCrConversionOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Error when creating sampler Ycbcr conversion: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }
    // The entry point is fetched whenever the adapter offers conversions; using it also needs the
    // feature enabled on this device.
    if (!device->vkCreateSamplerYcbcrConversionKHR || !device->requestedFeatures.samplerYCbCrConversion) {
        VELGPU_LOG_ERROR("Error when creating sampler Ycbcr conversion: {}", VK_ERROR_EXTENSION_NOT_PRESENT);
        return {};
    }

    VkSamplerYcbcrConversionCreateInfo conversionInfo{ VK_STRUCTURE_TYPE_SAMPLER_YCBCR_CONVERSION_CREATE_INFO };
    conversionInfo.format = static_cast<VkFormat>(options.format);
    conversionInfo.ycbcrModel = static_cast<VkSamplerYcbcrModelConversion>(options.model);
    conversionInfo.ycbcrRange = static_cast<VkSamplerYcbcrRange>(options.range);
    // The channel mapping belongs to the conversion here, because views that use one must keep
    // identity swizzles.
    conversionInfo.components = { static_cast<VkComponentSwizzle>(options.components.r),
                                  static_cast<VkComponentSwizzle>(options.components.g),
                                  static_cast<VkComponentSwizzle>(options.components.b),
                                  static_cast<VkComponentSwizzle>(options.components.a) };
    // The offsets matter for formats with reduced chroma resolution. In 4:2:0, one chroma sample
    // serves a block of 2 by 2 luma samples, and these values say where in the block it sits.
    conversionInfo.xChromaOffset = static_cast<VkChromaLocation>(options.xChromaOffset);
    conversionInfo.yChromaOffset = static_cast<VkChromaLocation>(options.yChromaOffset);
    conversionInfo.chromaFilter = static_cast<VkFilter>(options.chromaFilter);
    conversionInfo.forceExplicitReconstruction = options.forceExplicitReconstruction;

    VkSamplerYcbcrConversion conversion = VK_NULL_HANDLE;
    const VkResult result = device->vkCreateSamplerYcbcrConversionKHR(device->device, &conversionInfo, nullptr, &conversion);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating sampler Ycbcr conversion: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_SAMPLER_YCBCR_CONVERSION, Private::objectHandle(conversion), options.label);
    return m_yCbCrConversions.emplace(VulkanYCbCrConversion{ deviceHandle, conversion });
}

// Unknown handles are ignored, which makes a second delete harmless. A record marked skipDeletion
// is left as it is, so both its image and its entry stay.
void VulkanResourceManager::deleteTexture(const Handle<Texture_t> &handle)
{
    VulkanTexture *texture = m_textures.get(handle);
    if (!texture || texture->skipDeletion)
        return;
    // Swapchain images have neither; their images belong to the swapchain.
    if (texture->allocator && texture->allocation)
        Private::destroyImage(texture->allocator, texture->image, texture->allocation);
    m_textures.remove(handle);
}

// Clears dependent framebuffers out of the device's cache before the view itself is destroyed. The
// cache is keyed by attachment views, so an entry left behind would name a view that no longer
// exists.
void VulkanResourceManager::deleteTextureView(const Handle<TextureView_t> &handle)
{
    deleteRecord(m_textureViews, handle, [this, &handle](VulkanDevice &device, VulkanTextureView &view) {
        // Framebuffers made with this view cannot outlive it.
        auto &cache = device.framebufferCache;
        // Erasing invalidates the current iterator, so the loop continues from the one that erase
        // returns and advances by itself only when nothing was removed. The framebuffer is deleted
        // first, while its entry can still be read.
        for (auto entry = cache.begin(); entry != cache.end();) {
            const auto &views = entry->first.attachmentViews;
            if (std::find(views.begin(), views.end(), handle) != views.end()) {
                deleteFramebuffer(entry->second);
                entry = cache.erase(entry);
            } else {
                ++entry;
            }
        }
        vkDestroyImageView(device.device, view.imageView, nullptr);
    });
}

// Follows the view to its texture and returns the format stored there. If either record is gone
// the result is 0, which equals VK_FORMAT_UNDEFINED.
uint32_t VulkanResourceManager::formatFromTextureView(const Handle<TextureView_t> &handle)
{
    const VulkanTextureView *view = m_textureViews.get(handle);
    const VulkanTexture *texture = view ? m_textures.get(view->textureHandle) : nullptr;
    return texture ? static_cast<uint32_t>(texture->format) : 0;
}

// Returns null when the texture has no allocation of its own, as with swapchain images, or when
// mapping fails. In the failure case the mapped field is cleared too, so it does not keep an older
// address.
void *VulkanTexture::map()
{
    if (!allocator || !allocation)
        return nullptr;
    void *data = nullptr;
    if (Private::mapMemory(allocator, allocation, &data) != VK_SUCCESS)
        data = nullptr;
    mapped = data;
    return mapped;
}

// Clears the stored address as well, so pointers obtained from map must not be used after this
// call.
void VulkanTexture::unmap()
{
    if (allocator && allocation)
        Private::unmapMemory(allocator, allocation);
    mapped = nullptr;
}

// Reports where a subresource lies in memory, in bytes. Vulkan defines this only for images with
// linear or DRM modifier tiling. With an offset of 256 and a row pitch of 1024, row 3 starts at
// 256 + 3 * 1024 = 3328. A device that is gone gives an all-zero or default layout.
SubresourceLayout VulkanTexture::getSubresourceLayout(const TextureSubresource &subresource) const
{
    const VulkanDevice *device = resourceManager->getDevice(deviceHandle);
    if (!device)
        return {};
    // Vulkan expects exactly one aspect bit here, so the planes of a multi-planar image have to be
    // queried one at a time.
    const VkImageSubresource vkSubresource{ subresource.aspectMask, subresource.mipLevel, subresource.arrayLayer };
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(device->device, image, &vkSubresource, &layout);
    return { layout.offset, layout.size, layout.rowPitch, layout.arrayPitch, layout.depthPitch };
}

} // namespace VelGpu
