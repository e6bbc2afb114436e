#pragma once

#include <Brisel/gui/render/per_thread_resources.h>

#include <VelGpu/command_buffer.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/fence.h>
#include <VelGpu/queue.h>

#include <array>
#include <cstdint>

namespace OkrelTest {

// The renderer's frame cycle with two frames in flight: wait for the frame slot's fence, tell the
// per-thread resources, record, submit with the fence, end the frame.
class FrameLoop
{
public:
    FrameLoop(VelGpu::Device &device, VelGpu::Queue &queue, Brisel::Render::PerThreadResources &resources)
        : m_device(device)
        , m_queue(queue)
        , m_resources(resources)
    {
        for (VelGpu::Fence &fence : m_fences)
            fence = device.createFence({ .label = "frame", .createSignalled = true });
    }

    ~FrameLoop() { m_queue.waitUntilIdle(); }

    uint32_t frame() const { return m_frame; }

    // afterFence(slot) runs once the slot's fence was waited on and reported; record(recorder,
    // slot) records the frame.
    template<typename AfterFence, typename Record>
    void run(AfterFence &&afterFence, Record &&record)
    {
        const uint32_t slot = m_frame % 2;
        m_fences[slot].wait();
        m_fences[slot].reset();
        m_resources.frameCompleted(slot);
        afterFence(slot);
        VelGpu::CommandRecorder recorder = m_device.createCommandRecorder({ .queue = m_queue.handle() });
        record(recorder, slot);
        // The slot's previous command buffer has completed: its fence was waited on above.
        m_commandBuffers[slot] = recorder.finish();
        m_queue.submit({ .commandBuffers = { m_commandBuffers[slot].handle() }, .signalFence = m_fences[slot] });
        m_resources.endFrame();
        ++m_frame;
    }

private:
    VelGpu::Device &m_device;
    VelGpu::Queue &m_queue;
    Brisel::Render::PerThreadResources &m_resources;
    std::array<VelGpu::Fence, 2> m_fences;
    std::array<VelGpu::CommandBuffer, 2> m_commandBuffers;
    uint32_t m_frame = 0;
};

} // namespace OkrelTest
