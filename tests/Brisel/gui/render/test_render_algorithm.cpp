/*
 * Records what the renderer asks of a render algorithm while still doing real GPU work, so tests
 * can check both the order of calls and the images produced. The hooks append to calls as they are
 * entered, and submitCommandBuffers also records, submits and stores a command buffer. The frame
 * index ties one frame together: it picks the command buffer slot and the semaphore to signal, and
 * it is kept in the submission record. Turning logFrames off silences the per-frame entries in
 * calls but not submissions. The frame semaphores must exist before the first submission.
 */
#include "test_render_algorithm.h"

#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/render_pass_command_recorder.h>

namespace OkrelTest {

// GoogleTest finds this overload by argument lookup and uses it to show a call in failure
// messages. A call made by frameCall("canRender", 1) prints as canRender[frame 1]; an object
// prints as its address and is not dereferenced.
void PrintTo(const AlgorithmCall &call, std::ostream *out)
{
    *out << call.name;
    if (call.object)
        *out << "(" << call.object << ")";
    // Frame 0 is a real index, so only the negative default counts as no frame.
    if (call.frame >= 0)
        *out << "[frame " << call.frame << "]";
}

void TestRenderAlgorithm::initialize()
{
    calls.push_back(call("initialize"));
}

void TestRenderAlgorithm::releaseResources()
{
    calls.push_back(call("releaseResources"));
    // Overwriting the slots with empty command buffers drops what earlier submissions left here,
    // so the GPU must be done with them by now.
    for (VelGpu::CommandBuffer &commandBuffer : m_commandBuffers)
        commandBuffer = {};
}

void TestRenderAlgorithm::createSceneResources()
{
    calls.push_back(call("createSceneResources"));
}

void TestRenderAlgorithm::releaseSceneResources()
{
    calls.push_back(call("releaseSceneResources"));
}

void TestRenderAlgorithm::onRenderTargetAdded(Brisel::RenderTarget *target)
{
    calls.push_back(call("onRenderTargetAdded", target));
}

void TestRenderAlgorithm::onRenderTargetRemoved(Brisel::RenderTarget *target)
{
    calls.push_back(call("onRenderTargetRemoved", target));
}

// Not logged, unlike the other overrides, since submitCommandBuffers calls it itself for each
// entry. Without a renderer the answer is null, which the caller has to handle.
Brisel::RenderTarget *TestRenderAlgorithm::renderTarget(uint32_t index)
{
    return renderer ? renderer->renderTarget(index) : nullptr;
}

void TestRenderAlgorithm::addMeshRenderer(Brisel::MeshRenderer *meshRenderer)
{
    calls.push_back(call("addMeshRenderer", meshRenderer));
}

void TestRenderAlgorithm::updateMeshRenderer(Brisel::MeshRenderer *meshRenderer)
{
    calls.push_back(call("updateMeshRenderer", meshRenderer));
}

void TestRenderAlgorithm::removeMeshRenderer(Brisel::MeshRenderer *meshRenderer)
{
    calls.push_back(call("removeMeshRenderer", meshRenderer));
}

void TestRenderAlgorithm::addRayTracingRenderer(Brisel::RayTracingRenderer *rayTracingRenderer)
{
    calls.push_back(call("addRayTracingRenderer", rayTracingRenderer));
}

void TestRenderAlgorithm::updateRayTracingRenderer(Brisel::RayTracingRenderer *rayTracingRenderer)
{
    calls.push_back(call("updateRayTracingRenderer", rayTracingRenderer));
}

void TestRenderAlgorithm::removeRayTracingRenderer(Brisel::RayTracingRenderer *rayTracingRenderer)
{
    calls.push_back(call("removeRayTracingRenderer", rayTracingRenderer));
}

// The question is logged before it is answered, so a refused frame still leaves a canRender entry.
bool TestRenderAlgorithm::canRender(uint32_t frameIndex)
{
    if (logFrames)
        calls.push_back(frameCall("canRender", frameIndex));
    return renderFrames;
}

void TestRenderAlgorithm::updateFrameData(uint32_t frameIndex)
{
    if (logFrames)
        calls.push_back(frameCall("updateFrameData", frameIndex));
    // With the flag set, renderer is used without a null check and must be assigned.
    if (markFramesDirty)
        renderer->markAllFramesDirty();
}

VelGpu::Handle<VelGpu::GpuSemaphore_t>
TestRenderAlgorithm::submitCommandBuffers(uint32_t frameIndex,
                                          const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                          VelGpu::Handle<VelGpu::Fence_t> fence)
{
    if (logFrames)
        calls.push_back(frameCall("submitCommandBuffers", frameIndex));
    VelGpu::CommandRecorder recorder =
            renderer->device()->createCommandRecorder({ .queue = renderer->queue()->handle() });
    const std::vector<Brisel::RenderTargetRef> &entries = renderTargets.get();
    // The list only gives the number of targets; the target itself is looked up by index through
    // the renderer.
    for (uint32_t i = 0; i < entries.size(); ++i) {
        Brisel::RenderTarget *target = renderTarget(i);
        // A skipped target only loses its pass. The submission below still happens, so the fence
        // and the semaphore are signalled even when no target was cleared.
        if (!target || (target->kind == Brisel::RenderTarget::SwapchainKind && !clearSwapchains))
            continue;
        VelGpu::ColorAttachment attachment;
        attachment.view = target->imageView(target->currentImageIndex);
        attachment.clearValue = clearColor;
        // A target that is neither a swapchain nor a transfer source keeps the attachment's
        // default final layout.
        if (target->kind == Brisel::RenderTarget::SwapchainKind)
            attachment.finalLayout = VelGpu::TextureLayout::PresentSrc;
        else if (target->flags & Brisel::RenderTargetRef::TransferSource)
            attachment.finalLayout = VelGpu::TextureLayout::TransferSrcOptimal;
        VelGpu::RenderPassCommandRecorderOptions pass;
        pass.colorAttachments = { attachment };
        // One view per layer lets a single pass clear them all: 6 layers give 6 views, while 0 or
        // 1 gives 1.
        pass.viewCount = target->layers > 1 ? target->layers : 1;
        // Nothing is drawn between begin and end; the pass exists for its clear and its final
        // layout.
        recorder.beginRenderPass(pass).end();
    }
    // The slot's fence was waited on before this frame: its previous command buffer is done.
    m_commandBuffers[frameIndex] = recorder.finish();
    const VelGpu::Handle<VelGpu::GpuSemaphore_t> signal = renderFinishedSemaphores[frameIndex].handle();
    // The buffer is stored in its slot first because the submission refers to it by handle, and it
    // must outlive this function while the GPU runs it.
    renderer->queue()->submit({ .commandBuffers = { m_commandBuffers[frameIndex].handle() },
                                .waitSemaphores = waits,
                                .signalSemaphores = { signal },
                                .signalFence = fence });
    submissions.push_back({ frameIndex, waits, signal });
    return signal;
}

void TestRenderAlgorithm::onCommandBuffersSubmitted(uint32_t frameIndex)
{
    if (logFrames)
        calls.push_back(frameCall("onCommandBuffersSubmitted", frameIndex));
}

void TestRenderAlgorithm::createFrameSemaphores()
{
    calls.push_back(call("createFrameSemaphores"));
    // The base class does the real work; without this call there would be a log entry but no
    // semaphores to signal.
    RenderAlgorithm::createFrameSemaphores();
}

void TestRenderAlgorithm::destroyFrameSemaphores()
{
    calls.push_back(call("destroyFrameSemaphores"));
    RenderAlgorithm::destroyFrameSemaphores();
}

// Matches the whole name and returns copies, so the result stays valid while calls grows. It is
// empty when nothing matched.
std::vector<AlgorithmCall> TestRenderAlgorithm::callsNamed(const std::string &name) const
{
    std::vector<AlgorithmCall> found;
    for (const AlgorithmCall &logged : calls)
        if (logged.name == name)
            found.push_back(logged);
    return found;
}

} // namespace OkrelTest
