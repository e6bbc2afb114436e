#pragma once

#include "gpu_log_capture.h"

#include <gpu_test_instance.h>

#include <VelGpu/instance.h>
#include <VelGpu/surface.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>

#include <memory>

namespace VelGpuCoreTest {

// The graphics API adopting the test's instance and a headless window surface, as the shell
// adopts its window's, with the layer's log captured.
class GpuCoreTest : public OkrelTest::GpuTest
{
protected:
    OkrelTest::GpuTestInstanceOptions instanceOptions() const override;
    void SetUp() override;
    void TearDown() override;

    // lavapipe, the only adapter here.
    VelGpu::Adapter *cpuAdapter();

    std::unique_ptr<GpuLogCapture> m_log;
    std::unique_ptr<VelGpu::VulkanGraphicsApi> m_api;
    VelGpu::Instance m_instance;
    VelGpu::Surface m_surface;
    VkSurfaceKHR m_vkSurface = VK_NULL_HANDLE;
};

} // namespace VelGpuCoreTest
