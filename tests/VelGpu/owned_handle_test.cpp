// Every GPU wrapper owns its object through one owned handle: moving carries the object and what
// the wrapper keeps with it, leaves the source empty, and the object is deleted exactly once, by
// whoever holds it last.
#include "gpu_recording_fixture.h"

#include <VelGpu/acceleration_structure.h>
#include <VelGpu/adapter.h>
#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/sampler.h>
#include <VelGpu/surface.h>
#include <VelGpu/swapchain.h>
#include <VelGpu/ycbcr_conversion.h>
#include <VelGpu/vulkan/vulkan_acceleration_structure.h>
#include <VelGpu/vulkan/vulkan_adapter.h>
#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_instance.h>
#include <VelGpu/vulkan/vulkan_pipeline.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sampler.h>
#include <VelGpu/vulkan/vulkan_swapchain.h>
#include <VelGpu/vulkan/vulkan_sync.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <cstddef>
#include <type_traits>

namespace OkrelTest {
namespace {

using namespace VelGpu;

// Makes one object of each kind on lavapipe, with every feature the adapter has, and headless
// surfaces for surfaces and swapchains: two, since a surface takes one live swapchain at a time.
class WrapperFactory : public GpuRecordingTest
{
public:
    // Instance extensions have to be enabled when the VkInstance is created, and the headless
    // extension builds on the general surface one, so both are named here.
    GpuTestInstanceOptions instanceOptions() const override
    {
        GpuTestInstanceOptions options;
        options.extensions = { VK_KHR_SURFACE_EXTENSION_NAME, "VK_EXT_headless_surface" };
        return options;
    }

    // YCbCr conversions and acceleration structures rest on optional device features, so the
    // default set might not be enough to make them.
    AdapterFeatures deviceFeatures(const AdapterFeatures &available) const override { return available; }

    void SetUp() override
    {
        GpuRecordingTest::SetUp();
        // A failed assertion in the base SetUp returns from that function alone; without this
        // check the code below would go on with a GPU that may not be there.
        if (HasFatalFailure())
            return;
        // Extension functions are looked up through the instance, and the lookup gives null when
        // the extension was not enabled.
        auto createHeadlessSurface = reinterpret_cast<PFN_vkCreateHeadlessSurfaceEXT>(
                vkGetInstanceProcAddr(m_gpu->instance(), "vkCreateHeadlessSurfaceEXT"));
        ASSERT_NE(createHeadlessSurface, nullptr);
        VkHeadlessSurfaceCreateInfoEXT surfaceInfo{ VK_STRUCTURE_TYPE_HEADLESS_SURFACE_CREATE_INFO_EXT };
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(createHeadlessSurface(m_gpu->instance(), &surfaceInfo, nullptr, &m_vkSurfaces[i]), VK_SUCCESS);
            m_surfaces[i] = makeSurface(i);
        }
        // The texture and the layout are kept in the fixture so that the views and bind groups
        // made from them do not outlive what they refer to.
        m_viewedTexture = createColorTarget(4, 4, 1);
        m_bindGroupLayout = m_device.createBindGroupLayout(
                { .label = "owned", .bindings = { { 0, 1, ResourceBindingType::UniformBuffer, VK_SHADER_STAGE_VERTEX_BIT } } });
    }

    // Runs even when SetUp stopped early, so it has to cope with members that were never filled
    // in. The fixture's own wrappers are emptied before the base class takes down what they were
    // made from.
    void TearDown() override
    {
        m_bindGroupLayout = {};
        m_viewedTexture = {};
        for (size_t i = 0; i < 2; ++i) {
            // The wrapper goes first, then the raw surface under it, which this fixture created
            // and destroys itself.
            m_surfaces[i] = {};
            if (m_vkSurfaces[i] != VK_NULL_HANDLE)
                vkDestroySurfaceKHR(m_gpu->instance(), m_vkSurfaces[i], nullptr);
        }
        GpuRecordingTest::TearDown();
    }

