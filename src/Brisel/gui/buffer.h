#pragma once

#include <VelBindings/property.h>
#include <VelFoundation/object.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/memory_handle.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Brisel {

// Scene-side description of one GPU buffer: its size, usage, memory placement and contents. It owns
// no GPU object; the renderer creates and fills one from these properties and follows changed.
class Buffer : public VelFoundation::Object
{
public:
    // Writes a host-visible buffer's memory every frame; receives the address of the frame's region.
    struct Mapper {
        std::function<void(uint8_t *)> callback;

        // Callbacks cannot be compared: only two empty mappers are equal, so setting a mapper is
        // always announced.
        friend bool operator==(const Mapper &a, const Mapper &b) { return !a.callback && !b.callback; }
    };

    Buffer();
    explicit Buffer(std::vector<uint8_t> data);
    ~Buffer() override;

    // True exactly when the CPU writes the GPU memory directly: CPU-visible memory (CPU only, CPU to
    // GPU, GPU to CPU) used as a transfer source or destination.
    static bool computeHostVisible(VelGpu::MemoryUsage memoryUsage, VelGpu::BufferUsageFlags usage);

    VelBindings::Signal<Buffer *> changed;
    VelBindings::Signal<Buffer *> aboutToBeDestroyed;

    VelBindings::Property<VelGpu::MemoryUsage> memoryUsage{ VelGpu::MemoryUsage::Unknown };
    VelBindings::Property<VelGpu::BufferUsageFlags> usage;
    VelBindings::Property<bool> hostVisible{ false }; // bound: read-only
    // Grows with data but never shrinks by itself; what lies beyond shorter data keeps its old bytes.
    VelBindings::Property<uint64_t> size{ 0 };
    VelBindings::Property<std::vector<uint8_t>> data;
    VelBindings::Property<Mapper> mapper;
    VelBindings::Property<bool> exportable{ false };
    // Written by the renderer once it created exportable GPU memory; announces nothing.
    VelBindings::Property<VelGpu::MemoryHandle> externalMemoryHandle;

    // Changes with every change of what a GPU buffer is made from (memory usage, usage, size,
    // export) and of the mapper, and no two buffers ever share one: a renderer that saw the same
    // number at its last update knows that at most the data changed since.
    uint64_t optionsVersion() const { return m_optionsVersion; }

private:
    void onOptionsChanged();
    void onDataChanged(const std::vector<uint8_t> &newData);
    void onMapperChanged();

    uint64_t m_optionsVersion;
};

// A buffer whose memory usage M and usage bits T | U are fixed: memoryUsage and usage are bound to
// the presets and setting them throws VelBindings::ReadOnlyProperty.
template<uint32_t M, uint32_t T, uint32_t U>
class PresetBuffer : public Buffer
{
public:
    PresetBuffer() { bindPresets(); }
    explicit PresetBuffer(std::vector<uint8_t> data)
        : Buffer(std::move(data))
    {
        bindPresets();
    }

    VelBindings::Property<VelGpu::MemoryUsage> presetMemoryUsage{ static_cast<VelGpu::MemoryUsage>(M) };
    VelBindings::Property<VelGpu::BufferUsageFlags> presetUsage{ VelGpu::BufferUsageFlags::fromMask(T | U) };

private:
    void bindPresets();
};

// Uniform blocks, index data and vertex data in GPU-only memory, filled by transfers.
extern template class PresetBuffer<1, 2, 16>;
extern template class PresetBuffer<1, 2, 64>;
extern template class PresetBuffer<1, 2, 128>;

} // namespace Brisel
