/*
 * Builds the overlay's ImGui frame and records it into a render pass. initialize() makes the font
 * texture and its bind groups, and setupForRenderTarget() then makes the pipeline, which needs the
 * bind group layout and sample count from the first step. Each render() feeds time, size and input
 * to ImGui, runs the UI callback, copies the resulting geometry into the buffers of the frame's
 * slot and draws it command by command. The UI is laid out in the unrotated display; a
 * push-constant matrix and the scissors turn it to the target's rotation.
 */
#include "imgui_overlay_renderer.h"

#include "imgui_overlay.h"

#include <Brisel/core/aspect.h>
#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/staging_buffer.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/device.h>
#include <VelGpu/pipeline_layout_options.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpuUtils/resource_deleter.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <imgui.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Brisel::ImGui {

static_assert(sizeof(ImDrawVert) == 20, "the vertex layout below is ImGui's");
// recordDraws binds the index buffer as Uint16, and ImGui can be configured with wider indices.
static_assert(sizeof(ImDrawIdx) == 2, "the overlay draws with 16-bit indices");

namespace {

constexpr const char *FontPath = "fonts/Roboto-Medium.ttf";
constexpr const char *VertexShaderPath = "shaders/overlay.vert.spv";
constexpr const char *FragmentShaderPath = "shaders/overlay.frag.spv";
// The atlas is baked at this height whatever the scale factor; text grows through FontGlobalScale,
// so a factor of 2 shows it 36 pixels high.
constexpr float FontPixels = 18.0f;
constexpr uint32_t VertexStage = 0x1;
constexpr uint32_t FragmentStage = 0x10;

// Bounds of the time step handed to ImGui: it asserts on a step of 0 (two frames with one stamp),
// and the first frame after a stamp of 0 would otherwise see years go by.
constexpr float MinimumDeltaSeconds = 0.001f;
constexpr float MaximumDeltaSeconds = 1.0f;

// Converts 8-bit channels to ImGui's 0 to 1 range, so 51 becomes 0.2; the result is fully opaque.
ImVec4 colour(int red, int green, int blue)
{
    return ImVec4(float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 1.0f);
}

// Destroys the object once no frame in flight can use it any more; at once without a deleter.
template<typename T>
void release(Renderer *renderer, std::vector<T> VelGpuUtils::ResourceDeleter::Bin::*list, T &object)
{
    if (!object.isValid())
        return;
    VelGpuUtils::ResourceDeleter *deleter = renderer ? renderer->threadResourceDeleter() : nullptr;
    if (deleter)
        (deleter->currentBin().*list).push_back(std::move(object));
    // Resets the moved-from member, or, with no deleter, destroys the object here.
    object = {};
}

} // namespace

// Position and texture coordinate take 8 bytes each and the colour 4, which gives the offsets 0, 8
// and 16 and the stride of 20. The UNORM format hands the shader a colour byte of 255 as 1.0.
const VelGpu::VertexOptions OverlayRenderer::vertexAttributes = {
    .buffers = { { .binding = 0, .stride = sizeof(ImDrawVert), .inputRate = 0 } },
    .attributes = { { .location = 0, .binding = 0, .format = VelGpu::Format::R32G32_SFLOAT, .offset = 0 },
                    { .location = 1, .binding = 0, .format = VelGpu::Format::R32G32_SFLOAT, .offset = 8 },
                    { .location = 2, .binding = 0, .format = VelGpu::Format::R8G8B8A8_UNORM, .offset = 16 } },
};

// One turn maps (x, y) to (-y, x) in clip space, so the display's top-left corner (-1, -1) lands
// at (1, -1), the image's top right. Zero and out-of-range values mean no turn.
glm::mat4 OverlayRenderer::preRotationMatrix(uint32_t rotation)
{
    if (rotation < 1 || rotation > 3)
        return glm::mat4(1.0f);
    return glm::rotate(glm::mat4(1.0f), glm::radians(90.0f * float(rotation)), glm::vec3(0.0f, 0.0f, 1.0f));
}

