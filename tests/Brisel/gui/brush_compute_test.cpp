// The brush compute module on lavapipe: spheres and cylinders marked in a small volume, voxel by
// voxel against a reference of the same comparisons, uncovered voxels left as they were. The GPU
// layer records no compute work, so the test drives Vulkan itself.
#include "spirv_module_facts.h"

#include <Brisel/gui/builtin_resources.h>

#include <gpu_test_instance.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace OkrelTest {
namespace {

constexpr uint32_t VolumeSize = 12; // not a multiple of the 8-wide work groups: the edge groups overhang
// Neither 0 nor 255, so a voxel that was cleared by mistake can be told from one left alone and
// from one that was marked.
constexpr uint8_t Untouched = 37;

// One element of the storage buffer at binding 1, copied there byte for byte. In
// radiusExtentAndTypeInfo, element 0 is the radius, element 1 the full length of a cylinder, and
// element 2 selects the shape. The orientation is read for cylinders only.
struct Primitive {
    float position[4];
    float radiusExtentAndTypeInfo[4];
    float orientation[4];
};
// Three groups of four floats, 3 * 16 = 48 bytes without padding. The vector is uploaded with a
// plain memcpy, so this size is also the stride between array elements.
static_assert(sizeof(Primitive) == 48);

// The module's comparisons, in the same single-precision steps.
uint8_t referenceVoxel(const std::vector<Primitive> &primitives, uint32_t x, uint32_t y, uint32_t z)
{
    // Primitives live in a space centred on the volume: with half = 6, voxel indices 0 to 11
    // become coordinates -6 to 5, and voxel x = 4 sits at -2.
    const float half = VolumeSize * 0.5f;
    const float q[3] = { float(x) - half, float(y) - half, float(z) - half };
    for (const Primitive &p : primitives) {
        // The radius is widened by a tenth before comparing, so a radius of 2.5 reaches 2.75.
        const float radius = 1.1f * p.radiusExtentAndTypeInfo[0];
        // Only exactly 1 means a sphere; other values, such as the 0 and 2 used in the test below,
        // take the cylinder branch.
        if (p.radiusExtentAndTypeInfo[2] == 1.0f) {
            float d2 = 0;
            for (int i = 0; i < 3; ++i)
                d2 += (p.position[i] - q[i]) * (p.position[i] - q[i]);
            // The sphere's surface counts as inside. For radius 2.5 the limit is about 7.56: a
            // voxel 2 away along one axis (4) is marked, one 3 away (9) is not. The first
            // primitive that covers the voxel decides.
            if (d2 <= radius * radius)
                return 255;
        } else {
            const float extent = p.radiusExtentAndTypeInfo[1];
            float a[3], ab[3], qa[3];
            for (int i = 0; i < 3; ++i) {
                // The position is the cylinder's middle, so end A lies half the extent back along
                // the orientation. For centre z = -1 and extent 6 along z, A is at z = -4 and B at
                // z = 2.
                a[i] = p.position[i] - p.orientation[i] * extent * 0.5f;
                ab[i] = p.orientation[i] * extent; // B - A
                qa[i] = q[i] - a[i];
            }
            // Projects the voxel onto the axis: t is 0 at A and 1 at B. For the cylinder from z =
            // -4 to 2, a voxel at z = -2 gives 2 * 6 / 36 = 1/3. An extent of zero yields 0 / 0, a
            // NaN that fails the comparisons below, so nothing is marked.
            const float t = (qa[0] * ab[0] + qa[1] * ab[1] + qa[2] * ab[2]) / (ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]);
            float d2 = 0;
            for (int i = 0; i < 3; ++i)
                d2 += (a[i] + t * ab[i] - q[i]) * (a[i] + t * ab[i] - q[i]);
            // Both end planes count as inside but the side surface does not, unlike the sphere's
            // surface. Keep this difference in step with the module.
            if (t >= 0.0f && t <= 1.0f && d2 < radius * radius)
                return 255;
        }
    }
    return Untouched;
}

// A failed ASSERT_EQ returns from the enclosing function, so the macro works only in functions
// returning void. Helpers that return a handle use EXPECT_EQ instead. The streamed text names the
// failing call.
#define VK_CHECK(call) ASSERT_EQ((call), VK_SUCCESS) << #call

