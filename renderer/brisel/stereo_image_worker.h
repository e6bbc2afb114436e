#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brisel {
class Texture;
class Texture2D;
namespace Render {
class TextureFill;
}
} // namespace Brisel

namespace tav::brisel::Private {

// One picture to decode, shared by the image that asked for it and the worker. Everything but
// path, prepares and texture is guarded by mutex; texture belongs to the worker from the moment it
// takes the decode until finished is set.
struct PictureDecode {
    std::filesystem::path path;
    // Whether the picture waits for its GPU image to be prepared.
    bool prepares = false;
    std::unique_ptr<Brisel::Texture2D> texture;
    // The decoded picture, while the worker waits for the window's thread to prepare its image.
    Brisel::Texture *awaitingImage = nullptr;
    bool imagePrepared = false;
    // Where the worker writes the texels; null when the image could not be prepared.
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    // Nobody takes the picture any more: the worker drops it at its next step, and does not start
    // it when it has not started yet.
    bool abandoned = false;
    // Set with abandoned, for a decode into the texture's own texels to stop at its next band.
    std::atomic<bool> stop = false;
    std::mutex mutex;
    std::condition_variable ended;
    // Emptied when the decode is abandoned: nobody waits for its end any more.
    std::function<void()> wake;
    bool finished = false;
    // Why the picture could not be loaded; texture is null then.
    std::string failure;
};

// The one thread of a stereo image's pictures, started at its first task and joined by its
// destructor. It decodes one picture at a time: a picture asked for while another decodes waits in
// place of the one that waited before, which never starts, so that paging quickly through large
// photos costs one decode after the last, not one for every photo passed. It also frees the
// texels of pictures no longer shown, before it starts the next decode: freeing a large picture
// is long enough to hold the window's thread.
class PictureWorker
{
public:
    PictureWorker() = default;
    PictureWorker(const PictureWorker &) = delete;
    PictureWorker &operator=(const PictureWorker &) = delete;
    // Drops the decode that waits, frees the texels handed over and joins the thread, which ends
    // once the decode it runs stopped: abandoned, that one stops at its next step, but a step
    // already begun (the read or the decode of a file) ends first.
    ~PictureWorker();

    // Runs the decode once the one running ended. Without a thread the decode ends at once, failed.
    void decode(const std::shared_ptr<PictureDecode> &decode);
    // Frees the texels on the worker's thread; here when it has none.
    void free(std::shared_ptr<void> texels);

private:
    // Starts the thread unless it runs; false when it cannot be started. Called with m_mutex held.
    bool startThread();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::shared_ptr<PictureDecode> m_waiting;
    std::vector<std::shared_ptr<void>> m_texels;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tav::brisel::Private
