#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/device.h>
#include <VelGpu/instance.h>

#include <vulkan/vulkan.h>

#include <memory>

namespace VelGpu {
class Adapter;
class VulkanGraphicsApi;
} // namespace VelGpu

namespace OkrelBenchmark {

// A lavapipe device made through the GPU layer for benchmarks of the libraries above it, which
// must not make the graphics API themselves. The instance and the API outlive the device, which
// may be moved out.
class BenchmarkDevice
{
public:
    // Ends the process with a message when there is no lavapipe.
    explicit BenchmarkDevice(const VelGpu::AdapterFeatures &features = {});
    ~BenchmarkDevice();
    BenchmarkDevice(const BenchmarkDevice &) = delete;
    BenchmarkDevice &operator=(const BenchmarkDevice &) = delete;

    VelGpu::Adapter *adapter() const { return m_adapter; }
    VelGpu::Device &device() { return m_device; }

private:
    VkInstance m_vkInstance = VK_NULL_HANDLE;
    std::unique_ptr<VelGpu::VulkanGraphicsApi> m_api;
    VelGpu::Instance m_instance;
    VelGpu::Adapter *m_adapter = nullptr;
    VelGpu::Device m_device;
};

} // namespace OkrelBenchmark