// Clamps an ImGui clip rectangle to the display, then turns it the way preRotationMatrix turns the
// vertices. Nothing comes back when less than one whole pixel is left in either direction, and
// recordDraws then skips the draw.
std::optional<VelGpu::Rect2D> overlayScissor(const ClipRectangle &clip, uint32_t rotation,
                                             VelGpu::Extent2D rotatedExtent)
{
    // rotatedExtent is the image's size, so for a quarter turn its sides are swapped back: an
    // image of 1080 x 1920 shows a display of 1920 x 1080.
    const bool quarterTurn = rotation == 1 || rotation == 3;
    const auto W = static_cast<int32_t>(rotatedExtent.width);
    const auto H = static_cast<int32_t>(rotatedExtent.height);
    // The display as ImGui sees it, before the turn.
    const float displayWidth = float(quarterTurn ? H : W);
    const float displayHeight = float(quarterTurn ? W : H);
    // std::max and std::min below return their first argument when the second is NaN, so a NaN
    // edge would pass as the display's own edge.
    if (std::isnan(clip.x1) || std::isnan(clip.y1) || std::isnan(clip.x2) || std::isnan(clip.y2))
        return std::nullopt;
    const float left = std::max(0.0f, clip.x1);
    const float top = std::max(0.0f, clip.y1);
    const float right = std::min(displayWidth, clip.x2);
    const float bottom = std::min(displayHeight, clip.y2);
    if (!(right > left) || !(bottom > top))
        return std::nullopt;
    const auto cx = static_cast<int32_t>(left);
    const auto cy = static_cast<int32_t>(top);
    const auto cw = static_cast<int32_t>(right - left);
    const auto ch = static_cast<int32_t>(bottom - top);
    if (cw <= 0 || ch <= 0)
        return std::nullopt;
    switch (rotation) {
    case 1:
        // In an image of 1080 x 1920, a clip from (100, 50) to (300, 150) has cx 100, cy 50, cw
        // 200 and ch 100, and becomes x 930, y 100, 100 wide and 200 high.
        return VelGpu::Rect2D{ W - cy - ch, cx, uint32_t(ch), uint32_t(cw) };
    case 2:
        return VelGpu::Rect2D{ W - cw - cx, H - cy - ch, uint32_t(cw), uint32_t(ch) };
    case 3:
        return VelGpu::Rect2D{ cy, H - cw - cx, uint32_t(ch), uint32_t(cw) };
    default:
        return VelGpu::Rect2D{ cx, cy, uint32_t(cw), uint32_t(ch) };
    }
}

OverlayRenderer::OverlayRenderer(Overlay *overlay, Renderer *renderer)
    : AbstractOverlayRenderer(overlay, renderer)
    , fonts(fontResources())
    , shaders(shaderResources())
    , m_logger(VelUtils::Logger::logger("overlay", spdlog::level::warn))
    , m_context(overlay ? overlay->context : nullptr)
{
    if (m_context) {
        ::ImGui::SetCurrentContext(m_context);
        applyStyle();
    }
    m_frameBuffers.resize(2);
    m_currentFrameBuffers = &m_frameBuffers.front();
}

OverlayRenderer::~OverlayRenderer()
{
    cleanup();
}

Overlay *OverlayRenderer::imguiOverlay() const
{
    // The constructor accepts nothing but an Overlay, so the cast holds; a null pointer stays
    // null, which render tests for.
    return static_cast<Overlay *>(overlay);
}

void OverlayRenderer::applyStyle()
{
    ImGuiStyle &style = ::ImGui::GetStyle();
    // Every renderer of the overlay styles the same context: scaling what an earlier one scaled
    // would grow the sizes with each new renderer.
    style = ImGuiStyle();
    style.WindowRounding = 5.0f;
    style.ChildRounding = 5.0f;
    style.PopupRounding = 5.0f;
    style.FrameRounding = 2.0f;
    style.ItemSpacing = ImVec2(8.0f, 8.0f);
    style.ItemInnerSpacing = ImVec2(6.0f, 6.0f);
    style.AntiAliasedLines = true;
    style.AntiAliasedFill = true;
    style.Colors[ImGuiCol_Text] = colour(226, 232, 240);
    style.Colors[ImGuiCol_WindowBg] = colour(15, 23, 42);
    for (ImGuiCol item : { ImGuiCol_FrameBg, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive })
        style.Colors[item] = colour(14, 165, 233);
    style.Colors[ImGuiCol_TitleBg] = colour(30, 41, 59);
    style.Colors[ImGuiCol_TitleBgCollapsed] = colour(30, 41, 59);
    style.Colors[ImGuiCol_TitleBgActive] = colour(51, 65, 85);
    // Comes last so that the sizes set above are scaled too: item spacing of 8 becomes 16 at a
    // factor of 2. Colours are unaffected.
    style.ScaleAllSizes(renderer ? renderer->scaleFactor() : 1.0f);
}

