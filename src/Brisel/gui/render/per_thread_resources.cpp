#include <Brisel/gui/render/per_thread_resources.h>

#include <Brisel/core/task_executor.h>
#include <Brisel/gui/render/upload_resources.h>

#include <VelGpuUtils/resource_deleter.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Brisel::Render {

namespace Private {

// A thread's deleter and the uploader that hands its released blocks to it. Members go in reverse
// order, so the uploader is gone before its deleter.
struct ThreadPair {
    std::unique_ptr<VelGpuUtils::ResourceDeleter> deleter;
    std::unique_ptr<UploadResources> uploader;

    void destroy()
    {
        uploader.reset();
        deleter.reset();
    }
};

struct ThreadRegistry {
    struct Entry {
        const void *slot = nullptr; // identifies the owning thread; never dereferenced here
        VelGpuUtils::ResourceDeleter *deleter = nullptr;
        UploadResources *uploader = nullptr;
        int workerId = 0;
    };

    mutable std::shared_mutex lock;
    std::vector<Entry> entries;
    // Pairs whose threads exited or registered again: kept until what they hold is safe to destroy.
    std::vector<ThreadPair> retired;
    bool open = true; // false once the PerThreadResources is gone

    void eraseEntry(const void *slot)
    {
        std::erase_if(entries, [slot](const Entry &entry) { return entry.slot == slot; });
    }
};

} // namespace Private

namespace {

constexpr uint32_t FramesInFlight = 2;

// The calling thread's pair and the registry it is registered with.
struct ThreadSlot {
    Private::ThreadPair pair;
    std::shared_ptr<Private::ThreadRegistry> registry;

    ThreadSlot() = default;
    ThreadSlot(const ThreadSlot &) = delete;
    ThreadSlot &operator=(const ThreadSlot &) = delete;
    ~ThreadSlot() { retire(); }

    // Leaves the registry, handing it the pair. Makes no GPU call: the thread may be exiting while
    // another thread renders.
    void retire()
    {
        if (registry) {
            std::unique_lock guard(registry->lock);
            registry->eraseEntry(this);
            if (registry->open)
                registry->retired.push_back(std::move(pair));
        }
        registry.reset();
        // Left only when the registry is gone, which emptied the pair first.
        pair.destroy();
    }
};

// One slot per registry the thread registered with: a thread may record frames of several renderers.
thread_local std::vector<std::unique_ptr<ThreadSlot>> t_slots;

ThreadSlot *slotOf(const std::shared_ptr<Private::ThreadRegistry> &registry)
{
    for (const std::unique_ptr<ThreadSlot> &slot : t_slots) {
        if (slot->registry == registry)
            return slot.get();
    }
    return nullptr;
}

// Slots whose registry is gone hold only emptied objects; they go, so a thread that outlives many
// renderers does not collect them.
void dropClosedSlots()
{
    std::erase_if(t_slots, [](const std::unique_ptr<ThreadSlot> &slot) {
        if (!slot->registry)
            return true;
        std::shared_lock guard(slot->registry->lock);
        return !slot->registry->open;
    });
}

// The registry's lock is held exclusively.
void deleteEverything(Private::ThreadRegistry &registry)
{
    for (const Private::ThreadRegistry::Entry &entry : registry.entries)
        entry.uploader->reset();
    for (const Private::ThreadRegistry::Entry &entry : registry.entries)
        entry.deleter->deleteAll();
    registry.entries.clear();
    for (Private::ThreadPair &pair : registry.retired) {
        pair.uploader.reset();
        pair.deleter->deleteAll();
    }
    registry.retired.clear();
}

} // namespace

PerThreadResources::PerThreadResources(VelGpu::Device *device, TaskExecutor *executor)
    : m_device(device)
    , m_executor(executor)
    , m_registry(std::make_shared<Private::ThreadRegistry>())
{
}

PerThreadResources::~PerThreadResources()
{
    // Under one lock, so that no exiting thread hands over a pair that nobody would destroy.
    std::unique_lock guard(m_registry->lock);
    deleteEverything(*m_registry);
    m_registry->open = false;
}

void PerThreadResources::registerCurrentThread()
{
    dropClosedSlots();
    ThreadSlot *found = slotOf(m_registry);
    if (!found)
        found = t_slots.emplace_back(std::make_unique<ThreadSlot>()).get();
    ThreadSlot &slot = *found;
    slot.retire();

    Private::ThreadPair pair;
    pair.deleter = std::make_unique<VelGpuUtils::ResourceDeleter>(m_device, FramesInFlight);
    pair.uploader = std::make_unique<UploadResources>(m_device, pair.deleter.get());
    const int workerId = m_executor ? std::max(m_executor->thisWorkerId(), 0) : 0;
    {
        std::unique_lock guard(m_registry->lock);
        if (m_executor)
            m_registry->entries.reserve(m_executor->numWorkers() + 1); // the workers and the engine's thread
        m_registry->entries.push_back({ &slot, pair.deleter.get(), pair.uploader.get(), workerId });
    }
    slot.pair = std::move(pair);
    slot.registry = m_registry;
}

VelGpuUtils::ResourceDeleter *PerThreadResources::resourceDeleter() const
{
    const ThreadSlot *slot = slotOf(m_registry);
    return slot ? slot->pair.deleter.get() : nullptr;
}

UploadResources *PerThreadResources::uploadResources() const
{
    const ThreadSlot *slot = slotOf(m_registry);
    return slot ? slot->pair.uploader.get() : nullptr;
}

void PerThreadResources::frameCompleted(uint32_t frameIndex)
{
    std::shared_lock guard(m_registry->lock);
    for (const Private::ThreadRegistry::Entry &entry : m_registry->entries) {
        entry.uploader->setFrameTag(frameIndex);
        entry.deleter->frameCompleted(frameIndex);
    }
    for (Private::ThreadPair &pair : m_registry->retired)
        pair.deleter->frameCompleted(frameIndex);
}

void PerThreadResources::endFrame()
{
    std::unique_lock guard(m_registry->lock);
    for (const Private::ThreadRegistry::Entry &entry : m_registry->entries) {
        entry.deleter->advanceFrame();
        entry.uploader->reclaimBlocks();
    }
    // A retired uploader's blocks go to its deleter in the frame that ends now; the pair goes once
    // the deleter has destroyed everything.
    std::vector<Private::ThreadPair> &retired = m_registry->retired;
    for (Private::ThreadPair &pair : retired) {
        pair.uploader.reset();
        pair.deleter->advanceFrame();
    }
    std::erase_if(retired, [](const Private::ThreadPair &pair) { return pair.deleter->bins().empty(); });
}

void PerThreadResources::deleteAll()
{
    std::unique_lock guard(m_registry->lock);
    deleteEverything(*m_registry);
}

std::size_t PerThreadResources::registeredThreadCount() const
{
    std::shared_lock guard(m_registry->lock);
    return m_registry->entries.size();
}

} // namespace Brisel::Render
