/*
 * Creates bottom and top level acceleration structures through the device wrapper and checks the
 * records the Vulkan layer keeps for them. The layer sizes and allocates a structure from a
 * geometry description; the fixture then fills it by recording the Vulkan build command with the
 * scratch size, type and flags from that record. In the triangle test the order is fixed: the
 * bottom level is built first, its address goes into an instance, and the top level is built over
 * that instance and bound for shaders. The other tests stop at creation.
 */
#include "gpu_resource_fixture.h"

#include <VelGpu/acceleration_structure.h>
#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/buffer.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_acceleration_structure.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace VelGpu;
using VelGpuTest::GpuResourceTest;
using VelGpuTest::LogCapture;

// Adds what a build needs to the shared GPU fixture: the device's scratch alignment, a structure's
// address, and a helper that runs one build.
class AccelerationStructureTest : public GpuResourceTest
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure flag
        // has to be checked before m_adapter and m_gpu are used here.
        GpuResourceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_adapter->features().accelerationStructure);
        VkPhysicalDeviceAccelerationStructurePropertiesKHR structureProperties{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR
        };
        VkPhysicalDeviceProperties2 properties{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2 };
        // The driver fills the chained structure along with the base properties; without the link
        // the alignment read below would stay at its zero initialiser, and build would divide by
        // zero.
        properties.pNext = &structureProperties;
        vkGetPhysicalDeviceProperties2(m_gpu->lavapipe(), &properties);
        m_scratchAlignment = structureProperties.minAccelerationStructureScratchOffsetAlignment;
    }

    uint64_t addressOf(const AccelerationStructure &structure)
    {
        VkAccelerationStructureDeviceAddressInfoKHR info{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR };
        info.accelerationStructure = resourceManager()->getAccelerationStructure(structure)->accelerationStructure;
        return deviceRecord()->vkGetAccelerationStructureDeviceAddressKHR(vkDevice(), &info);
    }

    // Builds the structure's contents on the GPU, with the sizes the layer recorded at creation.
    void build(const AccelerationStructure &structure, VkAccelerationStructureGeometryKHR geometry, uint32_t primitiveCount)
    {
        const VulkanAccelerationStructure *record = resourceManager()->getAccelerationStructure(structure);
        ASSERT_NE(record, nullptr);
        // A buffer's device address need not meet the scratch alignment, so one extra alignment is
        // allocated; rounding the start up then moves it by at most alignment - 1 bytes, and
        // buildScratchSize bytes still fit behind it.
        Buffer scratch = m_device.createBuffer(
                { "scratch", record->buildScratchSize + m_scratchAlignment,
                  BufferUsageFlagBits::StorageBufferBit | BufferUsageFlagBits::ShaderDeviceAddressBit, MemoryUsage::GpuOnly },
                nullptr);
        // Rounds up to the next multiple: with an alignment of 256, address 1000 becomes 1255 /
        // 256 = 4, times 256 = 1024, while 1024 gives 1279 / 256 = 4 and stays put.
        const uint64_t scratchAddress = (scratch.deviceAddress() + m_scratchAlignment - 1) / m_scratchAlignment * m_scratchAlignment;

        VkAccelerationStructureBuildGeometryInfoKHR buildInfo{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR };
        // Type and flags must match those the structure was created with, because the recorded
        // sizes hold for that combination.
        buildInfo.type = static_cast<VkAccelerationStructureTypeKHR>(record->type);
        buildInfo.flags = record->flags;
        buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        buildInfo.dstAccelerationStructure = record->accelerationStructure;
        buildInfo.geometryCount = 1;
        buildInfo.pGeometries = &geometry;
        buildInfo.scratchData.deviceAddress = scratchAddress;
        const VkAccelerationStructureBuildRangeInfoKHR range{ primitiveCount, 0, 0, 0 };
        const VkAccelerationStructureBuildRangeInfoKHR *ranges = &range;

        const auto buildCommand = deviceRecord()->vkCmdBuildAccelerationStructuresKHR;
        // The scratch buffer is destroyed when build returns, so this relies on runCommands not
        // returning before the GPU has finished.
        runCommands([&](VkCommandBuffer commands) {
            // Vertex and instance data were written by the CPU. A build reads its inputs as shader
            // reads in the build stage, so the barrier makes those host writes visible there.
            VkMemoryBarrier hostWrites{ VK_STRUCTURE_TYPE_MEMORY_BARRIER };
            hostWrites.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT;
            hostWrites.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
            vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                                 0, 1, &hostWrites, 0, nullptr, 0, nullptr);
            buildCommand(commands, 1, &buildInfo, &ranges);
        });
    }

    VkDeviceSize m_scratchAlignment = 256;
};

