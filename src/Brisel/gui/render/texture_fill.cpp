#include <Brisel/gui/render/texture_fill.h>

#include <cstring>
#include <utility>

namespace Brisel::Render {

TextureFill::TextureFill(std::vector<Rows> rows, uint64_t sourceSize)
    : m_rows(std::move(rows))
    , m_sourceSize(sourceSize)
{
}

bool TextureFill::write(const uint8_t *source)
{
    std::size_t run = 0;
    uint64_t row = 0;
    while (true) {
        if (m_pieceHook)
            m_pieceHook();
        // Seen before the lock: this loop takes the lock again at once after each piece, so a
        // cancel queued for it could wait out every piece still to come.
        if (m_cancelRequested.load(std::memory_order_relaxed))
            return false;
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return false;
        uint64_t written = 0;
        while (run < m_rows.size() && written < PieceSize) {
            const Rows &rows = m_rows[run];
            if (row == rows.rowCount) {
                ++run;
                row = 0;
                continue;
            }
            std::memcpy(rows.destination + row * rows.destinationPitch, source + rows.sourceOffset + row * rows.rowSize,
                        rows.rowSize);
            written += rows.rowSize;
            ++row;
        }
        if (run == m_rows.size()) {
            m_complete = true;
            return true;
        }
    }
}

bool TextureFill::writeInPlace(const std::function<bool(const Rows &rows, const std::atomic<bool> &cancelled)> &produce)
{
    if (m_rows.size() != 1)
        return false;
    if (m_pieceHook)
        m_pieceHook();
    // Held while produce writes: the memory goes only once cancel has it.
    std::lock_guard lock(m_mutex);
    if (m_cancelled || m_cancelRequested.load(std::memory_order_relaxed))
        return false;
    if (!produce(m_rows.front(), m_cancelRequested) || m_cancelRequested.load(std::memory_order_relaxed))
        return false;
    m_complete = true;
    return true;
}

void TextureFill::cancel()
{
    m_cancelRequested.store(true, std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
}

bool TextureFill::complete() const
{
    std::lock_guard lock(m_mutex);
    return m_complete && !m_cancelled;
}

bool TextureFill::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

} // namespace Brisel::Render