void OverlayRenderer::initialize(uint32_t sampleCount)
{
    samples = sampleCount;
    // The bind groups refer to the layout and the font texture, so both are made before them.
    createBindGroupLayout();
    createFontTexture();
    createBindGroups();
    initialized = true;
}

void OverlayRenderer::createBindGroupLayout()
{
    m_bindGroupLayout = renderer->device()->createBindGroupLayout(
            { .bindings = { { .binding = 0,
                              .count = 1,
                              .resourceType = VelGpu::ResourceBindingType::CombinedImageSampler,
                              .shaderStages = FragmentStage } } });
}

void OverlayRenderer::createFontTexture()
{
    const EmbeddedFile file = fonts.open(FontPath); // a missing font throws std::system_error
    if (!overlay || !m_context)
        return; // the overlay is gone, and its atlas with it
    ::ImGui::SetCurrentContext(m_context);
    ImFontAtlas *atlas = ::ImGui::GetIO().Fonts;
    // A renderer made anew for the same overlay would otherwise add the font to the atlas again.
    atlas->Clear();
    // The atlas frees the bytes with ImGui's allocator.
    void *bytes = ::ImGui::MemAlloc(file.size());
    std::memcpy(bytes, file.begin, file.size());
    ImFontConfig config;
    std::snprintf(config.Name, sizeof(config.Name), "Roboto-Medium, %.0fpx", double(FontPixels));
    atlas->AddFontFromMemoryTTF(bytes, static_cast<int>(file.size()), FontPixels, &config, nullptr);
    unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    // Builds the atlas if needed and returns a pointer into it, valid only while the atlas keeps
    // its pixel data.
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);

    // The texture only describes the atlas's pixels; they stay the atlas's.
    Texture2D texture;
    texture.width.set(static_cast<uint32_t>(width));
    texture.height.set(static_cast<uint32_t>(height));
    texture.format.set(VelGpu::Format::R8G8B8A8_UNORM);
    texture.data.set(pixels);
    VelGpu::Device &device = *renderer->device();
    Render::StagingBuffer staging(device);
    Render::createTexture(device, *renderer->queue(), staging, texture, m_fontTexture);
    m_fontTexture.view = m_fontTexture.texture.createView(Render::textureViewOptions(texture));
    Render::createSampler(device, texture, m_fontTexture);
    // Drops the borrowed pointer before the local description is destroyed.
    texture.data.set(nullptr);
}

void OverlayRenderer::createBindGroups()
{
    m_fontBindGroups.clear();
    if (!m_fontTexture.view.isValid() || !m_fontTexture.sampler.isValid())
        return;
    // One group per frame in flight, picked in recordDraws by frameIndex modulo their number.
    for (uint32_t slot = 0; slot < Renderer::FramesInFlight; ++slot) {
        m_fontBindGroups.push_back(renderer->device()->createBindGroup(
                { .layout = m_bindGroupLayout.handle(),
                  .resources = { { .binding = 0,
                                   .resource = VelGpu::TextureViewSamplerBinding{
                                           .textureView = m_fontTexture.view.handle(),
                                           .sampler = m_fontTexture.sampler.handle() } } },
                  .implicitFree = true }));
    }
}

// Needs initialize first: the pipeline takes its bind group layout and sample count from there.
// The pipeline is made again on each call, as it is tied to the target's formats.
void OverlayRenderer::setupForRenderTarget(RenderTarget *target)
{
    renderTarget = target;
    if (m_context && overlay) {
        ::ImGui::SetCurrentContext(m_context);
        ::ImGui::GetIO().DisplaySize = ImVec2(float(target->extent.width), float(target->extent.height));
    }
    createPipeline(target);
}

