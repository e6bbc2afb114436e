/*
 * Creates buffers and images together with the memory bound to them, and takes both apart again.
 * createBuffer and createImage share allocateFor, which picks a memory type, takes a spare block
 * or allocates a new one, binds it and records the allocation in the allocator's set; the destroy
 * functions destroy the handle first and then pass the allocation to freeAllocation. On a device
 * that draws on the processor, attachment images are also mapped and queued on the residency
 * thread, which later frees their memory, while other large images can leave their block among the
 * spares. The functions take no lock on the set, the spares or the map counts, so callers have to
 * serialise calls on one allocator.
 */
#include "vulkan_memory_allocator.h"

#include "vulkan_logging.h"
#include "vulkan_memory_allocator_state.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace VelGpu::Private {

namespace {

// AMD's device-coherent and device-uncached properties, named here for headers without them.
constexpr VkMemoryPropertyFlags deviceCoherentAmd = 0x40;
constexpr VkMemoryPropertyFlags deviceUncachedAmd = 0x80;

// findMemoryTypeIndex treats required as a filter and the other two as costs: each preferred bit
// missing and each notPreferred bit present adds one.
struct MemoryPreferences {
    VkMemoryPropertyFlags required = 0;
    VkMemoryPropertyFlags preferred = 0;
    VkMemoryPropertyFlags notPreferred = 0;
};

// A usage without a case of its own asks for nothing, so the types the resource accepts tie at
// cost 0, apart from lazily allocated ones, and the lowest index wins.
MemoryPreferences preferencesFor(MemoryUsage usage)
{
    constexpr VkMemoryPropertyFlags hostVisibleCoherent =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    switch (usage) {
    // Device-local memory is preferred, not required, so a resource that accepts no such type
    // still gets memory.
    case MemoryUsage::GpuOnly:
    case MemoryUsage::Auto:
    case MemoryUsage::AutoPreferDevice:
        return { 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0 };
    case MemoryUsage::CpuOnly:
        return { hostVisibleCoherent, 0, 0 };
    case MemoryUsage::CpuToGpu:
        return { hostVisibleCoherent, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0 };
    case MemoryUsage::GpuToCpu:
        return { hostVisibleCoherent, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 0 };
    // These steer away from device-local memory without requiring host visibility, so mapMemory
    // can still fail with VK_ERROR_MEMORY_MAP_FAILED on what they give.
    case MemoryUsage::CpuCopy:
    case MemoryUsage::AutoPreferHost:
        return { 0, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT };
    // Being required, a missing lazily allocated type makes the creation fail with
    // VK_ERROR_FEATURE_NOT_PRESENT instead of falling back to ordinary memory.
    case MemoryUsage::GpuLazilyAllocated:
        return { VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, 0, 0 };
    default:
        return {};
    }
}

enum class ResourceKind { Buffer, Image };

// Only the handle that matches kind is set. allocateFor relies on the other being null when it
// copies both into the dedicated allocation info, where Vulkan accepts at most one.
struct Resource {
    ResourceKind kind;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    bool deviceAddress = false;
};

// Images this large, and no more than that many of their blocks, are kept for reuse: the picture
// shown and the one to come.
constexpr VkDeviceSize SpareMemoryMinimumSize = VkDeviceSize(16) << 20;
// The limit counts the blocks of all memory types together.
constexpr size_t SpareMemoryLimit = 2;

// The smallest block kept of that memory type that holds size bytes, taken out of the spares.
std::optional<SpareMemory> takeSpareMemory(MemoryAllocator &allocator, uint32_t memoryType, VkDeviceSize size)
{
    // The end iterator stands for "none found yet". With spares of 40 and 24 MiB of the right
    // type, a request for 20 MiB takes the 24 MiB block and leaves the larger one for a larger
    // image.
    auto best = allocator.spareMemory.end();
    for (auto spare = allocator.spareMemory.begin(); spare != allocator.spareMemory.end(); ++spare) {
        if (spare->memoryType == memoryType && spare->size >= size
            && (best == allocator.spareMemory.end() || spare->size < best->size))
            best = spare;
    }
    if (best == allocator.spareMemory.end())
        return std::nullopt;
    // Copied out before the erase invalidates the iterator. From here on the caller owns the
    // memory and has to bind it or free it.
    const SpareMemory taken = *best;
    allocator.spareMemory.erase(best);
    return taken;
}

// Keeps the block, or frees it, or the smallest block kept, when the spares are full.
void keepSpareMemory(MemoryAllocator &allocator, const SpareMemory &spare)
{
    // The new block goes in before the limit is checked, so that it competes with those already
    // kept. With 32 and 64 MiB held, a freed block of 48 MiB pushes out the 32 MiB one, while one
    // of 24 MiB is itself the smallest and is freed at once.
    allocator.spareMemory.push_back(spare);
    if (allocator.spareMemory.size() <= SpareMemoryLimit)
        return;
    const auto smallest = std::min_element(allocator.spareMemory.begin(), allocator.spareMemory.end(),
                                           [](const SpareMemory &a, const SpareMemory &b) { return a.size < b.size; });
    vkFreeMemory(allocator.device, smallest->memory, nullptr);
    allocator.spareMemory.erase(smallest);
}

// Leaves the output alone when the caller passed none. The offset is 0 because a resource is bound
// at the start of its own block.
void fillInfo(const MemoryAllocation &allocation, AllocationInfo *info)
{
    if (!info)
        return;
    info->memoryType = allocation.memoryType;
    info->deviceMemory = allocation.memory;
    info->offset = 0;
    // For an image in a reused block this is the size of the whole block, which can exceed what
    // the image needs.
    info->size = allocation.size;
    // A mapping made only for the residency thread is not reported: callers see a pointer only
    // while they hold a mapping from mapMemory.
    info->mappedData = allocation.mapCount > 0 ? allocation.mapped : nullptr;
}

// Allocates and binds memory for a created resource; the caller destroys the resource on failure.
VkResult allocateFor(MemoryAllocator &allocator, const Resource &resource, const AllocationCreateInfo &createInfo,
                     MemoryAllocation **result)
{
    // Chained to the requirements so that the same query also tells whether the driver requires or
    // prefers a dedicated allocation.
    VkMemoryDedicatedRequirements dedicatedRequirements{ VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS };
    VkMemoryRequirements2 requirements{ VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2 };
    requirements.pNext = &dedicatedRequirements;
    if (resource.kind == ResourceKind::Buffer) {
        VkBufferMemoryRequirementsInfo2 info{ VK_STRUCTURE_TYPE_BUFFER_MEMORY_REQUIREMENTS_INFO_2 };
        info.buffer = resource.buffer;
        vkGetBufferMemoryRequirements2(allocator.device, &info, &requirements);
    } else {
        VkImageMemoryRequirementsInfo2 info{ VK_STRUCTURE_TYPE_IMAGE_MEMORY_REQUIREMENTS_INFO_2 };
        info.image = resource.image;
        vkGetImageMemoryRequirements2(allocator.device, &info, &requirements);
    }

    const std::optional<uint32_t> memoryType = findMemoryTypeIndex(
            allocator.memoryProperties, requirements.memoryRequirements.memoryTypeBits, createInfo.usage);
    if (!memoryType)
        return VK_ERROR_FEATURE_NOT_PRESENT;

    VkMemoryAllocateInfo allocateInfo{ VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO };
    allocateInfo.allocationSize = requirements.memoryRequirements.size;
    allocateInfo.memoryTypeIndex = *memoryType;
    // next addresses the pNext slot at the end of the chain, so each optional structure below can
    // be appended without knowing which ones came before. They are declared at function scope, not
    // inside their branches, because vkAllocateMemory reads them through the chain.
    const void **next = &allocateInfo.pNext;

    VkMemoryDedicatedAllocateInfo dedicatedInfo{ VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO };
    const bool dedicated = (createInfo.flags & AllocationCreateDedicatedMemory)
            || dedicatedRequirements.requiresDedicatedAllocation || dedicatedRequirements.prefersDedicatedAllocation;
    if (dedicated) {
        dedicatedInfo.buffer = resource.buffer;
        dedicatedInfo.image = resource.image;
        *next = &dedicatedInfo;
        next = &dedicatedInfo.pNext;
    }
    VkExportMemoryAllocateInfo exportInfo{ VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO };
    // The bounds check also covers the empty list, which means that no memory type is exportable.
    const bool exported =
            *memoryType < allocator.externalMemoryHandleTypes.size() && allocator.externalMemoryHandleTypes[*memoryType] != 0;
    if (exported) {
        exportInfo.handleTypes = allocator.externalMemoryHandleTypes[*memoryType];
        *next = &exportInfo;
        next = &exportInfo.pNext;
    }
    VkMemoryAllocateFlagsInfo flagsInfo{ VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO };
    // Vulkan wants this flag on memory bound to a buffer created with device-address usage. Images
    // come here with deviceAddress false.
    if ((allocator.flags & MemoryAllocatorCreateBufferDeviceAddress) && resource.deviceAddress) {
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        *next = &flagsInfo;
        next = &flagsInfo.pNext;
    }

    // Memory bound at offset 0 meets any alignment.
    const bool reusable = allocator.drawsOnProcessor && resource.kind == ResourceKind::Image && !dedicated && !exported
            && allocateInfo.allocationSize >= SpareMemoryMinimumSize;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = allocateInfo.allocationSize;
    VkResult status = VK_SUCCESS;
    // A dedicated block belongs to its one image, and an exported one needs its export information
    // when it is allocated, so neither takes part in the reuse. Without a fitting spare, a
    // reusable image gets fresh memory of exactly the required size.
    if (const std::optional<SpareMemory> spare =
                reusable ? takeSpareMemory(allocator, *memoryType, size) : std::nullopt) {
        memory = spare->memory;
        // The block's real size is carried on, so that it goes back to the spares undiminished: a
        // 20 MiB image put into a 24 MiB block is recorded with 24 MiB.
        size = spare->size;
    } else {
        status = vkAllocateMemory(allocator.device, &allocateInfo, nullptr, &memory);
    }
    if (status != VK_SUCCESS)
        return status;
    status = resource.kind == ResourceKind::Buffer ? vkBindBufferMemory(allocator.device, resource.buffer, memory, 0)
                                                   : vkBindImageMemory(allocator.device, resource.image, memory, 0);
    // A spare is freed here as well: it has already left the list, so nothing else would release
    // it.
    if (status != VK_SUCCESS) {
        vkFreeMemory(allocator.device, memory, nullptr);
        return status;
    }

    // From here on the allocation is owned through the allocator's set: freeAllocation acts only
    // on members, and destroyMemoryAllocator frees those still in it.
    auto *allocation = new MemoryAllocation{ memory, size, *memoryType };
    allocation->reusable = reusable;
    allocator.allocations.insert(allocation);
    *result = allocation;
    return VK_SUCCESS;
}

// Has a processor device's render-target memory made resident on the residency thread: the kernel
// fills in a whole range at a time (about 0.1 s for the two hundred megabytes of a stereo window's
// targets), where the first frame's clears would fault it in page by page, at tens of microseconds a
// page on virtual machines, on the driver's queue thread. Not on the thread that makes the image:
// that is the window's, at every resize. Only attachments: a texture's texels are written by whoever
// fills it, often a thread of its own, which faults its pages in on the way. The memory stays mapped
// for the residency thread until it is freed.
void makeImageMemoryResident(MemoryAllocator &allocator, MemoryAllocation &allocation, VkImageUsageFlags usage)
{
    constexpr VkImageUsageFlags attachments =
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    const VkMemoryPropertyFlags flags = allocator.memoryProperties.memoryTypes[allocation.memoryType].propertyFlags;
    if (!allocator.drawsOnProcessor || !(usage & attachments) || !(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        return;
    void *data = nullptr;
    // A failed mapping is not an error for the image; its pages are then faulted in when they are
    // first written.
    if (vkMapMemory(allocator.device, allocation.memory, 0, VK_WHOLE_SIZE, 0, &data) != VK_SUCCESS || !data)
        return;
    // mapCount stays 0, since no caller holds this mapping. mapMemory hands out the same pointer
    // later instead of mapping again, because Vulkan does not allow a memory object to be mapped
    // twice at once.
    allocation.mapped = data;
    allocation.mappedForResidency = true;
    // The allocation's address is the key under which freeAllocation later withdraws the range.
    allocator.residency->makeResident(&allocation, data, allocation.size);
}

// One unmap is enough whatever mapCount says: the count is kept here, while Vulkan knows a single
// mapping.
void unmapAll(const MemoryAllocator &allocator, const MemoryAllocation &allocation)
{
    if (allocation.mapCount > 0 || allocation.mappedForResidency)
        vkUnmapMemory(allocator.device, allocation.memory);
}

// The erase is also the membership test. It compares only the pointer's value, so a pointer the
// allocator does not hold is ignored before anything is read through it.
void freeAllocation(MemoryAllocator &allocator, MemoryAllocation *allocation)
{
    if (!allocation || allocator.allocations.erase(allocation) == 0)
        return;
    // This branch comes first, so a block that is both mapped for residency and marked reusable is
    // freed and not kept as a spare.
    if (allocation->mappedForResidency) {
        // Has to come before the release: it waits while a chunk of this range is being filled and
        // drops what is left, so that the thread touches no page of it after the unmapping.
        allocator.residency->forget(allocation);
        // Unmapping its resident pages would hold the thread that frees it (the window's, at a resize).
        allocator.residency->release([device = allocator.device, memory = allocation->memory] {
            // The handles are captured by value because the allocation is deleted below, possibly
            // before the residency thread gets to this.
            vkUnmapMemory(device, memory);
            vkFreeMemory(device, memory, nullptr);
        });
    } else {
        unmapAll(allocator, *allocation);
        // Its image is destroyed: nothing uses the memory any more.
        if (allocation->reusable)
            keepSpareMemory(allocator, { allocation->memory, allocation->size, allocation->memoryType });
        else
            vkFreeMemory(allocator.device, allocation->memory, nullptr);
    }
    delete allocation;
}

} // namespace

// Returns nothing when no accepted type has the required properties or when those that do are
// excluded; allocateFor turns that into VK_ERROR_FEATURE_NOT_PRESENT.
std::optional<uint32_t> findMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties &properties,
                                            uint32_t memoryTypeBits, MemoryUsage usage)
{
    MemoryPreferences preferences = preferencesFor(usage);
    // Lazily allocated memory only backs transient attachments; other usages take it last.
    if (usage != MemoryUsage::GpuLazilyAllocated)
        preferences.notPreferred |= VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
    // No usage in preferencesFor asks for the protected or AMD bits, so both groups are excluded
    // for every usage there is now. A new usage that names either AMD bit lifts the exclusion of
    // both.
    const VkMemoryPropertyFlags asked = preferences.required | preferences.preferred;
    // Protected and AMD device-coherent memory need features nothing here enables.
    VkMemoryPropertyFlags excluded = 0;
    if (!(asked & VK_MEMORY_PROPERTY_PROTECTED_BIT))
        excluded |= VK_MEMORY_PROPERTY_PROTECTED_BIT;
    if (!(asked & (deviceCoherentAmd | deviceUncachedAmd)))
        excluded |= deviceCoherentAmd | deviceUncachedAmd;

    std::optional<uint32_t> best;
    int bestCost = 0;
    // The mask has 32 bits, and shifting 1u by 32 or more would be undefined.
    for (uint32_t i = 0; i < properties.memoryTypeCount && i < 32; ++i) {
        if (!(memoryTypeBits & (1u << i)))
            continue;
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if ((flags & preferences.required) != preferences.required || (flags & excluded))
            continue;
        // For CpuToGpu, a host-visible coherent type costs 1 and one that is also device-local
        // costs 0, so the second wins even at a higher index.
        const int cost = std::popcount(preferences.preferred & ~flags) + std::popcount(preferences.notPreferred & flags);
        // bestCost means nothing until best is set, hence the first test. The strict comparison
        // keeps the lower index on a tie.
        if (!best || cost < bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

// On success the caller owns the allocator and ends it with destroyMemoryAllocator; on failure the
// output is null.
VkResult createMemoryAllocator(const MemoryAllocatorCreateInfo &info, MemoryAllocator **allocator)
{
    *allocator = nullptr;
    if (info.device == VK_NULL_HANDLE || info.physicalDevice == VK_NULL_HANDLE)
        return VK_ERROR_INITIALIZATION_FAILED;
    auto *result = new MemoryAllocator;
    result->device = info.device;
    result->flags = info.flags;
    VkPhysicalDeviceProperties deviceProperties{};
    vkGetPhysicalDeviceProperties(info.physicalDevice, &deviceProperties);
    // Decided once, for the allocator's lifetime: this flag turns on both the residency work and
    // the reuse of image blocks.
    result->drawsOnProcessor = deviceProperties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    vkGetPhysicalDeviceMemoryProperties(info.physicalDevice, &result->memoryProperties);
    result->externalMemoryHandleTypes = info.externalMemoryHandleTypes;
    *allocator = result;
    return VK_SUCCESS;
}

// The device must still exist. Resetting the residency joins its thread and runs the releases
// still queued, which unmap and free memory through the device.
void destroyMemoryAllocator(MemoryAllocator *allocator)
{
    if (!allocator)
        return;
    // No range is touched once the residency is gone.
    allocator->residency.reset();
    if (!allocator->allocations.empty()) {
        VELGPU_LOG_ERROR("Destroying a memory allocator with {} live allocations", allocator->allocations.size());
        // Only the memory can be freed here, since an allocation does not record the buffer or
        // image bound to it. Iterating while deleting works because the set is not changed and
        // holds plain pointers.
        for (MemoryAllocation *allocation : allocator->allocations) {
            unmapAll(*allocator, *allocation);
            vkFreeMemory(allocator->device, allocation->memory, nullptr);
            delete allocation;
        }
    }
    // Spares need no unmapping: freeAllocation unmapped them before it kept them.
    for (const SpareMemory &spare : allocator->spareMemory)
        vkFreeMemory(allocator->device, spare.memory, nullptr);
    delete allocator;
}

// Both outputs are nulled before the arguments are checked, so a refused call leaves no stale
// handles with the caller.
VkResult createBuffer(MemoryAllocator *allocator, const VkBufferCreateInfo &bufferInfo,
                      const AllocationCreateInfo &allocationInfo, VkBuffer *buffer, MemoryAllocation **allocation,
                      AllocationInfo *resultInfo)
{
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    if (!allocator || bufferInfo.size == 0)
        return VK_ERROR_INITIALIZATION_FAILED;
    VkResult status = vkCreateBuffer(allocator->device, &bufferInfo, nullptr, buffer);
    if (status != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return status;
    }
    const Resource resource{ ResourceKind::Buffer, *buffer, VK_NULL_HANDLE,
                             (bufferInfo.usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0 };
    status = allocateFor(*allocator, resource, allocationInfo, allocation);
    // allocateFor frees its own memory when it fails, so only the buffer is left to undo.
    if (status != VK_SUCCESS) {
        vkDestroyBuffer(allocator->device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        return status;
    }
    // A new allocation has a map count of 0, so mappedData comes back null; callers get a pointer
    // from mapMemory.
    fillInfo(**allocation, resultInfo);
    return VK_SUCCESS;
}

// Nothing here waits for the GPU: the caller makes sure that submitted work no longer uses the
// buffer. The same holds for destroyImage.
void destroyBuffer(MemoryAllocator *allocator, VkBuffer buffer, MemoryAllocation *allocation)
{
    if (!allocator)
        return;
    if (buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(allocator->device, buffer, nullptr);
    freeAllocation(*allocator, allocation);
}

// An extent of 0 in any dimension is refused before Vulkan is called, as a size of 0 is for
// buffers.
VkResult createImage(MemoryAllocator *allocator, const VkImageCreateInfo &imageInfo,
                     const AllocationCreateInfo &allocationInfo, VkImage *image, MemoryAllocation **allocation,
                     AllocationInfo *resultInfo)
{
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    if (!allocator || imageInfo.extent.width == 0 || imageInfo.extent.height == 0 || imageInfo.extent.depth == 0)
        return VK_ERROR_INITIALIZATION_FAILED;
    VkResult status = vkCreateImage(allocator->device, &imageInfo, nullptr, image);
    if (status != VK_SUCCESS) {
        *image = VK_NULL_HANDLE;
        return status;
    }
    status = allocateFor(*allocator, Resource{ ResourceKind::Image, VK_NULL_HANDLE, *image, false }, allocationInfo,
                         allocation);
    if (status != VK_SUCCESS) {
        vkDestroyImage(allocator->device, *image, nullptr);
        *image = VK_NULL_HANDLE;
        return status;
    }
    // This only queues the filling, so the image is returned before its pages are resident, and a
    // failure in it does not fail the creation.
    makeImageMemoryResident(*allocator, **allocation, imageInfo.usage);
    fillInfo(**allocation, resultInfo);
    return VK_SUCCESS;
}

// The image has to go before its memory: freeAllocation can put the block among the spares, from
// where the next createImage may bind another image to it.
void destroyImage(MemoryAllocator *allocator, VkImage image, MemoryAllocation *allocation)
{
    if (!allocator)
        return;
    if (image != VK_NULL_HANDLE)
        vkDestroyImage(allocator->device, image, nullptr);
    freeAllocation(*allocator, allocation);
}

// The output is reset first, so a null allocator or allocation gives default values and not what
// the caller had there.
void getAllocationInfo(const MemoryAllocator *allocator, const MemoryAllocation *allocation, AllocationInfo *info)
{
    if (!info)
        return;
    *info = AllocationInfo{};
    if (allocator && allocation)
        fillInfo(*allocation, info);
}

VkResult mapMemory(MemoryAllocator *allocator, MemoryAllocation *allocation, void **data)
{
    *data = nullptr;
    if (!allocator || !allocation)
        return VK_ERROR_INITIALIZATION_FAILED;
    // Vulkan is called only when no mapping exists yet, neither a caller's nor the one made for
    // residency.
    if (allocation->mapCount == 0 && !allocation->mappedForResidency) {
        // Vulkan forbids mapping memory that is not host-visible, so this is answered here without
        // calling the driver.
        const VkMemoryPropertyFlags flags = allocator->memoryProperties.memoryTypes[allocation->memoryType].propertyFlags;
        if (!(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
            return VK_ERROR_MEMORY_MAP_FAILED;
        // A failure leaves mapCount at 0, so a later call tries again.
        const VkResult status = vkMapMemory(allocator->device, allocation->memory, 0, VK_WHOLE_SIZE, 0, &allocation->mapped);
        if (status != VK_SUCCESS) {
            allocation->mapped = nullptr;
            return status;
        }
    }
    ++allocation->mapCount;
    *data = allocation->mapped;
    return VK_SUCCESS;
}

void unmapMemory(MemoryAllocator *allocator, MemoryAllocation *allocation)
{
    if (!allocator || !allocation || allocation->mapCount == 0)
        return;
    // After two maps the count goes 2, 1, 0 and only the second unmap reaches Vulkan. A residency
    // mapping outlives the count, and its pointer is kept for the next mapMemory; freeAllocation
    // has it unmapped.
    if (--allocation->mapCount == 0 && !allocation->mappedForResidency) {
        vkUnmapMemory(allocator->device, allocation->memory);
        allocation->mapped = nullptr;
    }
}

// Counts live allocations only: spare blocks and memory waiting to be released on the residency
// thread have already left the set.
uint32_t allocationCount(const MemoryAllocator *allocator)
{
    return allocator ? static_cast<uint32_t>(allocator->allocations.size()) : 0;
}

VkMemoryPropertyFlags memoryPropertyFlags(const MemoryAllocator *allocator, const MemoryAllocation *allocation)
{
    if (!allocator || !allocation)
        return 0;
    return allocator->memoryProperties.memoryTypes[allocation->memoryType].propertyFlags;
}

// Counts callers' mappings, so an image mapped only for residency reports 0.
uint32_t mapCount(const MemoryAllocation *allocation)
{
    return allocation ? allocation->mapCount : 0;
}

} // namespace VelGpu::Private
