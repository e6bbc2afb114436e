#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

struct AVFrame;

namespace tav::brisel {

// Decoded frames on their way from the decoder's worker thread (the producer) to the thread that
// renders (the consumer), taken earliest timestamp first. The queue is bounded so that decoding
// runs at most `capacity` frames ahead of the screen: a push into a full queue waits until a pop,
// a clear or an abort makes room.
//
// The consumer locks mutex() itself around peek and pop. A popped frame stays valid until the
// consumer's next pop, also when clear drops the queue meanwhile: it is used without the lock.
class FrameQueue
{
public:
    static constexpr std::size_t capacity = 8;

    struct Entry {
        AVFrame *frame = nullptr;
        // Byte size of each of the first four planes of frame, for its own line sizes; 0 for the
        // planes its format does not have.
        std::array<std::size_t, 4> planeSize{};
        double pts = 0.0; // presentation time, seconds
    };

    FrameQueue() = default;
    ~FrameQueue();
    FrameQueue(const FrameQueue &) = delete;
    FrameQueue &operator=(const FrameQueue &) = delete;

    // Takes ownership of the entry's frame. Waits while the queue is full; after abort() it queues
    // nothing, frees the frame and returns false.
    bool push(Entry entry);
    // The caller holds mutex(). The earliest entry, still queued.
    bool peek(Entry &entry) const;
    // The caller holds mutex(). Removes the earliest entry; its frame lives until the next pop.
    std::optional<Entry> pop();
    // Drops every queued frame.
    void clear();
    std::size_t size(bool lock = true) const;
    // Makes a waiting push and every later one give up.
    void abort();
    bool isAborted() const { return m_abort; }

    std::mutex &mutex() const { return m_mutex; }

private:
    // Entries 0 to count - 1 by descending timestamp: the earliest is the last, so pop is cheap.
    std::array<Entry, capacity> m_entries{};
    std::size_t m_count = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_spaceAvailable;
    std::atomic<bool> m_abort = false;
    // Frames handed out by pop or dropped by clear, freed at the next pop.
    std::vector<AVFrame *> m_releaseList;
};

} // namespace tav::brisel