void OverlayRenderer::createPipeline(RenderTarget *target)
{
    VelGpu::Device &device = *renderer->device();
    // Missing modules throw std::system_error before anything is replaced.
    const VelGpu::ShaderModule vertex = device.createShaderModule(spirvWords(shaders.open(VertexShaderPath)));
    const VelGpu::ShaderModule fragment = device.createShaderModule(spirvWords(shaders.open(FragmentShaderPath)));

    release(renderer, &VelGpuUtils::ResourceDeleter::Bin::graphicsPipelines, m_pipeline.pipeline);
    release(renderer, &VelGpuUtils::ResourceDeleter::Bin::pipelineLayouts, m_pipelineLayout);
    // The push constant carries the one 64-byte matrix that recordDraws computes for the whole
    // overlay.
    m_pipelineLayout = device.createPipelineLayout(
            { .bindGroupLayouts = { m_bindGroupLayout.handle() },
              .pushConstantRanges = { { .offset = 0, .size = sizeof(glm::mat4), .shaderStages = VertexStage } } });

    constexpr uint32_t Add = 0;
    constexpr uint32_t One = 1;
    constexpr uint32_t SourceAlpha = 6;
    constexpr uint32_t OneMinusSourceAlpha = 7;
    VelGpu::GraphicsPipelineOptions options;
    options.shaderStages = { { .shaderModule = vertex.handle(), .stage = VertexStage },
                             { .shaderModule = fragment.handle(), .stage = FragmentStage } };
    options.layout = m_pipelineLayout.handle();
    options.vertex = vertexAttributes;
    // Colour is source * alpha + destination * (1 - alpha). Alpha adds the source's whole alpha,
    // so half-transparent UI over an opaque image gives 0.5 + 1 * 0.5 = 1 and the image stays
    // opaque.
    options.renderTargets = { { .format = target->colorFormat(),
                                .writeMask = 0xF,
                                .blending = { .blendingEnabled = true,
                                              .color = { Add, SourceAlpha, OneMinusSourceAlpha },
                                              .alpha = { Add, One, OneMinusSourceAlpha } } } };
    // The overlay neither tests nor writes depth, so draw order alone decides what is on top; the
    // format is given because it must match the pass's depth attachment.
    options.depthStencil = { .format = target->depthFormat(),
                             .depthTestEnabled = false,
                             .depthWritesEnabled = false,
                             .depthCompareOperation = VelGpu::CompareOperation::Always };
    options.multisample = { .samples = samples, .sampleMasks = { 0xFFFFFFFF }, .alphaToCoverageEnabled = false };
    options.viewCount = 1;
    m_pipeline.pipeline = device.createGraphicsPipeline(options);
    m_pipeline.layout = m_pipelineLayout.handle();
    m_pipeline.bindGroupLayouts = { m_bindGroupLayout.handle() };
    m_pipeline.unusedCountdown = Render::PipelineUnusedCountdown;
}

void OverlayRenderer::releaseTargetResources()
{
    // The algorithm calls this only after its present target changed, with the device idle.
    m_pipeline = {};
    m_pipelineLayout = {};
}

void OverlayRenderer::preRender(VelGpu::CommandRecorder *, uint32_t)
{
}

void OverlayRenderer::postRender(VelGpu::CommandRecorder *, uint32_t)
{
}

// A normal 16 ms step passes unchanged as 0.016; equal stamps give 0.001 and a pause of 5 seconds
// gives 1. Without an engine there are no stamps, and the minimum keeps ImGui's clock moving.
float OverlayRenderer::frameDeltaSeconds() const
{
    const Aspect *aspect = renderer ? renderer->aspect() : nullptr;
    const AspectEngine *engine = aspect ? aspect->engine() : nullptr;
    if (!engine)
        return MinimumDeltaSeconds;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(engine->currentFrameTime() -
                                                                                    engine->previousFrameTime());
    const float seconds = float(double(nanoseconds.count()) * 1e-9);
    return std::clamp(seconds, MinimumDeltaSeconds, MaximumDeltaSeconds);
}

void OverlayRenderer::render(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex)
{
    // A destroyed overlay took its context with it.
    Overlay *owner = imguiOverlay();
    if (!owner || !owner->enabled.get() || !m_context || !renderTarget)
        return;
    ::ImGui::SetCurrentContext(m_context);
    ImGuiIO &io = ::ImGui::GetIO();
    // NewFrame reads the time step, display size and input, so all three are set before it.
    io.DeltaTime = frameDeltaSeconds();
    io.DisplaySize = ImVec2(float(renderTarget->extent.width), float(renderTarget->extent.height));
    owner->updateIO();
    ::ImGui::NewFrame();
    try {
        owner->callUiCallback(m_context);
    } catch (...) {
        // Close the frame so the context stays usable for the next one.
        ::ImGui::EndFrame();
        throw;
    }
    ::ImGui::Render();
    // The draw data stays valid until the next NewFrame, so both steps read it from the context
    // instead of passing it along.
    if (uploadDrawData(frameIndex)) {
        recordDraws(pass, frameIndex);
        drawn = true;
    }
}

