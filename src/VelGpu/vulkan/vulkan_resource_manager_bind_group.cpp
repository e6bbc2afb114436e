/*
 * Creates and deletes descriptor set layouts, descriptor pools and the descriptor sets allocated
 * from them. A bind group takes its set from the caller's pool or, without one, from the newest
 * default pool of its device, and a further default pool is added when that one is full. Each pool
 * record lists the handles of its bind groups; the list serves both to count the sets in use and
 * to find the groups whose sets vanish with the pool. Creating a group adds to the list, and
 * freeing its set removes it again.
 */
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <VelGpu/bind_group_options.h>
#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_object_name.h>
#include <VelGpu/vulkan/vulkan_sampler.h>

#include <algorithm>
#include <vector>

namespace VelGpu {

namespace {

// Tested against a pool's flags to decide whether its sets may be freed one by one.
constexpr uint32_t FreeDescriptorSetFlag = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;

} // namespace

// Builds the Vulkan bindings and their flags in the caller's order, then keeps a copy of the
// options' bindings sorted by binding number in the record.
Handle<BindGroupLayout_t> VulkanResourceManager::createBindGroupLayout(const Handle<Device_t> &deviceHandle,
                                                                       const BindGroupLayoutOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Error when creating bind group layout: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }

    // Immutable samplers of all bindings live in one array that is not resized while pointed into.
    size_t samplerCount = 0;
    // The samplers are counted first so that the array can be reserved at its final size.
    for (const ResourceBindingLayout &binding : options.bindings)
        samplerCount += binding.immutableSamplers.size();
    std::vector<VkSampler> immutableSamplers;
    // Growing the array would move it and leave the pImmutableSamplers set so far dangling. With
    // bindings of 2 and 3 samplers, 5 slots are reserved and the bindings point at slots 0 and 2.
    immutableSamplers.reserve(samplerCount);

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::vector<VkDescriptorBindingFlags> bindingFlags;
    bindings.reserve(options.bindings.size());
    bindingFlags.reserve(options.bindings.size());
    for (const ResourceBindingLayout &binding : options.bindings) {
        VkDescriptorSetLayoutBinding vkBinding{};
        vkBinding.binding = binding.binding;
        vkBinding.descriptorType = static_cast<VkDescriptorType>(binding.resourceType);
        vkBinding.descriptorCount = binding.count;
        vkBinding.stageFlags = binding.shaderStages;
        if (!binding.immutableSamplers.empty()) {
            // Points at the next free slot, which the loop below fills, so it must be taken before
            // the first push_back. Vulkan reads descriptorCount samplers from here, so a binding
            // with immutable samplers has to list at least count of them.
            vkBinding.pImmutableSamplers = immutableSamplers.data() + immutableSamplers.size();
            for (const Handle<Sampler_t> &samplerHandle : binding.immutableSamplers) {
                const VulkanSampler *sampler = getSampler(samplerHandle);
                if (!sampler) {
                    VELGPU_LOG_ERROR("Error when creating bind group layout: {}", VK_ERROR_INITIALIZATION_FAILED);
                    // No Vulkan object exists yet, so giving up here leaves nothing behind.
                    return {};
                }
                immutableSamplers.push_back(sampler->sampler);
            }
        }
        bindings.push_back(vkBinding);
        // One entry is pushed for each binding, zero flags included, because Vulkan matches flags
        // to bindings by position and expects equal counts.
        bindingFlags.push_back(binding.flags);
    }

    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{ VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO };
    flagsInfo.bindingCount = static_cast<uint32_t>(bindingFlags.size());
    flagsInfo.pBindingFlags = bindingFlags.data();

