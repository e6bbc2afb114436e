#pragma once

#include <cstdint>
#include <memory>

namespace VelGpu {
class Device;
}

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel {
class TaskExecutor;
}

namespace Brisel::Render {

class UploadResources;

namespace Private {
struct ThreadRegistry;
}

// The deferred-destruction deleter and the staging uploader of every thread that records frames
// or releases GPU objects. Each registered thread owns its pair through thread-local storage and
// reaches it without a lock; the renderer owns this registry and, under one reader-writer lock,
// tells every registered pair when a frame slot's fence was waited on and when a frame ended.
//
// Every registering thread has an entry of its own, and a pair of its own in every registry it
// registered with (one per renderer it records for). A thread touches its deleter and uploader only
// outside the notifications (while it records its part of a frame). When a registered thread
// exits, or registers again, its old pair is handed to the registry, which destroys what the pair
// still holds once no frame in flight can use it, so a frame being rendered never loses a buffer
// it reads. The registry and the threads' pairs never reach each other once either is gone.
class PerThreadResources
{
public:
    // The executor is the engine's shared one; its worker ids tell which worker an entry serves.
    PerThreadResources(VelGpu::Device *device, TaskExecutor *executor);
    // Does what deleteAll does, then lets go of every thread.
    ~PerThreadResources();
    PerThreadResources(const PerThreadResources &) = delete;
    PerThreadResources &operator=(const PerThreadResources &) = delete;

    // Gives the calling thread a new deleter (two frames in flight) and uploader and registers them,
    // replacing the thread's earlier pair.
    void registerCurrentThread();

    // The calling thread's deleter and uploader, null unless the thread registered here. No lock.
    VelGpuUtils::ResourceDeleter *resourceDeleter() const;
    UploadResources *uploadResources() const;

    // After the fence of a frame slot was waited on: the uploaders stage under that slot's tag, and
    // the deleters destroy what no frame in flight can use any more.
    void frameCompleted(uint32_t frameIndex);
    // After a frame was submitted and presented: objects released from now on belong to the next
    // frame, and each uploader closes its current block and keeps one block per frame tag.
    void endFrame();
    // Destroys every staged and deferred GPU object at once; for teardown, with the device idle.
    // The threads' emptied pairs stay with them; the registry has no entry afterwards.
    void deleteAll();

    // Threads registered now.
    std::size_t registeredThreadCount() const;

private:
    VelGpu::Device *m_device = nullptr;
    TaskExecutor *m_executor = nullptr;
    std::shared_ptr<Private::ThreadRegistry> m_registry; // shared with the threads' slots
};

} // namespace Brisel::Render
