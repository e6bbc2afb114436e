#include "frame_queue.h"

// FFmpeg's headers need the C99 integer macros first.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace tav::brisel {

namespace {

void freeFrames(std::vector<AVFrame *> &frames)
{
    for (AVFrame *&frame : frames)
        av_frame_free(&frame);
    frames.clear();
}

} // namespace

FrameQueue::~FrameQueue()
{
    for (std::size_t i = 0; i < m_count; ++i)
        av_frame_free(&m_entries[i].frame);
    freeFrames(m_releaseList);
}

bool FrameQueue::push(Entry entry)
{
    std::unique_lock lock(m_mutex);
    m_spaceAvailable.wait(lock, [this] { return m_count < capacity || m_abort; });
    if (m_abort) {
        lock.unlock();
        av_frame_free(&entry.frame);
        return false;
    }
    // The new entry moves ahead of every entry that is due after it; among equal timestamps it
    // stays behind the ones queued before it, so they keep the order in which they were decoded.
    std::size_t index = m_count++;
    for (; index > 0 && m_entries[index - 1].pts <= entry.pts; --index)
        m_entries[index] = m_entries[index - 1];
    m_entries[index] = entry;
    return true;
}

bool FrameQueue::peek(Entry &entry) const
{
    if (m_count == 0)
        return false;
    entry = m_entries[m_count - 1];
    return true;
}

std::optional<FrameQueue::Entry> FrameQueue::pop()
{
    freeFrames(m_releaseList);
    if (m_count == 0)
        return std::nullopt;
    Entry entry = m_entries[--m_count];
    m_entries[m_count] = Entry{};
    m_releaseList.push_back(entry.frame);
    m_spaceAvailable.notify_one();
    return entry;
}

void FrameQueue::clear()
{
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_count; ++i) {
            m_releaseList.push_back(m_entries[i].frame);
            m_entries[i] = Entry{};
        }
        m_count = 0;
    }
    m_spaceAvailable.notify_all();
}

std::size_t FrameQueue::size(bool lock) const
{
    if (!lock)
        return m_count;
    std::lock_guard guard(m_mutex);
    return m_count;
}

void FrameQueue::abort()
{
    {
        // Set under the mutex so that a push between its check and its wait cannot miss it.
        std::lock_guard lock(m_mutex);
        m_abort = true;
    }
    m_spaceAvailable.notify_all();
}

} // namespace tav::brisel