// Owns the Vulkan objects of one brush run. Handles go into members as soon as they are created,
// so that TearDown can release a partly built setup when an assertion ends brush early. Call brush
// once per test: a second call would overwrite the handles of the first.
class BrushComputeTest : public GpuTest
{
protected:
    void TearDown() override
    {
        // Everything below is created from the device, so without one there is nothing to release.
        // Handles that were never created are still null, which the destroy functions accept.
        if (m_device) {
            // The queue may still be working if a step after the submission failed, and objects in
            // use must not be destroyed.
            vkDeviceWaitIdle(m_device);
            vkDestroyPipeline(m_device, m_pipeline, nullptr);
            vkDestroyPipelineLayout(m_device, m_pipelineLayout, nullptr);
            vkDestroyShaderModule(m_device, m_module, nullptr);
            vkDestroyDescriptorPool(m_device, m_descriptorPool, nullptr);
            vkDestroyDescriptorSetLayout(m_device, m_setLayout, nullptr);
            vkDestroyImageView(m_device, m_view, nullptr);
            vkDestroyImage(m_device, m_image, nullptr);
            // Buffers and the image go before the memory they are bound to.
            for (VkBuffer buffer : m_buffers)
                vkDestroyBuffer(m_device, buffer, nullptr);
            for (VkDeviceMemory memory : m_memories)
                vkFreeMemory(m_device, memory, nullptr);
            // Destroying the pool also frees the command buffer allocated from it, so that needs
            // no call of its own.
            vkDestroyCommandPool(m_device, m_commandPool, nullptr);
            vkDestroyDevice(m_device, nullptr);
        }
        // The base class cleans up last, because a Vulkan device has to be gone before its
        // instance.
        GpuTest::TearDown();
    }

    void createDevice()
    {
        // Lavapipe is Mesa's software implementation of Vulkan, so the run does not depend on the
        // graphics hardware of the machine.
        m_physicalDevice = m_gpu->lavapipe();
        ASSERT_NE(m_physicalDevice, VK_NULL_HANDLE);
        VkPhysicalDeviceFeatures available{};
        vkGetPhysicalDeviceFeatures(m_physicalDevice, &available);
        // An r8 storage image needs the extended storage formats.
        ASSERT_TRUE(available.shaderStorageImageExtendedFormats);
        // Enables just the one feature the test needs instead of passing on all that are
        // available.
        VkPhysicalDeviceFeatures features{};
        features.shaderStorageImageExtendedFormats = VK_TRUE;

        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(m_physicalDevice, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(m_physicalDevice, &familyCount, families.data());
        // familyCount serves as the value for not found. The loop condition stops at the first
        // family with compute support, and the assertion after it fails if the value never
        // changed.
        m_queueFamily = familyCount;
        for (uint32_t i = 0; i < familyCount && m_queueFamily == familyCount; ++i)
            if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT)
                m_queueFamily = i;
        ASSERT_LT(m_queueFamily, familyCount);

        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{ VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO };
        queueInfo.queueFamilyIndex = m_queueFamily;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkDeviceCreateInfo deviceInfo{ VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO };
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        deviceInfo.pEnabledFeatures = &features;
        VK_CHECK(vkCreateDevice(m_physicalDevice, &deviceInfo, nullptr, &m_device));
        vkGetDeviceQueue(m_device, m_queueFamily, 0, &m_queue);
        VkCommandPoolCreateInfo poolInfo{ VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO };
        // Command buffers from this pool may only be submitted to queues of the same family, hence
        // the family of m_queue.
        poolInfo.queueFamilyIndex = m_queueFamily;
        VK_CHECK(vkCreateCommandPool(m_device, &poolInfo, nullptr, &m_commandPool));
    }

    // Takes the first memory type that the resource permits and that has all the requested
    // properties, then records the allocation for TearDown. With memoryTypeBits of binary 110, for
    // example, type 0 is skipped whatever its properties.
    VkDeviceMemory allocate(const VkMemoryRequirements &requirements, VkMemoryPropertyFlags properties)
    {
        VkPhysicalDeviceMemoryProperties memoryProperties;
        vkGetPhysicalDeviceMemoryProperties(m_physicalDevice, &memoryProperties);
        uint32_t type = 0;
        while (type < memoryProperties.memoryTypeCount
               && !((requirements.memoryTypeBits & (1u << type))
                    && (memoryProperties.memoryTypes[type].propertyFlags & properties) == properties))
            ++type;
        EXPECT_LT(type, memoryProperties.memoryTypeCount);
        VkMemoryAllocateInfo info{ VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO };
        info.allocationSize = requirements.size;
        info.memoryTypeIndex = type;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        EXPECT_EQ(vkAllocateMemory(m_device, &info, nullptr, &memory), VK_SUCCESS);
        m_memories.push_back(memory);
        return memory;
    }

