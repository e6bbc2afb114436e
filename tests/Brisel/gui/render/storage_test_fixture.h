/*
 * Brings a renderer to the running state and gives tests the means to follow a buffer from the
 * scene to the GPU and into deferred deletion. SetUp installs an algorithm with one small
 * offscreen target before it starts the engine. A test then makes a scene buffer, hands it to a
 * storage and looks up the GPU handle; after a release it can ask whether the thread's deleter
 * still holds that object.
 */
#pragma once

#include "renderer_fixture.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/buffer_options.h>
#include <VelGpuUtils/resource_deleter.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace OkrelTest {

// A running renderer with an installed algorithm, so that the thread has its deleter and frames let
// released objects go, and scene buffers the storages work from.
class StorageTest : public RendererTest
{
protected:
    using BufferHandle = VelGpu::Handle<VelGpu::Buffer_t>;

    void SetUp() override
    {
        RendererTest::SetUp();
        // A fatal failure in the base returns from the base's SetUp alone, so it has to be checked
        // before the renderer is used here.
        if (HasFatalFailure())
            return;
        m_algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector<Brisel::RenderTargetRef>{
                { .kind = Brisel::RenderTargetRef::Offscreen,
                  .surface = {},
                  .extentWatcher = std::make_shared<TestExtentWatcher>(8, 8),
                  .layers = 1,
                  .flags = Brisel::RenderTargetRef::TransferSource } }));
        m_engine->running.set(true);
    }

    // A buffer in GPU-only memory, or host-visible in CPU-to-GPU memory, holding data.
    static std::unique_ptr<Brisel::Buffer> makeBuffer(std::vector<uint8_t> data, bool hostVisible,
                                                      VelGpu::BufferUsageFlags extraUsage = {})
    {
        auto buffer = std::make_unique<Brisel::Buffer>(std::move(data));
        buffer->objectName = "test buffer";
        buffer->usage.set(VelGpu::BufferUsageFlagBits::TransferSrcBit | VelGpu::BufferUsageFlagBits::TransferDstBit
                          | VelGpu::BufferUsageFlagBits::VertexBufferBit | extraUsage);
        buffer->memoryUsage.set(hostVisible ? VelGpu::MemoryUsage::CpuToGpu : VelGpu::MemoryUsage::GpuOnly);
        return buffer;
    }

    // Gives a null handle when the storage has no record of the buffer, so tests can compare
    // before and after adding.
    BufferHandle gpuBuffer(Brisel::Buffer *buffer)
    {
        const Brisel::BufferStorage::BufferResources *record = m_renderer->bufferStorage().resources(buffer);
        return record ? record->buffer.handle() : BufferHandle();
    }

    // Whether the thread's deleter holds the object for a later frame.
    template<typename Handle>
    bool inDeleter(const Handle &handle)
    {
        for (const VelGpuUtils::ResourceDeleter::Bin &bin : m_renderer->threadResourceDeleter()->bins()) {
            // Handles other than buffer handles are looked for among the acceleration structures;
            // another resource type needs its own branch.
            if constexpr (std::is_same_v<Handle, BufferHandle>) {
                for (const VelGpu::Buffer &buffer : bin.buffers) {
                    if (buffer.handle() == handle)
                        return true;
                }
            } else {
                for (const auto &structure : bin.accelerationStructures) {
                    if (structure.handle() == handle)
                        return true;
                }
            }
        }
        return false;
    }

    // Not owning: the algorithm was moved into install(). Stays null when SetUp stops early.
    TestRenderAlgorithm *m_algorithm = nullptr;
};

} // namespace OkrelTest
