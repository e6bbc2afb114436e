#pragma once

#include <gpu_test_instance.h>

#include <VelGpu/bind_group_options.h>
#include <VelGpu/buffer.h>
#include <VelGpu/command_buffer.h>
#include <VelGpu/device.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/instance.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/queue.h>
#include <VelGpu/shader_module.h>
#include <VelGpu/surface.h>
#include <VelGpu/texture.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VelGpu {
class VulkanGraphicsApi;
}

namespace OkrelTest {

using Rgba8 = std::array<uint8_t, 4>;

// Copies the rows of a mapped, linear read-back image into a tightly packed vector; fails the test
// and returns zeros when the image cannot be mapped.
std::vector<uint8_t> readMappedRows(VelGpu::Texture &readback, uint32_t rowBytes, uint32_t height);

// Waits for the device, then copies one layer of a texture in transfer-source layout into host
// memory, row by row, through the given queue.
std::vector<Rgba8> readTextureLayer(VelGpu::Device &device, VelGpu::Queue &queue, const VelGpu::Texture &texture,
                                    uint32_t layer, uint32_t width, uint32_t height);

// A lavapipe device made through the GPU layer, with helpers to draw test triangles and read
// texture layers back.
class GpuRecordingTest : public GpuTest
{
protected:
    GpuRecordingTest();
    ~GpuRecordingTest() override;
    void SetUp() override;
    void TearDown() override;
    // Every device asks for the swapchain extension, which needs the surface extension.
    GpuTestInstanceOptions instanceOptions() const override;
    // Features the device is created with; tests may switch some off.
    virtual VelGpu::AdapterFeatures deviceFeatures(const VelGpu::AdapterFeatures &available) const;

    static std::vector<uint32_t> loadShader(const std::string &name);

    VelGpu::Texture createTexture(const VelGpu::TextureOptions &options);
    VelGpu::Buffer createBuffer(const VelGpu::BufferOptions &options, const void *initialData = nullptr);

    VelGpu::Texture createColorTarget(uint32_t width, uint32_t height, uint32_t layers, uint32_t samples = 1,
                                      VelGpu::Format format = VelGpu::Format::R8G8B8A8_UNORM);

    // The triangle pipeline: vertex positions in the shader, one colour per view from push
    // constants; renderPass null makes the pipeline's own compatible pass.
    struct TrianglePipeline {
        VelGpu::ShaderModule vertex;
        VelGpu::ShaderModule fragment;
        VelGpu::PipelineLayout layout;
        VelGpu::GraphicsPipeline pipeline;
    };
    TrianglePipeline createTrianglePipeline(uint32_t samples, uint32_t viewCount,
                                            VelGpu::Format format = VelGpu::Format::R8G8B8A8_UNORM,
                                            float lineWidth = 1.0f);

    void submitAndWait(const VelGpu::CommandBuffer &commandBuffer);

    // The GPU layer's surface for a Vulkan surface of the test's instance, which stays the test's.
    VelGpu::Surface adoptSurface(VkSurfaceKHR surface);

    // Copies one layer of a texture in transfer-source layout into host memory, row by row.
    std::vector<Rgba8> readLayer(const VelGpu::Texture &texture, uint32_t layer, uint32_t width, uint32_t height);

    // Whether the GPU layer still holds the object, for tests of when objects are destroyed.
    bool exists(VelGpu::Handle<VelGpu::Buffer_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::Texture_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::TextureView_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::Sampler_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::GraphicsPipeline_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::ShaderModule_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::BindGroupLayout_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::BindGroup_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::AccelerationStructure_t> handle) const;
    bool exists(VelGpu::Handle<VelGpu::PipelineLayout_t> handle) const;
    // Live objects of the kind on every device of the test.
    uint32_t liveGraphicsPipelines() const;
    uint32_t livePipelineLayouts() const;
    // The bindings a bind group layout was made with, sorted by binding number; none for an
    // unknown layout.
    std::vector<VelGpu::ResourceBindingLayout> layoutBindings(VelGpu::Handle<VelGpu::BindGroupLayout_t> handle) const;

    // What a texture, a view or a graphics pipeline was made with, as the GPU layer recorded it;
    // zeroed for an unknown object.
    struct TextureDescription {
        VelGpu::Format format = VelGpu::Format::UNDEFINED;
        VelGpu::Extent3D extent = { 0, 0, 0 };
        uint32_t arrayLayers = 0;
        uint32_t samples = 0;
        uint32_t usage = 0;
    };
    TextureDescription describe(VelGpu::Handle<VelGpu::Texture_t> handle) const;
    // The view's type, and the texture it views.
    struct TextureViewDescription {
        VelGpu::ViewType viewType = VelGpu::ViewType::MaxEnum;
        VelGpu::Handle<VelGpu::Texture_t> texture;
    };
    TextureViewDescription describe(VelGpu::Handle<VelGpu::TextureView_t> handle) const;
    struct GraphicsPipelineDescription {
        uint32_t samples = 0;
        uint32_t viewCount = 0;
    };
    GraphicsPipelineDescription describe(VelGpu::Handle<VelGpu::GraphicsPipeline_t> handle) const;

    std::unique_ptr<VelGpu::VulkanGraphicsApi> m_api;
    VelGpu::Instance m_instance;
    VelGpu::Adapter *m_adapter = nullptr;
    VelGpu::Device m_device;
    VelGpu::Queue m_queue;
};

inline Rgba8 pixelAt(const std::vector<Rgba8> &pixels, uint32_t width, uint32_t x, uint32_t y)
{
    return pixels[y * width + x];
}

} // namespace OkrelTest
