/*
 * Turns property changes of a scene-side buffer into the changed signal and an options version.
 * The constructor makes the connections: option and mapper changes draw a fresh version from a
 * shared counter before they signal, while a data change signals and takes a new version only if
 * size must grow.
 */
#include "buffer.h"

#include <VelBindings/binding.h>
#include <VelUtils/logging.h>

#include <atomic>

namespace Brisel {

namespace {

// Buffers are made on any thread.
std::atomic<uint64_t> lastOptionsVersion{ 0 };

uint64_t nextOptionsVersion()
{
    // Relaxed order is enough: the numbers must be unique, but they guard no other memory.
    return lastOptionsVersion.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

Buffer::Buffer()
    : m_optionsVersion(nextOptionsVersion())
{
    hostVisible.setUpdater(VelBindings::makeBinding(
            VelBindings::makeExpression(&Buffer::computeHostVisible, memoryUsage, usage)));

    // hostVisible follows memoryUsage and usage, so their changes cover it.
    const auto announce = [this] { onOptionsChanged(); };
    memoryUsage.valueChanged.connect(announce);
    usage.valueChanged.connect(announce);
    size.valueChanged.connect(announce);
    exportable.valueChanged.connect(announce);
    data.valueChanged.connect([this](const std::vector<uint8_t> &newData) { onDataChanged(newData); });
    mapper.valueChanged.connect([this] { onMapperChanged(); });
}

Buffer::Buffer(std::vector<uint8_t> initialData)
    : Buffer()
{
    // The delegated constructor has already connected the handlers, so this also raises size from
    // 0 to the data's length.
    data.set(std::move(initialData));
}

Buffer::~Buffer()
{
    aboutToBeDestroyed.emit(this);
}

bool Buffer::computeHostVisible(VelGpu::MemoryUsage memoryUsage, VelGpu::BufferUsageFlags usage)
{
    const bool cpuVisibleMemory = memoryUsage == VelGpu::MemoryUsage::CpuOnly || memoryUsage == VelGpu::MemoryUsage::CpuToGpu
            || memoryUsage == VelGpu::MemoryUsage::GpuToCpu;
    const auto transferBits = VelGpu::BufferUsageFlagBits::TransferSrcBit | VelGpu::BufferUsageFlagBits::TransferDstBit;
    return cpuVisibleMemory && static_cast<bool>(usage & transferBits);
}

void Buffer::onOptionsChanged()
{
    // Taken before the signal, so that a listener reading optionsVersion() sees the new number.
    m_optionsVersion = nextOptionsVersion();
    changed.emit(this);
}

void Buffer::onDataChanged(const std::vector<uint8_t> &newData)
{
    // With size 64, 100 bytes raise it to 100 and so move the version; 40 bytes leave both alone.
    if (size.get() < newData.size())
        size.set(newData.size());
    changed.emit(this);
}

void Buffer::onMapperChanged()
{
    if (!hostVisible.get())
        VEL_DEFAULT_LOG_WARN("Setting Mapper should only be done on a host visible buffer");
    onOptionsChanged();
}

template<uint32_t M, uint32_t T, uint32_t U>
void PresetBuffer<M, T, U>::bindPresets()
{
    memoryUsage.setUpdater(VelBindings::makeBinding(presetMemoryUsage));
    usage.setUpdater(VelBindings::makeBinding(presetUsage));
}

// bindPresets() is defined only in this source, so another combination of M, T and U needs its own
// line here to link.
template class PresetBuffer<1, 2, 16>;
template class PresetBuffer<1, 2, 64>;
template class PresetBuffer<1, 2, 128>;

} // namespace Brisel
