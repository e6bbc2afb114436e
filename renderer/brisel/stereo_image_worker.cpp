#include <renderer/brisel/stereo_image_worker.h>

#include <renderer/brisel/cancel_flag.h>
#include <renderer/brisel/read_in_parts.h>

#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/texture.h>

#include <VelUtils/logging.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace tav::brisel::Private {

namespace {

// A file that gave no bytes: the file itself tells the likely cause.
std::string describeReadFailure(const std::filesystem::path &path, bool readEmpty)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return "The file does not exist or is not a regular file.";
    return readEmpty ? "The file is empty." : "The file cannot be read.";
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

// The picture's decode, away from the window's thread: it stops between bands of rows once the
// decode is abandoned. A picture abandoned is freed here, never handed to the window's thread.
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
        // Read whole, so that the picture's header says whether it can be shown before anything else
        // is allocated for it.
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(decode.path.c_str(), "rb"),
                                                                     &std::fclose);
        const std::optional<VelUtils::ByteBuffer> bytes = file ? readInParts(file.get(), &decode.cancelled)
                                                               : std::nullopt;
        std::string problem;
        if (!bytes && isCancelled(&decode.cancelled)) {
            texture.reset(); // abandoned: nobody takes it
        } else if (!bytes || bytes->empty()) {
            failure = describeReadFailure(decode.path, bytes.has_value());
        } else {
            texture->sourcePath.set(decode.path.string());
            switch (decodeIntoTexture(*bytes, decode.limit, *texture, &decode.cancelled, problem)) {
            case TextureDecode::Decoded:
                texture->setStatus(Brisel::Texture::Loaded);
                break;
            case TextureDecode::Cancelled:
                texture.reset(); // abandoned: nobody takes it
                break;
            case TextureDecode::TooLarge:
                failure = problem;
                break;
            case TextureDecode::Unreadable:
                failure = "It is not an image that can be read: " + problem;
                break;
            }
        }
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