    VulkanResourceManager &manager() { return *m_api->resourceManager(); }

    // Two of these in one test wrap the same VkInstance, so they are told apart by their handles
    // and not by the Vulkan object.
    Instance makeInstance() { return m_api->createInstanceFromExistingVkInstance(m_gpu->instance()); }
    Adapter makeAdapter()
    {
        // The record is inserted directly, which gives the test an adapter of its own; m_adapter
        // stays untouched and keeps serving the other makers.
        const Handle<Adapter_t> handle =
                manager().insertAdapter(VulkanAdapter{ m_gpu->lavapipe(), &manager(), m_instance.handle() });
        return Adapter(m_api.get(), handle);
    }
    Device makeDevice() { return m_adapter->createDevice({}); }
    Surface makeSurface(size_t which = 0)
    {
        return m_api->createSurfaceFromExistingVkSurface(m_instance.handle(), m_vkSurfaces[which]);
    }
    // Successive calls alternate between the surfaces: the first takes surface 0, the second
    // surface 1, the third surface 0 again. At most two swapchains may therefore be alive at once,
    // which is what the test needs for its source and its target.
    Swapchain makeSwapchain()
    {
        SwapchainOptions options;
        options.surface = m_surfaces[m_swapchainCount++ % 2].handle();
        options.format = Format::B8G8R8A8_UNORM;
        options.imageExtent = { 8, 8 };
        // Vulkan rejects a swapchain with fewer images than the surface's minimum, so the count is
        // asked for and not fixed.
        options.minImageCount = m_adapter->swapchainProperties(options.surface).capabilities.minImageCount;
        return m_device.createSwapchain(options);
    }
    Texture makeTexture() { return createColorTarget(4, 4, 1); }
    TextureView makeTextureView() { return m_viewedTexture.createView(); }
    Buffer makeBuffer()
    {
        return m_device.createBuffer({ "owned", 64, BufferUsageFlagBits::UniformBufferBit, MemoryUsage::CpuToGpu });
    }
    Sampler makeSampler() { return m_device.createSampler({}); }
    YCbCrConversion makeYCbCrConversion()
    {
        YCbCrConversionOptions options;
        options.format = Format::G8_B8R8_2PLANE_420_UNORM;
        options.xChromaOffset = options.yChromaOffset = ChromaLocation::CositedEven;
        return m_device.createYCbCrConversion(options);
    }
    ShaderModule makeShaderModule() { return m_device.createShaderModule(loadShader("triangle.vert")); }
    PipelineLayout makePipelineLayout() { return m_device.createPipelineLayout({ .label = "owned" }); }
    // The helper returns the pipeline as a member of a larger result. Wrappers cannot be copied,
    // so it has to be moved out.
    GraphicsPipeline makeGraphicsPipeline() { return std::move(createTrianglePipeline(1, 1).pipeline); }
    BindGroupLayout makeBindGroupLayout() { return m_device.createBindGroupLayout({ .label = "owned" }); }
    BindGroup makeBindGroup() { return m_device.createBindGroup({ .label = "owned", .layout = m_bindGroupLayout }); }
    Fence makeFence() { return m_device.createFence({ .label = "owned" }); }
    GpuSemaphore makeGpuSemaphore() { return m_device.createGpuSemaphore({ .label = "owned" }); }
    CommandRecorder makeCommandRecorder() { return m_device.createCommandRecorder({}); }
    // The recorder is a temporary that is destroyed as this statement ends, so the command buffer
    // has to stay valid without it.
    CommandBuffer makeCommandBuffer() { return m_device.createCommandRecorder({}).finish(); }
    // Describes one geometry of boxes by its stride alone, six floats or 24 bytes, and supplies no
    // box data.
    AccelerationStructure makeAccelerationStructure()
    {
        AccelerationStructureGeometryAabbsData boxes;
        boxes.stride = sizeof(VkAabbPositionsKHR);
        return m_device.createAccelerationStructure(
                { "owned", AccelerationStructureType::BottomLevel, 0, { { boxes, 4 } } });
    }

private:
    // Starts out null, which lets TearDown skip the surfaces that SetUp did not get to create.
    VkSurfaceKHR m_vkSurfaces[2] = {};
    Surface m_surfaces[2];
    // Counts the swapchains made so far; its parity picks the surface.
    size_t m_swapchainCount = 0;
    Texture m_viewedTexture;
    BindGroupLayout m_bindGroupLayout;
};

// One row per kind: how to make one, how to look its record up, and how much of what the wrapper
// keeps beside its handle (0 when it keeps nothing) must travel with it.
#define OKREL_WRAPPER_KIND(KindName, WrapperType, getter, carriedExpression)                                          \
    struct KindName {                                                                                                  \
        using Wrapper = WrapperType;                                                                                   \
        static Wrapper make(WrapperFactory &factory) { return factory.make##WrapperType(); }                          \
        template<typename H>                                                                                           \
        static const void *record(VulkanResourceManager &manager, const H &handle)                                    \
        {                                                                                                              \
            return manager.getter(handle);                                                                             \
        }                                                                                                              \
        static size_t carried([[maybe_unused]] Wrapper &wrapper) { return carriedExpression; }                        \
    };

// The row's type name is pasted into the maker's name, so this one calls makeInstance() on the
// factory and getInstance() on the manager. The last argument is evaluated inside carried(), where
// the parameter is called wrapper. A new kind needs a maker of the matching name, a row here and
// an entry in WrapperKinds.
OKREL_WRAPPER_KIND(InstanceKind, Instance, getInstance, wrapper.adapters().size())
OKREL_WRAPPER_KIND(AdapterKind, Adapter, getAdapter, wrapper.queueTypes().size())
OKREL_WRAPPER_KIND(DeviceKind, Device, getDevice, wrapper.queues().size())
OKREL_WRAPPER_KIND(SurfaceKind, Surface, getSurface, 0)
OKREL_WRAPPER_KIND(SwapchainKind, Swapchain, getSwapchain, wrapper.textures().size())
OKREL_WRAPPER_KIND(TextureKind, Texture, getTexture, 0)
OKREL_WRAPPER_KIND(TextureViewKind, TextureView, getTextureView, 0)
OKREL_WRAPPER_KIND(BufferKind, Buffer, getBuffer, 0)
OKREL_WRAPPER_KIND(SamplerKind, Sampler, getSampler, 0)
OKREL_WRAPPER_KIND(YCbCrConversionKind, YCbCrConversion, getYCbCrConversion, 0)
OKREL_WRAPPER_KIND(ShaderModuleKind, ShaderModule, getShaderModule, 0)
OKREL_WRAPPER_KIND(PipelineLayoutKind, PipelineLayout, getPipelineLayout, 0)
OKREL_WRAPPER_KIND(GraphicsPipelineKind, GraphicsPipeline, getGraphicsPipeline, 0)
OKREL_WRAPPER_KIND(BindGroupLayoutKind, BindGroupLayout, getBindGroupLayout, 0)
OKREL_WRAPPER_KIND(BindGroupKind, BindGroup, getBindGroup, 0)
OKREL_WRAPPER_KIND(FenceKind, Fence, getFence, 0)
OKREL_WRAPPER_KIND(GpuSemaphoreKind, GpuSemaphore, getGpuSemaphore, 0)
OKREL_WRAPPER_KIND(CommandRecorderKind, CommandRecorder, getCommandRecorder, 0)
OKREL_WRAPPER_KIND(CommandBufferKind, CommandBuffer, getCommandBuffer, 0)
OKREL_WRAPPER_KIND(AccelerationStructureKind, AccelerationStructure, getAccelerationStructure, 0)

#undef OKREL_WRAPPER_KIND

template<typename Kind>
class OwnedWrapper : public WrapperFactory
{
};

using WrapperKinds = ::testing::Types<InstanceKind, AdapterKind, DeviceKind, SurfaceKind, SwapchainKind, TextureKind,
                                      TextureViewKind, BufferKind, SamplerKind, YCbCrConversionKind, ShaderModuleKind,
                                      PipelineLayoutKind, GraphicsPipelineKind, BindGroupLayoutKind, BindGroupKind,
                                      FenceKind, GpuSemaphoreKind, CommandRecorderKind, CommandBufferKind,
                                      AccelerationStructureKind>;
// Runs the test below once for each type in the list. A row left out of WrapperKinds would still
// compile, but nothing would test it.
TYPED_TEST_SUITE(OwnedWrapper, WrapperKinds);

// One object passes from source to moved to target. After each step its record is looked up
// through a handle saved at the start, which shows whether the object still exists whatever the
// wrappers say.
TYPED_TEST(OwnedWrapper, MovesCarryTheObjectAndItIsDeletedOnceByItsLastHolder)
{
    using Kind = TypeParam;
    using Wrapper = typename Kind::Wrapper;
    // Containers of wrappers, such as the deferred-deletion bins, move them when they grow.
    static_assert(std::is_nothrow_move_constructible_v<Wrapper> && std::is_nothrow_move_assignable_v<Wrapper>);
    // A copy would leave two wrappers holding one handle, and both would delete it.
    static_assert(!std::is_copy_constructible_v<Wrapper> && !std::is_copy_assignable_v<Wrapper>);
    // The fixture is a dependent base class in a typed test, so its members are found only through
    // this.
    VulkanResourceManager &manager = this->manager();

    Wrapper source = Kind::make(*this);
    const auto handle = source.handle();
    ASSERT_TRUE(handle.isValid());
    // Zero for the kinds that keep nothing beside the handle; for those the later comparisons of
    // this count hold trivially and the handle checks do the work.
    const size_t carried = Kind::carried(source);

    Wrapper moved(std::move(source));
    EXPECT_FALSE(source.handle().isValid());
    // This calls getters such as adapters() or textures() on an emptied wrapper, so they have to
    // work without an object and report nothing.
    EXPECT_EQ(Kind::carried(source), 0u) << "the source keeps nothing";
    EXPECT_EQ(moved.handle(), handle);
    EXPECT_EQ(Kind::carried(moved), carried);
    EXPECT_NE(Kind::record(manager, handle), nullptr) << "a move deletes nothing";

    // Going through a reference hides the self-move from compilers that warn about it. An
    // assignment that deleted its own object before taking over the source's would lose the object
    // here.
    Wrapper &alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved.handle(), handle) << "moving onto itself keeps the object";
    EXPECT_EQ(Kind::carried(moved), carried);
    EXPECT_NE(Kind::record(manager, handle), nullptr);

    // The second object lives beside the first, so its handle must differ for the checks below to
    // tell the two apart.
    Wrapper target = Kind::make(*this);
    const auto replaced = target.handle();
    ASSERT_TRUE(replaced.isValid());
    // Two things have to happen in this one assignment: the target's old object is deleted at
    // once, not at the end of the scope, and the first object arrives unharmed.
    target = std::move(moved);
    EXPECT_EQ(Kind::record(manager, replaced), nullptr) << "move assignment deletes what the target held";
    EXPECT_EQ(target.handle(), handle);
    EXPECT_FALSE(moved.handle().isValid());
    EXPECT_NE(Kind::record(manager, handle), nullptr);

    // Assigning an empty wrapper is how a holder lets go early. Source and moved were emptied
    // before, so target is the last holder and the record has to be gone right after this.
    target = Wrapper();
    EXPECT_EQ(Kind::record(manager, handle), nullptr);
    // The emptied wrappers go out of scope here and delete nothing more.
}

} // namespace
} // namespace OkrelTest
