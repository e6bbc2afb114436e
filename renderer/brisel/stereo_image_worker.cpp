#include <renderer/brisel/stereo_image_worker.h>

#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/texture.h>

#include <VelUtils/logging.h>

#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

namespace tav::brisel::Private {

namespace {

// The image loader tells only that it failed; the file itself tells the likely cause.
std::string describeLoadFailure(const std::filesystem::path &path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return "The file does not exist or is not a regular file.";
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return "The file cannot be read.";
    if (size == 0)
        return "The file is empty.";
    return "It is not an image that can be read: the file is damaged, cut short or of an unknown format.";
}

void announce(PictureDecode &decode)
{
    if (!decode.wake)
        return;
    try {
        decode.wake();
    } catch (const std::exception &error) {
        VEL_DEFAULT_LOG_ERROR("The progress of the decode of {} could not be announced: {}", decode.path.string(),
                              error.what());
    }
}

bool abandoned(PictureDecode &decode)
{
    std::lock_guard lock(decode.mutex);
    return decode.abandoned;
}

// The picture waits for the window's thread to make its GPU image, then writes its texels into
// that image's memory here, off the window's thread.
void fillImage(PictureDecode &decode, Brisel::Texture2D &texture)
{
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    {
        std::unique_lock lock(decode.mutex);
        decode.awaitingImage = &texture;
        decode.ended.notify_all();
        announce(decode);
        decode.ended.wait(lock, [&] { return decode.imagePrepared || decode.abandoned; });
        decode.awaitingImage = nullptr;
        fill = decode.fill;
    }
    // Cancelled when the decode is dropped: then it stops at its next piece.
    if (fill)
        fill->write(texture.data.get());
}

// The framework's texture loading, away from the window's thread. A picture abandoned is freed
// here, never handed to the window's thread.
void decodePicture(PictureDecode &decode)
{
    std::unique_ptr<Brisel::Texture2D> texture;
    {
        std::lock_guard lock(decode.mutex);
        texture = std::move(decode.texture);
        if (decode.abandoned)
            return;
    }
    std::string failure;
    try {
        texture->setSourcePath(decode.path.string());
        if (texture->status.get() != Brisel::Texture::Loaded)
            failure = describeLoadFailure(decode.path);
    } catch (const std::exception &error) {
        failure = std::string("It could not be decoded: ") + error.what();
    }
    if (!failure.empty()) {
        VEL_DEFAULT_LOG_ERROR("Cannot show the picture {}: {}", decode.path.string(), failure);
        texture.reset();
    }
    if (texture && decode.prepares && !abandoned(decode))
        fillImage(decode, *texture);
    std::lock_guard lock(decode.mutex);
    decode.finished = true;
    if (decode.abandoned)
        return;
    decode.texture = std::move(texture);
    decode.failure = std::move(failure);
    decode.ended.notify_all();
    announce(decode);
}

} // namespace

PictureWorker::~PictureWorker()
{
    std::shared_ptr<PictureDecode> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        waiting = std::move(m_waiting);
    }
    m_work.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Without a thread they were never taken.
    m_texels.clear();
}

void PictureWorker::decode(const std::shared_ptr<PictureDecode> &decode)
{
    std::shared_ptr<PictureDecode> replaced;
    std::string failure = "Its decode was asked for while the image was going.";
    {
        std::lock_guard lock(m_mutex);
        try {
            if (startThread()) {
                replaced = std::exchange(m_waiting, decode);
                m_work.notify_all();
                return;
            }
        } catch (const std::system_error &error) {
            failure = std::string("No thread could be started to decode it: ") + error.what();
        }
    }
    std::lock_guard lock(decode->mutex);
    decode->texture.reset();
    decode->failure = std::move(failure);
    decode->finished = true;
}

void PictureWorker::free(std::shared_ptr<void> texels)
{
    if (!texels)
        return;
    std::lock_guard lock(m_mutex);
    try {
        if (startThread()) {
            m_texels.push_back(std::move(texels));
            m_work.notify_all();
            return;
        }
    } catch (const std::exception &error) {
        VEL_DEFAULT_LOG_ERROR("The texels of a picture no longer shown are freed on the window's thread: {}",
                              error.what());
    }
    // Without a thread, or room to note them, they go here.
}

bool PictureWorker::startThread()
{
    if (m_stopping)
        return false;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    return true;
}

void PictureWorker::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_work.wait(lock, [this] { return m_stopping || m_waiting || !m_texels.empty(); });
        std::vector<std::shared_ptr<void>> texels = std::exchange(m_texels, {});
        std::shared_ptr<PictureDecode> decode = std::exchange(m_waiting, nullptr);
        if (!decode && texels.empty())
            return; // stopping, with nothing left to free
        lock.unlock();
        texels.clear();
        if (decode)
            decodePicture(*decode);
        decode.reset();
        lock.lock();
    }
}

} // namespace tav::brisel::Private