    VkDescriptorSetLayoutCreateInfo layoutInfo{ VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO };
    layoutInfo.pNext = &flagsInfo;
    layoutInfo.flags = options.flags;
    layoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    layoutInfo.pBindings = bindings.data();

    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    const VkResult result = vkCreateDescriptorSetLayout(device->device, &layoutInfo, nullptr, &layout);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating bind group layout: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, Private::objectHandle(layout), options.label);

    VulkanBindGroupLayout record;
    record.descriptorSetLayout = layout;
    record.deviceHandle = deviceHandle;
    record.bindings = options.bindings;
    // The record ends up ordered by binding number whatever order the caller used: 2, 0, 1 becomes
    // 0, 1, 2. The layout itself was made from the unsorted list, which makes no difference to
    // Vulkan since bindings are identified by number.
    std::stable_sort(record.bindings.begin(), record.bindings.end(),
                     [](const ResourceBindingLayout &a, const ResourceBindingLayout &b) { return a.binding < b.binding; });
    return m_bindGroupLayouts.emplace(std::move(record));
}

Handle<BindGroupPool_t> VulkanResourceManager::createBindGroupPool(const Handle<Device_t> &deviceHandle,
                                                                   const BindGroupPoolOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device) {
        VELGPU_LOG_ERROR("Error when creating bindgroup pool: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }

    std::vector<VkDescriptorPoolSize> poolSizes;
    // Types with a count of 0 are left out, as Vulkan does not accept a pool size of zero
    // descriptors.
    const auto addSize = [&poolSizes](VkDescriptorType type, uint16_t count) {
        if (count != 0)
            poolSizes.push_back({ type, count });
    };
    addSize(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, options.uniformBufferCount);
    addSize(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, options.dynamicUniformBufferCount);
    addSize(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, options.storageBufferCount);
    addSize(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, options.textureSamplerCount);
    addSize(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, options.textureCount);
    addSize(VK_DESCRIPTOR_TYPE_SAMPLER, options.samplerCount);
    addSize(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, options.imageCount);
    addSize(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, options.inputAttachmentCount);
    // This descriptor type belongs to an extension, so it may only be named when the feature was
    // requested for the device. Otherwise the requested count is dropped without a message.
    if (device->requestedFeatures.accelerationStructure)
        addSize(VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, options.accelerationStructureCount);

    VkDescriptorPoolCreateInfo poolInfo{ VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO };
    poolInfo.flags = options.flags;
    poolInfo.maxSets = options.maxBindGroups;
    poolInfo.poolSizeCount = static_cast<uint32_t>(poolSizes.size());
    poolInfo.pPoolSizes = poolSizes.data();

    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult result = vkCreateDescriptorPool(device->device, &poolInfo, nullptr, &pool);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating bindgroup pool: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_DESCRIPTOR_POOL, Private::objectHandle(pool), options.label);

    VulkanBindGroupPool record;
    record.descriptorPool = pool;
    record.resourceManager = this;
    record.deviceHandle = deviceHandle;
    // allocateDescriptorSet compares the number of listed bind groups with this limit, so it must
    // equal the maxSets given to Vulkan.
    record.maxBindGroups = options.maxBindGroups;
    record.flags = options.flags;
    return m_bindGroupPools.emplace(std::move(record));
}

// The new pool goes to the back of the list, which is where createBindGroup looks. On failure the
// list is unchanged and the returned handle is invalid.
Handle<BindGroupPool_t> VulkanResourceManager::addDefaultBindGroupPool(const Handle<Device_t> &deviceHandle)
{
    const Handle<BindGroupPool_t> pool = createBindGroupPool(deviceHandle, defaultBindGroupPoolOptions());
    if (pool.isValid()) {
        if (VulkanDevice *device = getDevice(deviceHandle))
            device->bindGroupPools.push_back(pool);
    }
    return pool;
}