    // A host-visible, coherent buffer holding the given bytes; its mapping is returned.
    VkBuffer hostBuffer(VkBufferUsageFlags usage, const void *data, VkDeviceSize size, void **mapping)
    {
        VkBufferCreateInfo info{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
        info.size = size;
        info.usage = usage;
        VkBuffer buffer = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateBuffer(m_device, &info, nullptr, &buffer), VK_SUCCESS);
        m_buffers.push_back(buffer);
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
        // Coherent memory lets the test write and read through the mapping without flushing or
        // invalidating ranges.
        VkDeviceMemory memory =
                allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        vkBindBufferMemory(m_device, buffer, memory, 0);
        // The mapping stays in place until TearDown frees the memory, so brush can still read the
        // result buffer through it after the GPU has finished.
        vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, mapping);
        // Null data leaves the contents undefined, which suits the result buffer because the GPU
        // fills it completely.
        if (data)
            std::memcpy(*mapping, data, size);
        return buffer;
    }

    // Runs the module over a volume filled with Untouched and returns the volume, x fastest.
    void brush(const std::vector<Primitive> &primitives, std::vector<uint8_t> &volume)
    {
        // An assertion inside createDevice returns only from createDevice; this wrapper stops
        // brush as well.
        ASSERT_NO_FATAL_FAILURE(createDevice());
        // 12 * 12 * 12 = 1728 voxels, and with an R8 format also the size in bytes.
        constexpr VkDeviceSize VoxelCount = VolumeSize * VolumeSize * VolumeSize;

        VkImageCreateInfo imageInfo{ VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO };
        imageInfo.imageType = VK_IMAGE_TYPE_3D;
        imageInfo.format = VK_FORMAT_R8_UNORM;
        imageInfo.extent = { VolumeSize, VolumeSize, VolumeSize };
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        // Storage use is for the module; the transfer uses are for copying the initial fill in and
        // the result out.
        imageInfo.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        VK_CHECK(vkCreateImage(m_device, &imageInfo, nullptr, &m_image));
        VkMemoryRequirements imageRequirements;
        vkGetImageMemoryRequirements(m_device, m_image, &imageRequirements);
        // The image needs its memory bound before a view of it can be created.
        vkBindImageMemory(m_device, m_image, allocate(imageRequirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), 0);
        VkImageViewCreateInfo viewInfo{ VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO };
        viewInfo.image = m_image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_3D;
        viewInfo.format = VK_FORMAT_R8_UNORM;
        // One mip level and one array layer. The depth slices of a 3D image are not layers, so
        // this covers the whole volume.
        viewInfo.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
        VK_CHECK(vkCreateImageView(m_device, &viewInfo, nullptr, &m_view));

        void *initialMapping = nullptr;
        const std::vector<uint8_t> initial(VoxelCount, Untouched);
        VkBuffer initialBuffer = hostBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, initial.data(), VoxelCount, &initialMapping);
        void *primitiveMapping = nullptr;
        // The primitives must not be empty, as Vulkan does not allow a buffer of size zero.
        VkBuffer primitiveBuffer = hostBuffer(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, primitives.data(),
                                              primitives.size() * sizeof(Primitive), &primitiveMapping);
        void *resultMapping = nullptr;
        VkBuffer resultBuffer = hostBuffer(VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, VoxelCount, &resultMapping);

        // Binding numbers and types have to agree with those declared in the module: the volume at
        // 0, the primitives at 1.
        const VkDescriptorSetLayoutBinding bindings[2] = {
            { 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr },
            { 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr },
        };
        VkDescriptorSetLayoutCreateInfo setLayoutInfo{ VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO };
        setLayoutInfo.bindingCount = 2;
        setLayoutInfo.pBindings = bindings;
        VK_CHECK(vkCreateDescriptorSetLayout(m_device, &setLayoutInfo, nullptr, &m_setLayout));
        const VkDescriptorPoolSize poolSizes[2] = { { VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1 },
                                                    { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1 } };
        VkDescriptorPoolCreateInfo poolInfo{ VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO };
        poolInfo.maxSets = 1;
        poolInfo.poolSizeCount = 2;
        poolInfo.pPoolSizes = poolSizes;
        VK_CHECK(vkCreateDescriptorPool(m_device, &poolInfo, nullptr, &m_descriptorPool));
        VkDescriptorSetAllocateInfo setInfo{ VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO };
        setInfo.descriptorPool = m_descriptorPool;
        setInfo.descriptorSetCount = 1;
        setInfo.pSetLayouts = &m_setLayout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        VK_CHECK(vkAllocateDescriptorSets(m_device, &setInfo, &set));
        // A storage image needs no sampler. The layout named here must be the one the image is in
        // when the dispatch runs, which the second barrier below establishes.
        const VkDescriptorImageInfo imageDescriptor{ VK_NULL_HANDLE, m_view, VK_IMAGE_LAYOUT_GENERAL };
        // No primitive count is passed separately. The bound range ends with the buffer, so three
        // primitives give 144 bytes, or 144 / 48 = 3 elements.
        const VkDescriptorBufferInfo bufferDescriptor{ primitiveBuffer, 0, VK_WHOLE_SIZE };
        VkWriteDescriptorSet writes[2] = { { VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET }, { VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET } };
        writes[0].dstSet = set;
        writes[0].dstBinding = 0;
        writes[0].descriptorCount = 1;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[0].pImageInfo = &imageDescriptor;
        writes[1].dstSet = set;
        writes[1].dstBinding = 1;
        writes[1].descriptorCount = 1;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[1].pBufferInfo = &bufferDescriptor;
        vkUpdateDescriptorSets(m_device, 2, writes, 0, nullptr);

        const std::vector<uint32_t> code = Brisel::spirvWords(Brisel::shaderResources().open("shaders/brush/brush.comp.spv"));
        VkShaderModuleCreateInfo moduleInfo{ VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO };
        // codeSize is in bytes while the vector counts 32-bit words.
        moduleInfo.codeSize = code.size() * 4;
        moduleInfo.pCode = code.data();
        VK_CHECK(vkCreateShaderModule(m_device, &moduleInfo, nullptr, &m_module));
        VkPipelineLayoutCreateInfo layoutInfo{ VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO };
        layoutInfo.setLayoutCount = 1;
        layoutInfo.pSetLayouts = &m_setLayout;
        VK_CHECK(vkCreatePipelineLayout(m_device, &layoutInfo, nullptr, &m_pipelineLayout));
        VkComputePipelineCreateInfo pipelineInfo{ VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO };
        pipelineInfo.stage = { VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO };
        pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        pipelineInfo.stage.module = m_module;
        pipelineInfo.stage.pName = "main";
        pipelineInfo.layout = m_pipelineLayout;
        VK_CHECK(vkCreateComputePipelines(m_device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &m_pipeline));

        VkCommandBufferAllocateInfo commandInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO };
        commandInfo.commandPool = m_commandPool;
        commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        commandInfo.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VK_CHECK(vkAllocateCommandBuffers(m_device, &commandInfo, &commands));
        VkCommandBufferBeginInfo beginInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO };
        vkBeginCommandBuffer(commands, &beginInfo);

        // Records a barrier over the whole image that orders srcStage before dstStage, makes the
        // earlier writes visible and changes the layout. The ignored family indices mean that
        // ownership stays with the same queue family.
        const auto imageBarrier = [&](VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess,
                                      VkAccessFlags dstAccess, VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
            VkImageMemoryBarrier barrier{ VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER };
            barrier.srcAccessMask = srcAccess;
            barrier.dstAccessMask = dstAccess;
            barrier.oldLayout = from;
            barrier.newLayout = to;
            barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = m_image;
            barrier.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
            vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
        };
        // Serves both copies. Row length and image height stay zero, which means tightly packed
        // data, so the buffers hold the voxels x fastest, then y, then z.
        VkBufferImageCopy region{};
        region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
        region.imageExtent = imageInfo.extent;
        // Starting from the undefined layout discards the old contents, which is fine because the
        // copy overwrites every voxel.
        imageBarrier(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        vkCmdCopyBufferToImage(commands, initialBuffer, m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // The fill has to be finished and visible before the module runs; otherwise a late copy
        // could overwrite marked voxels.
        imageBarrier(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipelineLayout, 0, 1, &set, 0, nullptr);
        // Rounds up: (12 + 7) / 8 = 2 groups, or 16 invocations per axis. Plain division would
        // give 1 and leave voxels 8 to 11 unprocessed.
        const uint32_t groups = (VolumeSize + 7) / 8;
        vkCmdDispatch(commands, groups, groups, groups);
        // Holds the copy back until the module's writes are finished, and moves the image to the
        // layout the copy names.
        imageBarrier(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                     VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        vkCmdCopyImageToBuffer(commands, m_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, resultBuffer, 1, &region);
        // Waiting for the queue alone does not make the copied bytes visible to the CPU; this
        // barrier does that for the mapped result buffer.
        VkMemoryBarrier toHost{ VK_STRUCTURE_TYPE_MEMORY_BARRIER };
        toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                             nullptr, 0, nullptr);
        VK_CHECK(vkEndCommandBuffer(commands));

        VkSubmitInfo submit{ VK_STRUCTURE_TYPE_SUBMIT_INFO };
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        VK_CHECK(vkQueueSubmit(m_queue, 1, &submit, VK_NULL_HANDLE));
        // With a single submission, waiting for the queue to go idle does the work of a fence. The
        // result must not be read before this.
        VK_CHECK(vkQueueWaitIdle(m_queue));
        volume.resize(VoxelCount);
        // The caller gets its own copy, since the mapping ends when TearDown frees the memory.
        std::memcpy(volume.data(), resultMapping, VoxelCount);
    }

    VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
    uint32_t m_queueFamily = 0;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    VkCommandPool m_commandPool = VK_NULL_HANDLE;
    VkImage m_image = VK_NULL_HANDLE;
    VkImageView m_view = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
    VkDescriptorPool m_descriptorPool = VK_NULL_HANDLE;
    VkShaderModule m_module = VK_NULL_HANDLE;
    VkPipelineLayout m_pipelineLayout = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    // Filled by hostBuffer and allocate as they go, so TearDown needs no separate member for each
    // buffer or allocation.
    std::vector<VkBuffer> m_buffers;
    std::vector<VkDeviceMemory> m_memories;
};