bool OverlayRenderer::uploadDrawData(uint32_t frameIndex)
{
    const ImDrawData *drawData = ::ImGui::GetDrawData();
    // An empty UI is normal: no buffers are touched and render records no draws.
    if (!drawData || drawData->TotalVtxCount <= 0 || drawData->TotalIdxCount <= 0)
        return false;
    if (m_frameBuffers.size() < size_t(frameIndex) + 1)
        m_frameBuffers.resize(size_t(frameIndex) + 1);
    // Taken after the resize, which can move the slots and leave an earlier pointer dangling.
    m_currentFrameBuffers = &m_frameBuffers[frameIndex];
    FrameBuffers &buffers = *m_currentFrameBuffers;
    VelGpu::Device &device = *renderer->device();

    const auto vertexCount = static_cast<uint32_t>(drawData->TotalVtxCount);
    const auto indexCount = static_cast<uint32_t>(drawData->TotalIdxCount);
    // This slot's previous frame has completed, but the deleter keeps the old buffers regardless.
    if (!buffers.vertexBuffer.isValid() || buffers.vertexCount != vertexCount) {
        release(renderer, &VelGpuUtils::ResourceDeleter::Bin::buffers, buffers.vertexBuffer);
        buffers.vertexBuffer = device.createBuffer({ .size = uint64_t(vertexCount) * sizeof(ImDrawVert),
                                                     .usage = VelGpu::BufferUsageFlagBits::VertexBufferBit,
                                                     .memoryUsage = VelGpu::MemoryUsage::CpuToGpu });
        buffers.vertexCount = vertexCount;
        buffers.vertexBufferHandles = { buffers.vertexBuffer.handle() };
    }
    // The index buffer is kept while it is large enough: one made for 900 indices also serves 600,
    // and indexCount stays 900 as its capacity.
    if (!buffers.indexBuffer.isValid() || buffers.indexCount < indexCount) {
        release(renderer, &VelGpuUtils::ResourceDeleter::Bin::buffers, buffers.indexBuffer);
        buffers.indexBuffer = device.createBuffer({ .size = uint64_t(indexCount) * sizeof(ImDrawIdx),
                                                    .usage = VelGpu::BufferUsageFlagBits::IndexBufferBit,
                                                    .memoryUsage = VelGpu::MemoryUsage::CpuToGpu });
        buffers.indexCount = indexCount;
    }

    auto *vertices = static_cast<ImDrawVert *>(buffers.vertexBuffer.map());
    auto *indices = static_cast<ImDrawIdx *>(buffers.indexBuffer.map());
    if (!vertices || !indices) {
        buffers.vertexBuffer.unmap();
        buffers.indexBuffer.unmap();
        VEL_LOG_ERROR(m_logger, "Couldn't map the overlay's vertex and index buffers");
        return false;
    }
    // Packs the lists one after another into the two buffers. Indices are copied unchanged and
    // still count from the start of their own list, which recordDraws makes up for with
    // vertexOffset.
    for (int list = 0; list < drawData->CmdListsCount; ++list) {
        const ImDrawList *drawList = drawData->CmdLists[list];
        std::memcpy(vertices, drawList->VtxBuffer.Data, size_t(drawList->VtxBuffer.Size) * sizeof(ImDrawVert));
        std::memcpy(indices, drawList->IdxBuffer.Data, size_t(drawList->IdxBuffer.Size) * sizeof(ImDrawIdx));
        vertices += drawList->VtxBuffer.Size;
        indices += drawList->IdxBuffer.Size;
    }
    buffers.vertexBuffer.unmap();
    buffers.indexBuffer.unmap();
    return vertexCount != 0;
}

