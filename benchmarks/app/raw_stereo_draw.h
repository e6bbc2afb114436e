// The plain reference of the program's model frame: one multiview pass drawing a triangle mesh with
// the program's Phong shader pair into a two-layer target, written directly on the GPU layer with
// nothing of the framework between: fixed buffers, four bind groups, one pipeline, one draw.
#pragma once

#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/buffer.h>
#include <VelGpu/fence.h>
#include <VelGpu/format.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/shader_module.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace VelGpu {
class Device;
class Queue;
} // namespace VelGpu

namespace OkrelBenchmark {

struct TriangleMesh;

struct RawStereoTarget {
    VelGpu::Format colorFormat = VelGpu::Format::R8G8B8A8_UNORM;
    VelGpu::Format depthFormat = VelGpu::Format::D32_SFLOAT;
    uint32_t width = 0; // per eye
    uint32_t height = 0;
    uint32_t samples = 1;
    glm::vec4 clearColor{ 0.0f };
};

struct RawEye {
    glm::mat4 view{ 1.0f };
    glm::mat4 projection{ 1.0f };
};

class RawStereoDraw
{
public:
    // Reads "multiview.phong.vert.spv" and "multiview.phong.frag.spv" from shaderFolder. The device
    // needs multiview; it and the queue must outlive the draw.
    RawStereoDraw(VelGpu::Device &device, VelGpu::Queue &queue, const RawStereoTarget &target,
                  const std::filesystem::path &shaderFolder, const TriangleMesh &mesh, const std::array<RawEye, 2> &eyes);
    ~RawStereoDraw();
    RawStereoDraw(const RawStereoDraw &) = delete;
    RawStereoDraw &operator=(const RawStereoDraw &) = delete;

    // False when a shader file is missing or the pipeline could not be made.
    bool isValid() const { return m_pipeline.isValid(); }

    // Records and submits one frame and waits for it.
    void frame();

private:
    VelGpu::Device &m_device;
    VelGpu::Queue &m_queue;
    RawStereoTarget m_target;
    uint32_t m_indexCount = 0;
    VelGpu::Texture m_color;
    VelGpu::TextureView m_colorView;
    VelGpu::Texture m_msaa;
    VelGpu::TextureView m_msaaView;
    VelGpu::Texture m_depth;
    VelGpu::TextureView m_depthView;
    VelGpu::Buffer m_vertices;
    VelGpu::Buffer m_indices;
    std::vector<VelGpu::Buffer> m_blocks;
    std::vector<VelGpu::BindGroupLayout> m_groupLayouts;
    std::vector<VelGpu::BindGroup> m_groups;
    VelGpu::PipelineLayout m_layout;
    VelGpu::ShaderModule m_vertexShader;
    VelGpu::ShaderModule m_fragmentShader;
    VelGpu::GraphicsPipeline m_pipeline;
    VelGpu::Fence m_fence;
};

} // namespace OkrelBenchmark