TEST_F(BrushComputeTest, MarksTheVoxelsOfSpheresAndCylindersAndLeavesTheRest)
{
    // Centres off the voxel grid keep every voxel clear of the surfaces; the cylinder's ends fall
    // exactly on voxel layers, where its parameter is exactly 0 and 1 and still counts.
    const std::vector<Primitive> primitives = {
        { { -2.0f, 0.0f, 1.0f, 0.0f }, { 2.5f, 0.0f, 1.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f } },   // sphere
        { { 2.25f, 1.25f, -1.0f, 0.0f }, { 1.5f, 6.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 1.0f, 0.0f } }, // cylinder along z
        { { 0.25f, -3.75f, 2.0f, 0.0f }, { 1.0f, 8.0f, 2.0f, 0.0f }, { 1.0f, 0.0f, 0.0f, 0.0f } }, // cylinder along x
    };
    std::vector<uint8_t> volume;
    ASSERT_NO_FATAL_FAILURE(brush(primitives, volume));

    size_t marked = 0;
    size_t wrong = 0;
    for (uint32_t z = 0; z < VolumeSize; ++z) {
        for (uint32_t y = 0; y < VolumeSize; ++y) {
            for (uint32_t x = 0; x < VolumeSize; ++x) {
                const uint8_t expected = referenceVoxel(primitives, x, y, z);
                // The same tightly packed order as the copy out of the image: x fastest, then y,
                // then z.
                const uint8_t actual = volume[(z * VolumeSize + y) * VolumeSize + x];
                // Counts what the reference expects, not what the module wrote, so the limits
                // below check that the chosen primitives make a meaningful test.
                marked += expected == 255;
                // Each mismatch is counted, but only the first eight are printed, so a broken
                // module does not flood the log with up to 1728 messages.
                if (actual != expected && ++wrong <= 8)
                    ADD_FAILURE() << "voxel (" << x << ", " << y << ", " << z << "): " << int(actual) << ", expected "
                                  << int(expected);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    // Every primitive marks something and most of the volume stays untouched.
    EXPECT_GT(marked, 60u);
    // The upper limit is 1728 / 2 = 864 voxels.
    EXPECT_LT(marked, VolumeSize * VolumeSize * VolumeSize / 2);
    // This and the next check use fixed voxels, so they hold the result to known values without
    // relying on referenceVoxel. The corner lies at (-6, -6, -6), out of reach of the three
    // primitives.
    EXPECT_EQ(volume[0], Untouched);
    // The index is (7 * 12 + 6) * 12 + 4 = 1084; the centre (-2, 0, 1) plus half the volume, 6,
    // gives the voxel.
    EXPECT_EQ(volume[(7 * VolumeSize + 6) * VolumeSize + 4], 255); // the sphere's centre voxel (4, 6, 7)
}

} // namespace
} // namespace OkrelTest
