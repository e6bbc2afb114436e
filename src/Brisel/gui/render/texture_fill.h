#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Brisel::Render {

// Texels that a thread other than the owner's writes into mapped GPU memory the texture storage
// made for them: the owner's thread then neither copies them nor faults in the fresh pages of a
// large image. The memory belongs to the storage, which frees it only after cancel or once the
// fill is complete; write looks at cancel between pieces of PieceSize bytes, so cancel waits for
// at most the piece in progress.
class TextureFill
{
public:
    // rowCount rows of rowSize bytes, packed from sourceOffset on in the texels, go to destination,
    // each destinationPitch bytes after the one before.
    struct Rows {
        uint64_t sourceOffset = 0;
        std::byte *destination = nullptr;
        uint64_t rowSize = 0;
        uint64_t rowCount = 0;
        uint64_t destinationPitch = 0;
    };

    static constexpr uint64_t PieceSize = uint64_t(1) << 20;

    // sourceSize: the bytes of texels every write reads.
    TextureFill(std::vector<Rows> rows, uint64_t sourceSize);
    TextureFill(const TextureFill &) = delete;
    TextureFill &operator=(const TextureFill &) = delete;

    // On the writing thread, once: copies the texels at source (sourceSize bytes). True once all
    // are written; false when cancel came first: nothing is written after it.
    bool write(const uint8_t *source);
    // On the writing thread, once, in place of write, for a fill of one run of rows
    // (TextureStorage::prepareInPlace): produce writes the rows itself at rows.destination, looks at
    // cancelled between its steps, and returns whether it wrote them all. False when cancel came
    // first or produce did not finish; cancel waits for produce to return.
    bool writeInPlace(const std::function<bool(const Rows &rows, const std::atomic<bool> &cancelled)> &produce);
    // On the owner's thread: once this returns, write writes nothing more.
    void cancel();
    // Written whole and not cancelled.
    bool complete() const;
    bool cancelled() const;
    uint64_t sourceSize() const { return m_sourceSize; }

    // Called on the writing thread before each piece (before produce in writeInPlace), outside the
    // lock that cancel takes; set it before write starts. Tests hold a fill with it.
    void setPieceHook(std::function<void()> hook) { m_pieceHook = std::move(hook); }

private:
    const std::vector<Rows> m_rows;
    const uint64_t m_sourceSize;
    std::function<void()> m_pieceHook;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_cancelRequested = false;
    bool m_cancelled = false;
    bool m_complete = false;
};

} // namespace Brisel::Render