// Allocates one set and reports the outcome as a VkResult, so that createBindGroup can tell a full
// pool, which is worth a retry with another pool, from other failures. A pool or device that does
// not resolve gives VK_ERROR_INITIALIZATION_FAILED, which causes no retry. The caller adds the new
// group to the pool's list; nothing is counted here.
VkResult VulkanResourceManager::allocateDescriptorSet(const Handle<BindGroupPool_t> &poolHandle,
                                                      VkDescriptorSetLayout layout, uint32_t maxVariableArrayLength,
                                                      VkDescriptorSet *descriptorSet)
{
    const VulkanBindGroupPool *pool = getBindGroupPool(poolHandle);
    if (!pool)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VulkanDevice *device = getDevice(pool->deviceHandle);
    if (!device)
        return VK_ERROR_INITIALIZATION_FAILED;
    // Some drivers (lavapipe among them) never report a full pool; counting the sets keeps the
    // pool within the size it was made with on every driver.
    if (pool->bindGroups.size() >= pool->maxBindGroups)
        return VK_ERROR_OUT_OF_POOL_MEMORY;

    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO
    };
    variableInfo.descriptorSetCount = 1;
    variableInfo.pDescriptorCounts = &maxVariableArrayLength;

    VkDescriptorSetAllocateInfo allocateInfo{ VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO };
    // The count is chained only when the caller asked for a variable-length array; 0 means the
    // layout is allocated without one.
    if (maxVariableArrayLength != 0)
        allocateInfo.pNext = &variableInfo;
    allocateInfo.descriptorPool = pool->descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &layout;
    return vkAllocateDescriptorSets(device->device, &allocateInfo, descriptorSet);
}

// Allocates the set, stores the record, lists it in its pool and finally applies the caller's
// resources. The group's pool handle is the one the set really came from, which may be a default
// pool added during this call.
Handle<BindGroup_t> VulkanResourceManager::createBindGroup(const Handle<Device_t> &deviceHandle, const BindGroupOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    const VulkanBindGroupLayout *layout = getBindGroupLayout(options.layout);
    if (!device || !layout) {
        VELGPU_LOG_ERROR("Error when allocating descriptor set: {}", VK_ERROR_INITIALIZATION_FAILED);
        return {};
    }
    const VkDescriptorSetLayout descriptorSetLayout = layout->descriptorSetLayout;

    // Only an invalid handle selects the default pools. A handle whose pool has since been deleted
    // is not replaced; the allocation then fails and so does the call.
    const bool usesDefaultPool = !options.bindGroupPool.isValid();
    Handle<BindGroupPool_t> poolHandle = options.bindGroupPool;
    if (usesDefaultPool) {
        // The first group made without a pool creates the first default pool. After that only the
        // newest pool is tried; older ones are not searched for room.
        poolHandle = device->bindGroupPools.empty() ? addDefaultBindGroupPool(deviceHandle) : device->bindGroupPools.back();
    }

    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    VkResult result = allocateDescriptorSet(poolHandle, descriptorSetLayout, options.maxVariableArrayLength, &descriptorSet);
    // Example: a default pool with maxBindGroups 4 that lists 4 groups gives
    // VK_ERROR_OUT_OF_POOL_MEMORY, so a fresh pool is appended and the allocation is repeated
    // once. If that fails too, or the new pool could not be made, the check below ends the call. A
    // caller's own pool is never extended or swapped.
    if (result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL) {
        if (usesDefaultPool) {
            VELGPU_LOG_INFO("Internal BindGroup pool out of memory, creating additional pool");
            poolHandle = addDefaultBindGroupPool(deviceHandle);
            result = allocateDescriptorSet(poolHandle, descriptorSetLayout, options.maxVariableArrayLength, &descriptorSet);
        } else {
            VELGPU_LOG_ERROR("BindGroupPool out of memory");
        }
    }
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when allocating descriptor set: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_DESCRIPTOR_SET, Private::objectHandle(descriptorSet), options.label);

    // This resolves because the allocation has just succeeded through the same handle.
    VulkanBindGroupPool *pool = getBindGroupPool(poolHandle);
    const bool poolFreesSets = (pool->flags & FreeDescriptorSetFlag) != 0;
    // This mismatch and the next are only logged, and the bind group is still created.
    if (!options.implicitFree && usesDefaultPool)
        VELGPU_LOG_ERROR("BindGroups with explicit free option must not use internal pools since these can't be reset. "
                         "Please provide a valid BindGroupPool handle or set implicitFree to true.");
    if (options.implicitFree && !poolFreesSets)
        VELGPU_LOG_ERROR("BindGroupPool does not support individual BindGroup free. Please change BindGroupPool creation "
                         "flags or set implicitFree to false.");

    VulkanBindGroup record;
    record.descriptorSet = descriptorSet;
    record.bindGroupPoolHandle = poolHandle;
    record.resourceManager = this;
    record.deviceHandle = deviceHandle;
    // A pool made without the free flag must not be asked to free a single set: such a set stays
    // until its pool goes, as with implicitFree false.
    record.implicitFree = options.implicitFree && poolFreesSets;
    const Handle<BindGroup_t> handle = m_bindGroups.emplace(std::move(record));
    // The entry takes up one of the pool's maxBindGroups places and lets deleteBindGroupPool reach
    // this group later.
    pool->bindGroups.push_back(handle);

    // The pooled record is fetched again because the local one has been moved from.
    VulkanBindGroup *bindGroup = m_bindGroups.get(handle);
    for (const BindGroupEntry &entry : options.resources)
        bindGroup->update(entry);
    return handle;
}

