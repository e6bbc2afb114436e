#include <Brisel/gui/render/one_shot_submission.h>

#include <VelGpu/command_buffer.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/queue.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

namespace Brisel::Render::Private {

struct SubmissionSequence::Submitted {
    VelGpu::CommandRecorder recorder;
    VelGpu::CommandBuffer commandBuffer;
};

SubmissionSequence::SubmissionSequence(VelGpu::Device &device, VelGpu::Queue &queue)
    : m_device(device)
    , m_queue(queue)
{
}

SubmissionSequence::~SubmissionSequence() = default;

void SubmissionSequence::submit(const std::function<void(VelGpu::CommandRecorder &)> &record)
{
    // The recorder's pool must belong to the family of the queue that runs it.
    Submitted &submitted = m_submitted.emplace_back();
    submitted.recorder = m_device.createCommandRecorder({ .queue = m_queue.handle() });
    record(submitted.recorder);
    submitted.commandBuffer = submitted.recorder.finish();
    m_queue.submit({ .commandBuffers = { submitted.commandBuffer.handle() } });
}

bool SubmissionSequence::waitUntilCompleted()
{
    VelGpu::IdleWaitResult result = m_queue.waitUntilIdle();
    // The queue's wait failed for another reason: the device's wait is the other way to know.
    if (result == VelGpu::IdleWaitResult::Failed)
        result = m_device.waitUntilIdle();
    if (result == VelGpu::IdleWaitResult::Idle)
        return true;
    const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
    // A lost device runs nothing more, so what the commands read may go; otherwise it may still be
    // in use when the caller frees it.
    if (result == VelGpu::IdleWaitResult::DeviceLost)
        VEL_LOG_ERROR(logger, "A one-time submission was dropped: the device was lost");
    else
        VEL_LOG_CRITICAL(logger, "Cannot tell whether a one-time submission has completed: the queue and device waits failed");
    return false;
}

bool submitOnce(VelGpu::Device &device, VelGpu::Queue &queue, const std::function<void(VelGpu::CommandRecorder &)> &record)
{
    SubmissionSequence sequence(device, queue);
    sequence.submit(record);
    return sequence.waitUntilCompleted();
}

} // namespace Brisel::Render::Private
