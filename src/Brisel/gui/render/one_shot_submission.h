#pragma once

#include <functional>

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

} // namespace Brisel::Render::Private
