#pragma once

#include <Brisel/gui/embedded_file_system.h>
#include <Brisel/gui/render/algorithm/overlay.h>
#include <Brisel/gui/render/algorithm/pipeline_cache.h>
#include <Brisel/gui/render/texture_storage.h>

#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/buffer.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/render_pass_commands.h>

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct ImGuiContext;

namespace spdlog {
class logger;
}

namespace Brisel::ImGui {

class Overlay;

// A clip rectangle of an ImGui draw command: corners in ImGui's display pixels.
struct ClipRectangle {
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
};

// The scissor of a draw command on a target shown with the rotation (0 none, 1 to 3 by 90, 180 and
// 270 degrees) whose rotated extent is given: the clip rectangle cut to the display and turned with
// the target. Nothing when no pixel of the display is left, so the command is skipped.
std::optional<VelGpu::Rect2D> overlayScissor(const ClipRectangle &clip, uint32_t rotation,
                                             VelGpu::Extent2D rotatedExtent);

// Draws an ImGui overlay: builds the font atlas on the GPU, runs one ImGui frame per rendered
// frame, and records its draw lists into the pass that composes the output image. Vertices and
// indices go through host-visible buffers, one pair per frame slot, so a frame never writes what
// the GPU may still read for the other slot.
class OverlayRenderer : public AbstractOverlayRenderer
{
public:
    struct FrameBuffers {
        VelGpu::Buffer vertexBuffer;
        // The vertex buffer's handle, as binding takes it.
        std::vector<VelGpu::Handle<VelGpu::Buffer_t>> vertexBufferHandles;
        VelGpu::Buffer indexBuffer;
        // What the buffers were made for: the vertex buffer for exactly that many vertices, the
        // index buffer for at least as many indices as it is asked to hold.
        uint32_t vertexCount = 0;
        uint32_t indexCount = 0;
    };

    // ImGui's vertex layout: position, texture coordinate and colour, 20 bytes a vertex.
    static const VelGpu::VertexOptions vertexAttributes;
    // Turns the output with the target's rotation (0 none, 1 to 3 by 90, 180, 270 degrees about +z).
    static glm::mat4 preRotationMatrix(uint32_t rotation);

    // Styles the overlay's context; renderer may be null where nothing is drawn (scale factor 1).
    OverlayRenderer(Overlay *overlay, Renderer *renderer);
    ~OverlayRenderer() override;

    void initialize(uint32_t samples) override;
    void cleanup() override;
    void releaseTargetResources() override;
    void setupForRenderTarget(RenderTarget *target) override;
    void preRender(VelGpu::CommandRecorder *recorder, uint32_t frameIndex) override;
    // Runs the ImGui frame and records its draws; nothing once the overlay is gone or disabled. An
    // empty UI callback throws std::bad_function_call.
    void render(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex) override;
    void postRender(VelGpu::CommandRecorder *recorder, uint32_t frameIndex) override;

    // Copies the last ImGui frame's draw data into the frame slot's buffers; false when there is
    // nothing to draw.
    bool uploadDrawData(uint32_t frameIndex);
    void recordDraws(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex);

    const std::vector<FrameBuffers> &frameBuffers() const { return m_frameBuffers; }
    const Render::GraphicsPipeline &pipeline() const { return m_pipeline; }
    const TextureStorage::TextureResources &fontTexture() const { return m_fontTexture; }

    // Where the font and the shaders are read from: the framework's built-in files.
    EmbeddedFileSystem fonts;
    EmbeddedFileSystem shaders;

    glm::mat4 mvp{ 1.0f };
    // Set by the first frame that recorded draws.
    bool drawn = false;
    // Between initialize and cleanup.
    bool initialized = false;

private:
    void createBindGroupLayout();
    void createFontTexture();
    void createBindGroups();
    void createPipeline(RenderTarget *target);
    void applyStyle();
    float frameDeltaSeconds() const;
    Overlay *imguiOverlay() const;

    std::shared_ptr<spdlog::logger> m_logger;
    Render::GraphicsPipeline m_pipeline;
    VelGpu::PipelineLayout m_pipelineLayout;
    std::vector<VelGpu::BindGroup> m_fontBindGroups;
    VelGpu::BindGroupLayout m_bindGroupLayout;
    TextureStorage::TextureResources m_fontTexture;
    std::vector<FrameBuffers> m_frameBuffers;
    FrameBuffers *m_currentFrameBuffers = nullptr;
    ImGuiContext *m_context = nullptr;
};

} // namespace Brisel::ImGui
