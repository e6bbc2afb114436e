/*
 * Checks that a device keeps to the features it was created with and not to what its adapter could
 * do. The fixture switches features off before the device is made; the tests then ask for objects
 * that need them and expect an invalid object and one error line, with no exception. The last test
 * checks that ordinary bind groups still work on such a device.
 */
#include "gpu_resource_fixture.h"

#include <VelGpu/acceleration_structure.h>
#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/device.h>
#include <VelGpu/ycbcr_conversion.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

namespace {

using namespace VelGpu;
using VelGpuTest::GpuResourceTest;
using VelGpuTest::LogCapture;

// A device made without sampler YCbCr conversion and acceleration structures, although the adapter
// has both: the layer must not use either, whatever entry points the driver hands out.
class DisabledFeaturesTest : public GpuResourceTest
{
protected:
    // The ray tracing features are cleared along with acceleration structures because ray tracing
    // pipelines build on them; leaving them on would request a feature without its base.
    void adjustFeatures(AdapterFeatures &features) override
    {
        features.samplerYCbCrConversion = false;
        features.accelerationStructure = false;
        features.rayTracingPipeline = false;
        features.rayTracingPipelineShaderGroupHandleCaptureReplay = false;
        features.rayTracingPipelineShaderGroupHandleCaptureReplayMixed = false;
        features.rayTracingPipelineTraceRaysIndirect = false;
        features.rayTraversalPrimitiveCulling = false;
    }
};

TEST_F(DisabledFeaturesTest, YCbCrConversionsAreRefusedWithALoggedError)
{
    LogCapture log;
    YCbCrConversionOptions options;
    options.format = Format::G8_B8R8_2PLANE_420_UNORM;
    YCbCrConversion conversion = m_device.createYCbCrConversion(options);
    EXPECT_FALSE(conversion.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating sampler Ycbcr conversion: EXTENSION NOT PRESENT"), 1);
}

TEST_F(DisabledFeaturesTest, AccelerationStructuresAreRefusedWithALoggedError)
{
    LogCapture log;
    AccelerationStructureOptions options;
    options.type = AccelerationStructureType::BottomLevel;
    // One triangle geometry with a count of 1, so the request is not empty and the logged reason
    // is the missing extension.
    options.geometryTypesAndCount = { { AccelerationStructureGeometryTrianglesData{}, 1 } };
    AccelerationStructure structure = m_device.createAccelerationStructure(options);
    EXPECT_FALSE(structure.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating acceleration structure: EXTENSION NOT PRESENT"), 1);
}

// The default pools ask for acceleration-structure descriptors only on devices that have them.
TEST_F(DisabledFeaturesTest, BindGroupsStillComeFromTheDefaultPools)
{
    BindGroupLayoutOptions layoutOptions;
    layoutOptions.bindings = { { 0, 1, ResourceBindingType::UniformBuffer, VK_SHADER_STAGE_VERTEX_BIT } };
    BindGroupLayout layout = m_device.createBindGroupLayout(layoutOptions);
    BindGroup bindGroup = m_device.createBindGroup({ "no structures", layout });
    EXPECT_TRUE(bindGroup.isValid());
    // A single pool shows that the first default pool could serve the group without a second one
    // being made.
    EXPECT_EQ(deviceRecord()->bindGroupPools.size(), 1u);
}

} // namespace