// Sets FontGlobalScale after the frame was built, so a changed scale factor reaches the text, and
// the mouse scaling in updateIO, with the next frame.
void OverlayRenderer::recordDraws(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex)
{
    const ImDrawData *drawData = ::ImGui::GetDrawData();
    if (!drawData || drawData->CmdListsCount == 0 || !m_currentFrameBuffers)
        return;
    ::ImGui::GetIO().FontGlobalScale = renderer->scaleFactor();
    if (m_fontBindGroups.empty() || !m_pipeline.bind(*pass))
        return;
    pass->setBindGroup(0, m_fontBindGroups[frameIndex % m_fontBindGroups.size()].handle(), m_pipelineLayout.handle());

    const float x0 = drawData->DisplayPos.x;
    const float y0 = drawData->DisplayPos.y;
    const float w = drawData->DisplaySize.x;
    const float h = drawData->DisplaySize.y;
    // Maps display pixels to clip space with y pointing down: with a width of 800 and x0 of 0, x =
    // 0 gives -1, 400 gives 0 and 800 gives 1.
    glm::mat4 projection(1.0f);
    projection[0][0] = 2.0f / w;
    projection[1][1] = 2.0f / h;
    projection[3][0] = -1.0f - 2.0f * x0 / w;
    projection[3][1] = -1.0f - 2.0f * y0 / h;
    // The projection works in the unrotated display and is applied first; the turn then acts on
    // clip coordinates, where it needs no sizes.
    mvp = preRotationMatrix(renderTarget->rotation) * projection;
    pass->pushConstant({ .offset = 0, .size = sizeof(glm::mat4), .shaderStages = VertexStage }, &mvp,
                       m_pipelineLayout.handle());

    // Viewport and scissors are in the image's own pixels, hence the rotated extent and not the
    // display size.
    const VelGpu::Extent2D extent = renderTarget->rotatedExtent;
    pass->setViewport({ .x = 0.0f, .y = 0.0f, .width = float(extent.width), .height = float(extent.height) });
    pass->setScissor({ .x = 0, .y = 0, .width = extent.width, .height = extent.height });
    pass->setVertexBuffer(0, m_currentFrameBuffers->vertexBuffer.handle(), 0);
    pass->setIndexBuffer(m_currentFrameBuffers->indexBuffer.handle(), 0, VelGpu::IndexType::Uint16);

    // Both counters run over the packed buffers. After a first list of 100 vertices and 150
    // indices, the second list draws from index 150 with 100 added to each index.
    uint32_t firstIndex = 0;
    int32_t vertexOffset = 0;
    for (int list = 0; list < drawData->CmdListsCount; ++list) {
        const ImDrawList *drawList = drawData->CmdLists[list];
        for (const ImDrawCmd &command : drawList->CmdBuffer) {
            const ClipRectangle clip{ command.ClipRect.x, command.ClipRect.y, command.ClipRect.z, command.ClipRect.w };
            if (const std::optional<VelGpu::Rect2D> scissor = overlayScissor(clip, renderTarget->rotation, extent)) {
                pass->setScissor(*scissor);
                pass->drawIndexed({ .indexCount = command.ElemCount,
                                    .instanceCount = 1,
                                    .firstIndex = firstIndex,
                                    .vertexOffset = vertexOffset,
                                    .firstInstance = 0 });
            }
            // Advances for skipped commands too, because their indices are in the buffer all the
            // same; otherwise later commands would draw the wrong triangles.
            firstIndex += command.ElemCount;
        }
        vertexOffset += drawList->VtxBuffer.Size;
    }
}

void OverlayRenderer::cleanup()
{
    // Lets cleanup run twice; the destructor calls it whether or not it was called before.
    if (!initialized)
        return;
    using Bin = VelGpuUtils::ResourceDeleter::Bin;
    for (VelGpu::BindGroup &group : m_fontBindGroups)
        release(renderer, &Bin::bindGroups, group);
    m_fontBindGroups.clear();
    release(renderer, &Bin::samplers, m_fontTexture.sampler);
    release(renderer, &Bin::textureViews, m_fontTexture.view);
    release(renderer, &Bin::textures, m_fontTexture.texture);
    release(renderer, &Bin::graphicsPipelines, m_pipeline.pipeline);
    m_pipeline = {};
    release(renderer, &Bin::pipelineLayouts, m_pipelineLayout);
    m_bindGroupLayout = {};
    m_fontTexture.options = {};
    for (FrameBuffers &buffers : m_frameBuffers) {
        release(renderer, &Bin::buffers, buffers.vertexBuffer);
        release(renderer, &Bin::buffers, buffers.indexBuffer);
    }
    m_frameBuffers.clear();
    m_currentFrameBuffers = nullptr;
    initialized = false;
    // With no context, render returns early from here on.
    m_context = nullptr;
}

} // namespace Brisel::ImGui
