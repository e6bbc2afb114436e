/*
 * Brings up a Vulkan 1.2 instance by hand, wraps it in the GPU layer and creates a device with the
 * requested features on a CPU adapter; teardown goes the opposite way.
 */
#include "benchmark_device.h"

#include <VelGpu/adapter.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>

#include <cstdio>
#include <cstdlib>

namespace OkrelBenchmark {

BenchmarkDevice::BenchmarkDevice(const VelGpu::AdapterFeatures &features)
{
    // The Vulkan loader reads these while creating the instance, so they come first; the final 0
    // keeps a value already set in the environment.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.json", 0);
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.json", 0);
    VkApplicationInfo application{ VK_STRUCTURE_TYPE_APPLICATION_INFO };
    application.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo instanceInfo{ VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO };
    instanceInfo.pApplicationInfo = &application;
    if (vkCreateInstance(&instanceInfo, nullptr, &m_vkInstance) != VK_SUCCESS) {
        std::fprintf(stderr, "no Vulkan instance\n");
        std::exit(1);
    }
    m_api = std::make_unique<VelGpu::VulkanGraphicsApi>();
    m_instance = m_api->createInstanceFromExistingVkInstance(m_vkInstance);
    m_adapter = m_instance.selectAdapter(VelGpu::AdapterDeviceType::Cpu);
    if (!m_adapter) {
        std::fprintf(stderr, "no lavapipe adapter\n");
        std::exit(1);
    }
    VelGpu::DeviceOptions options;
    options.requestedFeatures = features;
    m_device = m_adapter->createDevice(options);
}

BenchmarkDevice::~BenchmarkDevice()
{
    // The device goes before its instance, and the raw VkInstance, created here rather than by the
    // layer, goes last.
    m_device = {};
    m_instance = {};
    m_api.reset();
    vkDestroyInstance(m_vkInstance, nullptr);
}

} // namespace OkrelBenchmark
