/*
 * Brings up the graphics API on top of the base fixture's Vulkan instance and a headless surface.
 * The instance options ask for the extensions that SetUp depends on, SetUp fills the members in
 * order of dependency, and TearDown empties them in reverse while the Vulkan instance still
 * exists.
 */
#include "gpu_core_fixture.h"

namespace VelGpuCoreTest {

OkrelTest::GpuTestInstanceOptions GpuCoreTest::instanceOptions() const
{
    OkrelTest::GpuTestInstanceOptions options;
    options.extensions = { VK_KHR_SURFACE_EXTENSION_NAME, "VK_EXT_headless_surface" };
    return options;
}

void GpuCoreTest::SetUp()
{
    GpuTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is checked here
    // before m_gpu is used.
    if (HasFatalFailure())
        return;
    m_log = std::make_unique<GpuLogCapture>();

    auto createHeadlessSurface = reinterpret_cast<PFN_vkCreateHeadlessSurfaceEXT>(
            vkGetInstanceProcAddr(m_gpu->instance(), "vkCreateHeadlessSurfaceEXT"));
    ASSERT_NE(createHeadlessSurface, nullptr);
    VkHeadlessSurfaceCreateInfoEXT surfaceInfo{ VK_STRUCTURE_TYPE_HEADLESS_SURFACE_CREATE_INFO_EXT };
    ASSERT_EQ(createHeadlessSurface(m_gpu->instance(), &surfaceInfo, nullptr, &m_vkSurface), VK_SUCCESS);

    m_api = std::make_unique<VelGpu::VulkanGraphicsApi>();
    m_instance = m_api->createInstanceFromExistingVkInstance(m_gpu->instance());
    m_surface = m_api->createSurfaceFromExistingVkSurface(m_instance.handle(), m_vkSurface);
}

void GpuCoreTest::TearDown()
{
    // The order the shell uses: surface, instance, graphics API, then the Vulkan objects.
    m_surface = {};
    m_instance = {};
    m_api.reset();
    // googletest runs TearDown even when SetUp stopped early, and the handle may then still be
    // null.
    if (m_vkSurface != VK_NULL_HANDLE)
        vkDestroySurfaceKHR(m_gpu->instance(), m_vkSurface, nullptr);
    m_log.reset();
    GpuTest::TearDown();
}

VelGpu::Adapter *GpuCoreTest::cpuAdapter()
{
    return m_instance.selectAdapter(VelGpu::AdapterDeviceType::Cpu);
}

} // namespace VelGpuCoreTest