TEST_F(AccelerationStructureTest, BottomAndTopLevelStructuresAreBuiltFromATriangle)
{
    const float vertices[] = { -1.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f };
    Buffer vertexBuffer = m_device.createBuffer(
            { "triangle", sizeof(vertices),
              BufferUsageFlagBits::ShaderDeviceAddressBit | BufferUsageFlagBits::AccelerationStructureBuildInputReadOnlyBit,
              MemoryUsage::CpuToGpu },
            vertices);
    AccelerationStructureGeometryTrianglesData triangle;
    triangle.vertexFormat = Format::R32G32B32_SFLOAT;
    triangle.vertexData = vertexBuffer.deviceAddress();
    triangle.vertexStride = 3 * sizeof(float);
    // Highest vertex index, not the count: three vertices give 2.
    triangle.maxVertex = 2;
    triangle.indexType = VK_INDEX_TYPE_NONE_KHR;
    AccelerationStructure bottom = m_device.createAccelerationStructure(
            { "triangle", AccelerationStructureType::BottomLevel, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR,
              { { triangle, 1 } } });
    ASSERT_TRUE(bottom.isValid());

    // The layer's description served for creation; the build command needs the same geometry in
    // Vulkan's own form. Format, stride, maxVertex and the primitive count of 1 have to agree with
    // it, or the sizes reserved at creation may not fit.
    VkAccelerationStructureGeometryKHR triangleGeometry{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR };
    triangleGeometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    triangleGeometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    triangleGeometry.geometry.triangles = { VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR };
    triangleGeometry.geometry.triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    triangleGeometry.geometry.triangles.vertexData.deviceAddress = triangle.vertexData;
    triangleGeometry.geometry.triangles.vertexStride = triangle.vertexStride;
    triangleGeometry.geometry.triangles.maxVertex = triangle.maxVertex;
    triangleGeometry.geometry.triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
    build(bottom, triangleGeometry, 1);

    VkAccelerationStructureInstanceKHR instance{};
    instance.transform.matrix[0][0] = instance.transform.matrix[1][1] = instance.transform.matrix[2][2] = 1.0f;
    instance.mask = 0xFF;
    instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    // The instance stores a raw device address, not a handle, so bottom has to outlive the use of
    // top.
    instance.accelerationStructureReference = addressOf(bottom);
    Buffer instanceBuffer = m_device.createBuffer(
            { "instances", sizeof(instance),
              BufferUsageFlagBits::ShaderDeviceAddressBit | BufferUsageFlagBits::AccelerationStructureBuildInputReadOnlyBit,
              MemoryUsage::CpuToGpu },
            &instance);
    AccelerationStructureGeometryInstancesData instances;
    instances.data = instanceBuffer.deviceAddress();
    AccelerationStructure top = m_device.createAccelerationStructure(
            { "scene", AccelerationStructureType::TopLevel, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR,
              { { instances, 1 } } });
    ASSERT_TRUE(top.isValid());

    VkAccelerationStructureGeometryKHR instanceGeometry{ VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR };
    instanceGeometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    instanceGeometry.geometry.instances = { VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR };
    instanceGeometry.geometry.instances.data.deviceAddress = instances.data;
    build(top, instanceGeometry, 1);

    // A shader reaches the scene through a bind group.
    BindGroupLayoutOptions layoutOptions;
    layoutOptions.bindings = { { 0, 1, ResourceBindingType::AccelerationStructure, VK_SHADER_STAGE_COMPUTE_BIT } };
    BindGroupLayout layout = m_device.createBindGroupLayout(layoutOptions);
    BindGroup bindGroup = m_device.createBindGroup({ "scene", layout, { { 0, AccelerationStructureBinding{ top } } } });
    EXPECT_TRUE(bindGroup.isValid());
}

TEST_F(AccelerationStructureTest, RecordsItsSizesAndTakesItsBufferAlong)
{
    AccelerationStructureGeometryAabbsData boxes;
    // No box data address is given: a stride and a count of 4 are enough to compute the sizes, and
    // this structure is not built.
    boxes.stride = sizeof(VkAabbPositionsKHR);
    AccelerationStructure structure = m_device.createAccelerationStructure(
            { "boxes", AccelerationStructureType::BottomLevel, 0, { { boxes, 4 } } });
    ASSERT_TRUE(structure.isValid());
    const VulkanAccelerationStructure *record = resourceManager()->getAccelerationStructure(structure);
    EXPECT_GT(record->accelerationStructureSize, 0u);
    EXPECT_GT(record->buildScratchSize, 0u) << "a size of 0 becomes the structure size";
    EXPECT_GT(record->updateScratchSize, 0u);
    const Handle<Buffer_t> storage = record->bufferHandle;
    ASSERT_NE(resourceManager()->getBuffer(storage), nullptr);

    // Assigning an empty wrapper destroys the old structure; the storage handle, copied out
    // beforehand, must then resolve to no buffer.
    structure = AccelerationStructure();
    EXPECT_EQ(resourceManager()->getBuffer(storage), nullptr);
}

TEST_F(AccelerationStructureTest, IsNotMadeWithoutTheBuildSizesEntryPoint)
{
    VulkanDevice *device = deviceRecord();
    const auto sizes = std::exchange(device->vkGetAccelerationStructureBuildSizesKHR, nullptr);
    LogCapture log;
    AccelerationStructure structure = m_device.createAccelerationStructure(
            { "no sizes", AccelerationStructureType::BottomLevel, 0, { { AccelerationStructureGeometryTrianglesData{}, 1 } } });
    // Put back before the checks, so that later users of the device record see the working pointer
    // whatever the outcome.
    device->vkGetAccelerationStructureBuildSizesKHR = sizes;
    EXPECT_FALSE(structure.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating acceleration structure: EXTENSION NOT PRESENT"), 1);
}

} // namespace
