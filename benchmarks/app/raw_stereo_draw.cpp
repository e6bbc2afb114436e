/*
 * Builds every GPU object a stereo frame needs up front, so that the per-frame work is only
 * recording, submitting and waiting. The constructor turns the mesh into vertex and index buffers,
 * and the eyes, lights and material into uniform buffers with one bind group each, then loads the
 * shaders and makes the pipeline and the fence. frame() reads those members without changing their
 * contents, so each frame draws the same picture. Call it only when isValid() holds, since the
 * constructor returns early when a shader yields no words. The structs below are copied to the GPU
 * byte for byte, so their layout is part of the contract with the shaders.
 */
#include "raw_stereo_draw.h"

#include <glb_model_file.h>
#include <shader_words.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>

#include <glm/gtc/matrix_inverse.hpp>

#include <cstring>
#include <string>

namespace OkrelBenchmark {

namespace {

using Usage = VelGpu::TextureUsageFlagBits;
constexpr uint32_t VertexAndFragment = 0x1 | 0x10; // VkShaderStageFlags

// The shaders' blocks as std140 lays them out (camera.glsl, lights.glsl, the Phong material block).
struct EyeCamera {
    // Seven matrices of 64 bytes make 448 bytes with no padding, so in an array of two the second
    // eye's block starts at byte 448.
    glm::mat4 view;
    glm::mat4 inverseView;
    glm::mat4 projection;
    glm::mat4 inverseProjection;
    glm::mat4 viewProjection;
    glm::mat4 inverseViewProjection;
    glm::mat4 viewport;
};

// std140 aligns a vec3 to 16 bytes but lets a following scalar use its last four. Each vec3 here
// is therefore followed by a float: direction is at 16 with intensity at 28, direction2 at 48 with
// angle at 60, position at 64 with reserved at 76. Moving a field shifts what the shader reads.
struct Light {
    glm::vec4 color{ 1.0f };
    glm::vec3 direction{ 0.0f };
    float intensity = 0.0f;
    int32_t type = 0;
    float parameter1 = 1.0f;
    float parameter2 = 0.0f;
    float parameter3 = 0.0f;
    glm::vec3 direction2{ 0.0f };
    float angle = 45.0f;
    glm::vec3 position{ 0.0f };
    float reserved = 0.0f;
};
static_assert(sizeof(Light) == 80);

// The eight lights take 640 bytes, so count lies at byte 640, and the three reserved integers fill
// the block up to 656, a multiple of 16.
struct Lights {
    Light lights[8];
    int32_t count = 0;
    int32_t reserved[3]{};
};

// Three vec4 and four 4-byte scalars: 48 + 16 = 64 bytes, with nothing left to pad.
struct PhongMaterial {
    glm::vec4 ambient;
    glm::vec4 diffuse;
    glm::vec4 specular;
    float shininess;
    uint32_t hasTexture;
    float evGain;
    float contrast;
};
static_assert(sizeof(PhongMaterial) == 64);

// The program's scene lights: four white directional lights of strength 0.5.
Lights programLights()
{
    const glm::vec3 directions[] = { { 1.0f, -1.0f, 1.0f }, { -1.0f, -1.0f, -1.0f }, { 1.0f, 1.0f, -1.0f }, { -1.0f, 1.0f, 1.0f } };
    Lights lights;
    for (const glm::vec3 &direction : directions) {
        // count serves as the next free index and ends at 4; the other four entries keep their
        // defaults, with intensity 0.
        Light &light = lights.lights[lights.count++];
        light.type = 1;
        light.direction = glm::normalize(direction);
        light.intensity = 0.5f;
        light.parameter2 = 0.5f;
    }
    return lights;
}

} // namespace

RawStereoDraw::RawStereoDraw(VelGpu::Device &device, VelGpu::Queue &queue, const RawStereoTarget &target,
                             const std::filesystem::path &shaderFolder, const TriangleMesh &mesh,
                             const std::array<RawEye, 2> &eyes)
    : m_device(device)
    , m_queue(queue)
    , m_target(target)
    , m_indexCount(uint32_t(mesh.indices.size()))
{
    const VelGpu::Extent3D extent{ target.width, target.height, 1 };
    const VelGpu::TextureViewOptions layers{ .viewType = VelGpu::ViewType::ViewType2DArray };
    // Single-sampled whatever target.samples is: it receives either the drawing itself or the
    // resolve, and it is the texture that can be copied from.
    m_color = device.createTexture({ .format = target.colorFormat,
                                     .extent = extent,
                                     .arrayLayers = 2,
                                     .usage = Usage::ColorAttachmentBit | Usage::TransferSrcBit });
    m_colorView = m_color.createView(layers);
    // With one sample these two members stay empty, and frame() makes the same test before using
    // them.
    if (target.samples > 1) {
        m_msaa = device.createTexture({ .format = target.colorFormat,
                                        .extent = extent,
                                        .arrayLayers = 2,
                                        .samples = target.samples,
                                        .usage = Usage::ColorAttachmentBit });
        m_msaaView = m_msaa.createView(layers);
    }
    // Depth takes the target's sample count because it is used in one pass with the color
    // attachment that is drawn to.
    m_depth = device.createTexture({ .format = target.depthFormat,
                                     .extent = extent,
                                     .arrayLayers = 2,
                                     .samples = target.samples,
                                     .usage = Usage::DepthStencilAttachmentBit });
    m_depthView = m_depth.createView(layers);

    // Interleaved as the program's model loader writes them: position, then normal.
    std::vector<float> vertices(mesh.positions.size() * 2);
    // Each vertex fills six floats: vertex 2 has its position in floats 12 to 14 and its normal in
    // 15 to 17. The mesh must bring as many normals as positions.
    for (size_t v = 0; v < mesh.vertexCount(); ++v) {
        std::memcpy(&vertices[6 * v], &mesh.positions[3 * v], 12);
        std::memcpy(&vertices[6 * v + 3], &mesh.normals[3 * v], 12);
    }
    using BufferUsage = VelGpu::BufferUsageFlagBits;
    m_vertices = device.createBuffer({ .size = vertices.size() * sizeof(float),
                                       .usage = BufferUsage::VertexBufferBit,
                                       .memoryUsage = VelGpu::MemoryUsage::CpuToGpu },
                                     vertices.data());
    m_indices = device.createBuffer({ .size = mesh.indices.size() * sizeof(uint32_t),
                                      .usage = BufferUsage::IndexBufferBit,
                                      .memoryUsage = VelGpu::MemoryUsage::CpuToGpu },
                                    mesh.indices.data());

    const glm::mat4 model(1.0f);
    EyeCamera cameras[2];
    for (size_t eye = 0; eye < 2; ++eye) {
        // The view applies first and the projection second, as glm multiplies column vectors from
        // the right.
        const glm::mat4 viewProjection = eyes[eye].projection * eyes[eye].view;
        cameras[eye] = { eyes[eye].view,
                         glm::inverse(eyes[eye].view),
                         eyes[eye].projection,
                         glm::inverse(eyes[eye].projection),
                         viewProjection,
                         glm::inverse(viewProjection),
                         glm::mat4(1.0f) };
    }
    const Lights lights = programLights();
    const PhongMaterial material{ glm::vec4(glm::vec3(0.05f * 0.05f), 1.0f),
                                  glm::vec4(0.45f, 0.45f, 0.85f, 1.0f),
                                  glm::vec4(0.18f, 0.18f, 0.18f, 1.0f),
                                  0.2f,
                                  0,
                                  0.0f,
                                  0.5f };
    // Sets 0 to 3: the entity, the camera, the lights and the material.
    const std::pair<const void *, size_t> blocks[] = { { &model, sizeof(model) },
                                                       { cameras, sizeof(cameras) },
                                                       { &lights, sizeof(lights) },
                                                       { &material, sizeof(material) } };
    std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> layoutHandles;
    // The position in blocks becomes the set number: the layouts go to the pipeline layout in this
    // order, and frame() binds m_groups by the same index. Both eyes' cameras share one buffer of
    // 896 bytes in set 1.
    for (const auto &[data, size] : blocks) {
        m_blocks.push_back(device.createBuffer({ .size = size,
                                                 .usage = BufferUsage::UniformBufferBit,
                                                 .memoryUsage = VelGpu::MemoryUsage::CpuToGpu },
                                               data));
        m_groupLayouts.push_back(device.createBindGroupLayout(
                { .bindings = { { .binding = 0, .resourceType = VelGpu::ResourceBindingType::UniformBuffer, .shaderStages = VertexAndFragment } } }));
        layoutHandles.push_back(m_groupLayouts.back().handle());
        m_groups.push_back(device.createBindGroup(
                { .layout = m_groupLayouts.back().handle(),
                  .resources = { { .binding = 0, .resource = VelGpu::UniformBufferBinding{ .buffer = m_blocks.back().handle() } } } }));
    }
    m_layout = device.createPipelineLayout({ .bindGroupLayouts = layoutHandles });

    const std::vector<uint32_t> vertexWords = OkrelBenchmark::loadShaderWords(shaderFolder.string(), "multiview.phong.vert");
    const std::vector<uint32_t> fragmentWords = OkrelBenchmark::loadShaderWords(shaderFolder.string(), "multiview.phong.frag");
    // Returning here leaves the pipeline unmade, which is what isValid() reports.
    if (vertexWords.empty() || fragmentWords.empty())
        return;
    m_vertexShader = device.createShaderModule(vertexWords);
    m_fragmentShader = device.createShaderModule(fragmentWords);
    VelGpu::GraphicsPipelineOptions options;
    options.shaderStages = { { .shaderModule = m_vertexShader, .stage = 0x1 }, { .shaderModule = m_fragmentShader, .stage = 0x10 } };
    options.layout = m_layout;
    // The stride of 24 bytes is the six floats interleaved above, with the normal 12 bytes in;
    // change them together.
    options.vertex.buffers = { { .binding = 0, .stride = 24 } };
    options.vertex.attributes = { { .location = 0, .binding = 0, .format = VelGpu::Format::R32G32B32_SFLOAT, .offset = 0 },
                                  { .location = 1, .binding = 0, .format = VelGpu::Format::R32G32B32_SFLOAT, .offset = 12 } };
    options.renderTargets = { { .format = target.colorFormat } };
    options.depthStencil = { .format = target.depthFormat, .depthTestEnabled = true, .depthWritesEnabled = true };
    // Sample count, formats and view count have to agree with the attachments and the pass that
    // frame() begins.
    options.multisample = { .samples = target.samples, .sampleMasks = { 0xFFFFFFFFu } };
    options.viewCount = 2;
    m_pipeline = device.createGraphicsPipeline(options);
    m_fence = device.createFence({});
}

RawStereoDraw::~RawStereoDraw()
{
    // Runs before the members are destroyed, so that no work on the device still uses them.
    m_device.waitUntilIdle();
}

void RawStereoDraw::frame()
{
    VelGpu::ColorAttachment color;
    // With 4 samples, say, the pass draws into m_msaaView and resolves into m_colorView; with 1 it
    // draws into m_colorView directly.
    color.view = m_target.samples > 1 ? m_msaaView.handle() : m_colorView.handle();
    if (m_target.samples > 1)
        color.resolveView = m_colorView.handle();
    std::memcpy(color.clearValue.float32, &m_target.clearColor, sizeof(color.clearValue.float32));
    VelGpu::RenderPassCommandRecorderOptions pass;
    pass.colorAttachments = { color };
    pass.depthStencilAttachment.view = m_depthView.handle();
    pass.samples = m_target.samples;
    pass.viewCount = 2;

    VelGpu::CommandRecorder recorder = m_device.createCommandRecorder({});
    VelGpu::RenderPassCommandRecorder passRecorder = recorder.beginRenderPass(pass);
    passRecorder.setPipeline(m_pipeline.handle());
    // Covers a whole layer, as each eye has a layer of its own rather than half of a shared image.
    passRecorder.setViewport({ .width = float(m_target.width), .height = float(m_target.height) });
    passRecorder.setScissor({ 0, 0, m_target.width, m_target.height });
    for (uint32_t set = 0; set < m_groups.size(); ++set)
        passRecorder.setBindGroup(set, m_groups[set].handle());
    passRecorder.setVertexBuffer(0, m_vertices.handle());
    passRecorder.setIndexBuffer(m_indices.handle());
    // One draw serves both eyes: with a view count of 2, multiview runs it for each layer.
    passRecorder.drawIndexed({ .indexCount = m_indexCount });
    passRecorder.end();
    VelGpu::CommandBuffer commands = recorder.finish();
    m_queue.submit({ .commandBuffers = { commands.handle() }, .signalFence = m_fence.handle() });
    // The wait also keeps the local command buffer alive until the GPU is done with it. The reset
    // must follow, or the next frame would submit with a fence that is already signaled.
    m_fence.wait();
    m_fence.reset();
}

} // namespace OkrelBenchmark
