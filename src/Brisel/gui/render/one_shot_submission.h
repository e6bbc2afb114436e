#pragma once

#include <functional>
#include <vector>

namespace VelGpu {
class CommandRecorder;
class Device;
class Queue;
} // namespace VelGpu

namespace Brisel::Render::Private {

// Records one command buffer on the queue's family, submits it alone and waits until the queue is
// idle, so whatever the commands read may be destroyed when this returns. A wait that fails is
// logged: an error for a lost device (its work is dropped), critical when nothing can tell; then
// false, and memory the commands read must not be written again.
bool submitOnce(VelGpu::Device &device, VelGpu::Queue &queue, const std::function<void(VelGpu::CommandRecorder &)> &record);

// The same for work submitted in several command buffers, one after the other without waiting in
// between, so the host may prepare the next while the queue runs the previous ones. Every command
// buffer lives until the wait.
class SubmissionSequence
{
public:
    SubmissionSequence(VelGpu::Device &device, VelGpu::Queue &queue);
    ~SubmissionSequence();
    SubmissionSequence(const SubmissionSequence &) = delete;
    SubmissionSequence &operator=(const SubmissionSequence &) = delete;

    void submit(const std::function<void(VelGpu::CommandRecorder &)> &record);
    // Waits until the queue is idle, logging a failed wait as submitOnce does; false then.
    bool waitUntilCompleted();

private:
    struct Submitted;

    VelGpu::Device &m_device;
    VelGpu::Queue &m_queue;
    std::vector<Submitted> m_submitted;
};

} // namespace Brisel::Render::Private
