#include <Brisel/gui/render/one_shot_submission.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/queue.h>

namespace Brisel::Render::Private {

void submitOnce(VelGpu::Device &device, VelGpu::Queue &queue, const std::function<void(VelGpu::CommandRecorder &)> &record)
{
    // The recorder's pool must belong to the family of the queue that runs it.
    VelGpu::CommandRecorder recorder = device.createCommandRecorder({ .queue = queue.handle() });
    record(recorder);
    const VelGpu::CommandBuffer commandBuffer = recorder.finish();
    queue.submit({ .commandBuffers = { commandBuffer.handle() } });
    queue.waitUntilIdle();
}

} // namespace Brisel::Render::Private
