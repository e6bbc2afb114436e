#pragma once

#include <VelGpu/acceleration_structure.h>
#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/buffer.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/sampler.h>
#include <VelGpu/shader_module.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace VelGpu {
class Device;
}

namespace VelGpuUtils {

// Keeps GPU objects alive that submitted frames may still read. The owner moves a released
// wrapper into the bin of the current frame; a bin's contents are destroyed once every frame slot
// in flight has reported completion after that frame. One deleter per thread.
class ResourceDeleter
{
public:
    // Owns one buffer; destroying it releases the buffer (unmapping it first when mapped).
    struct BufferOwner {
        VelGpu::Buffer buffer;
    };

    struct Bin {
        uint64_t frame = 0;
        std::vector<bool> pendingFrames; // bit i: frame slot i has not completed since this frame
        std::vector<VelGpu::ShaderModule> shaderModules;
        std::vector<BufferOwner> bufferOwners;
        std::vector<VelGpu::AccelerationStructure> accelerationStructures;
        std::vector<VelGpu::PipelineLayout> pipelineLayouts;
        std::vector<VelGpu::RayTracingPipeline> rayTracingPipelines;
        std::vector<VelGpu::ComputePipeline> computePipelines;
        std::vector<VelGpu::GraphicsPipeline> graphicsPipelines;
        std::vector<VelGpu::Sampler> samplers;
        std::vector<VelGpu::TextureView> textureViews;
        std::vector<VelGpu::Texture> textures;
        std::vector<VelGpu::BindGroupLayout> bindGroupLayouts;
        std::vector<VelGpu::BindGroup> bindGroups;
        std::vector<VelGpu::Buffer> buffers;
    };

    ResourceDeleter(VelGpu::Device *device, uint32_t framesInFlight);
    ~ResourceDeleter();
    ResourceDeleter(const ResourceDeleter &) = delete;
    ResourceDeleter &operator=(const ResourceDeleter &) = delete;

    // The bin of the current frame, made when needed. Valid until the next currentBin,
    // frameCompleted or deleteAll.
    Bin &currentBin();
    // Called with a frame slot (0 to framesInFlight - 1) once that slot's fence has been waited for.
    void frameCompleted(uint32_t frameSlot);
    // Called once at the end of every rendered frame.
    void advanceFrame();
    // Destroys every wrapper the bin holds; the bin itself stays.
    void destroyResources(Bin &bin);
    // Destroys the contents of every bin at once, pending or not (at shutdown, device idle).
    void deleteAll();

    uint64_t currentFrame() const { return m_currentFrame.load(std::memory_order_relaxed); }
    const std::vector<Bin> &bins() const { return m_bins; }

private:
    Bin makeBin(uint64_t frame) const;

    VelGpu::Device *m_device = nullptr;
    std::atomic<uint64_t> m_currentFrame{ 0 };
    std::vector<Bin> m_bins; // oldest first
    bool m_suppressWarnings = false;
    uint32_t m_framesInFlight = 0;
};

} // namespace VelGpuUtils
