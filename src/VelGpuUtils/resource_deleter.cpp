/*
 * Delays the destruction of GPU objects by collecting them in one bin per frame, each with a
 * pending bit per frame slot. Wrappers go into currentBin during a frame, advanceFrame moves the
 * frame number on, and later frameCompleted calls clear the older bins' bits until none is left
 * and the contents are destroyed. Only the frame number is atomic; the bin list has no lock.
 */
#include <VelGpuUtils/resource_deleter.h>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace VelGpuUtils {

namespace {

// Destroys the wrappers first to last, then empties the list, keeping its storage.
template<typename T>
void destroyAll(std::vector<T> &list)
{
    // Each element is moved into a temporary that dies at the end of the statement, which fixes
    // the order of release; clear then only drops moved-from wrappers.
    for (T &element : list)
        T(std::move(element));
    list.clear();
}

bool anyPending(const std::vector<bool> &pendingFrames)
{
    return std::find(pendingFrames.begin(), pendingFrames.end(), true) != pendingFrames.end();
}

} // namespace

ResourceDeleter::ResourceDeleter(VelGpu::Device *device, uint32_t framesInFlight)
    : m_device(device)
    , m_framesInFlight(framesInFlight)
{
}

ResourceDeleter::~ResourceDeleter()
{
    deleteAll();
}

ResourceDeleter::Bin ResourceDeleter::makeBin(uint64_t frame) const
{
    Bin bin;
    bin.frame = frame;
    bin.pendingFrames.assign(m_framesInFlight, true);
    return bin;
}

ResourceDeleter::Bin &ResourceDeleter::currentBin()
{
    const uint64_t frame = m_currentFrame.load(std::memory_order_relaxed);
    // Bins are appended with rising frame numbers, so only the last can belong to the current
    // frame. A frame that releases nothing gets no bin.
    if (m_bins.empty() || m_bins.back().frame != frame)
        m_bins.push_back(makeBin(frame));
    return m_bins.back();
}

void ResourceDeleter::frameCompleted(uint32_t frameSlot)
{
    // With two slots, a bin of frame 5 keeps both bits during frame 5; in frame 6, slot 0 leaves
    // {false, true} and slot 1 then empties and erases it.
    const uint64_t frame = m_currentFrame.load(std::memory_order_relaxed);
    auto bin = m_bins.begin();
    while (bin != m_bins.end()) {
        // The current frame's bin keeps its bits: its resources may still be recorded this frame.
        if (bin->frame != frame && frameSlot < bin->pendingFrames.size())
            bin->pendingFrames[frameSlot] = false;
        if (!anyPending(bin->pendingFrames)) {
            destroyResources(*bin);
            bin = m_bins.erase(bin);
        } else {
            ++bin;
        }
    }
}

void ResourceDeleter::advanceFrame()
{
    m_currentFrame.fetch_add(1);
}

void ResourceDeleter::destroyResources(Bin &bin)
{
    if (!m_suppressWarnings && anyPending(bin.pendingFrames)) {
        spdlog::default_logger()->log(
                spdlog::source_loc{ __FILE__, __LINE__, "VelGpuUtils::ResourceDeleter::destroyResources" },
                spdlog::level::warn, "Deleting resources scheduled in frame {} which are still potentially referenced",
                bin.frame);
    }
    // Reverse of declaration order: buffers before the bind groups that name them, textures
    // before their views, shader modules last.
    destroyAll(bin.buffers);
    destroyAll(bin.bindGroups);
    destroyAll(bin.bindGroupLayouts);
    destroyAll(bin.textures);
    destroyAll(bin.textureViews);
    destroyAll(bin.samplers);
    destroyAll(bin.graphicsPipelines);
    destroyAll(bin.computePipelines);
    destroyAll(bin.rayTracingPipelines);
    destroyAll(bin.pipelineLayouts);
    destroyAll(bin.accelerationStructures);
    destroyAll(bin.bufferOwners);
    destroyAll(bin.shaderModules);
}

void ResourceDeleter::deleteAll()
{
    m_suppressWarnings = true;
    // The bins stay in the list, emptied but with their bits, until frameCompleted erases them.
    for (Bin &bin : m_bins)
        destroyResources(bin);
    m_suppressWarnings = false;
}

} // namespace VelGpuUtils