void VulkanResourceManager::deleteBindGroupLayout(const Handle<BindGroupLayout_t> &handle)
{
    // With a device in its signature this destroy step is skipped once the device is gone, yet the
    // handle is freed all the same.
    deleteRecord(m_bindGroupLayouts, handle, [](VulkanDevice &device, VulkanBindGroupLayout &layout) {
        vkDestroyDescriptorSetLayout(device.device, layout.descriptorSetLayout, nullptr);
    });
}

void VulkanResourceManager::deleteBindGroup(const Handle<BindGroup_t> &handle)
{
    deleteRecord(m_bindGroups, handle, [this, &handle](VulkanBindGroup &bindGroup) {
        // A null set means the pool has already been destroyed and took the set with it. A group
        // without implicitFree keeps its set allocated and its entry in the pool's list, so it
        // goes on counting towards maxBindGroups after its handle is gone.
        if (bindGroup.descriptorSet == VK_NULL_HANDLE || !bindGroup.implicitFree)
            return;
        VulkanBindGroupPool *pool = getBindGroupPool(bindGroup.bindGroupPoolHandle);
        const VulkanDevice *device = deviceOf(&bindGroup);
        if (pool && device) {
            vkFreeDescriptorSets(device->device, pool->descriptorPool, 1, &bindGroup.descriptorSet);
            // Removing the entry opens the place again: a pool limited to 4 sets drops from 4
            // listed groups to 3 and accepts another. Without this the pool would seem full
            // although Vulkan has room.
            std::erase(pool->bindGroups, handle);
        }
    });
}

void VulkanResourceManager::deleteBindGroupPool(const Handle<BindGroupPool_t> &handle)
{
    deleteRecord(m_bindGroupPools, handle, [this](VulkanBindGroupPool &pool) {
        // Destroying the pool frees all its sets in Vulkan at once, so none of them may be freed
        // separately afterwards.
        if (const VulkanDevice *device = deviceOf(&pool))
            vkDestroyDescriptorPool(device->device, pool.descriptorPool, nullptr);
        // The pool's bind groups stay live, with nothing left to free.
        for (const Handle<BindGroup_t> &bindGroupHandle : pool.bindGroups) {
            // The list can still name groups deleted without freeing their set; those handles
            // resolve to null and are passed over. For a live group the null set makes a later
            // deleteBindGroup skip vkFreeDescriptorSets.
            if (VulkanBindGroup *bindGroup = m_bindGroups.get(bindGroupHandle))
                bindGroup->descriptorSet = VK_NULL_HANDLE;
        }
    });
}

} // namespace VelGpu
