#pragma once

#include "gpu_log_capture.h"

#include <gpu_test_instance.h>

#include <VelGpu/adapter_types.h>
#include <VelGpu/device.h>
#include <VelGpu/instance.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>

#include <functional>
#include <memory>
#include <vector>

namespace VelGpu {
class Adapter;
class VulkanResourceManager;
struct VulkanDevice;
} // namespace VelGpu

namespace VelGpuTest {

using LogCapture = VelGpuCoreTest::GpuLogCapture;

// A device on lavapipe with every feature the adapter has, unless a test turns some off, and a
// way to run raw Vulkan commands on its first queue for what the layer does not record itself.
class GpuResourceTest : public OkrelTest::GpuTest
{
protected:
    // The swapchain extension that every device asks for needs the surface extension.
    OkrelTest::GpuTestInstanceOptions instanceOptions() const override;
    void SetUp() override;
    void TearDown() override;
    // Lets a test ask for fewer features than the adapter has.
    virtual void adjustFeatures(VelGpu::AdapterFeatures &) { }

    VelGpu::VulkanResourceManager *resourceManager() const;
    VelGpu::VulkanDevice *deviceRecord() const;
    VkDevice vkDevice() const;
    // Records commands into a one-time command buffer, submits it and waits for it.
    void runCommands(const std::function<void(VkCommandBuffer)> &record);

    std::unique_ptr<VelGpu::VulkanGraphicsApi> m_api;
    VelGpu::Instance m_instance;
    VelGpu::Adapter *m_adapter = nullptr;
    VelGpu::Device m_device;

private:
    VkCommandPool m_commandPool = VK_NULL_HANDLE;
};

} // namespace VelGpuTest
