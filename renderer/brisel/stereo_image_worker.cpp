#include <renderer/brisel/stereo_image_worker.h>

#include <renderer/brisel/cancel_flag.h>
#include <renderer/brisel/read_in_parts.h>

#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/texture.h>

#include <VelUtils/logging.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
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

// What the decoders found wrong, as the cause of a picture that cannot be shown.
std::string unreadable(const std::string &problem)
{
    return "It is not an image that can be read: " + problem;
}

// The picture waits for the window's thread to make its GPU image (of the size and format the
// texture now gives): the fill of that image's memory, or null when none could be made.
std::shared_ptr<Brisel::Render::TextureFill> awaitImage(PictureDecode &decode, Brisel::Texture2D &texture)
{
    std::unique_lock lock(decode.mutex);
    decode.awaitingImage = &texture;
    decode.ended.notify_all();
    announce(decode);
    decode.ended.wait(lock, [&] { return decode.imagePrepared || decode.abandoned; });
    decode.awaitingImage = nullptr;
    return decode.fill;
}

// A picture the program's decoders read (PNG, JPEG, TIFF): its header first, then its GPU image of
// that size, then the decode straight into that image's memory, so that no page of it is written
// twice. Without a GPU image, it is decoded into texels the texture owns. False, with failure empty,
// when the decode was abandoned.
bool decodeIntoImage(PictureDecode &decode, std::span<const uint8_t> bytes, Brisel::Texture2D &texture,
                     std::string &failure)
{
    const std::optional<PictureHeader> header = readPictureHeader(bytes, failure);
    if (!header) {
        failure = unreadable(failure);
        return false;
    }
    // Refused before anything is allocated for it.
    failure = pictureTooLarge(*header, decode.limit);
    if (!failure.empty())
        return false;
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    if (decode.prepares) {
        texture.width.set(header->width);
        texture.height.set(header->height);
        texture.format.set(VelGpu::Format::R8G8B8A8_UNORM);
        fill = awaitImage(decode, texture);
    }
    // Cancelled when the decode is dropped: then it stops at its next band of rows.
    const bool decoded = fill ? fill->writeInPlace([&](const Brisel::Render::TextureFill::Rows &rows,
                                                       const std::atomic<bool> &cancelled) {
        const std::span<uint8_t> destination(reinterpret_cast<uint8_t *>(rows.destination),
                                             rows.destinationPitch * (rows.rowCount - 1) + rows.rowSize);
        return decodePicture(bytes, *header, destination, rows.destinationPitch, &cancelled, failure);
    })
                              : decodeIntoTexture(bytes, decode.limit, texture, &decode.cancelled, failure)
                    == TextureDecode::Decoded;
    if (decoded)
        texture.setStatus(Brisel::Texture::Loaded);
    else if (!failure.empty())
        failure = unreadable(failure);
    return decoded;
}

// Any other picture (a PNG or JPEG name on another format) goes to the framework's decoder, from the
// bytes already read; with a GPU image its texels are then copied into that image's memory, here,
// off the window's thread.
bool decodeThroughTexture(PictureDecode &decode, std::span<const uint8_t> bytes, Brisel::Texture2D &texture,
                          std::string &failure)
{
    texture.sourcePath.set(decode.path.string());
    if (!texture.decodeImage(bytes)) {
        texture.setStatus(Brisel::Texture::Failed);
        failure = unreadable("the file is damaged, cut short or of an unknown format.");
        return false;
    }
    texture.setStatus(Brisel::Texture::Loaded);
    if (decode.prepares && !abandoned(decode)) {
        if (const std::shared_ptr<Brisel::Render::TextureFill> fill = awaitImage(decode, texture))
            fill->write(texture.data.get());
    }
    return true;
}

// Away from the window's thread. A picture abandoned is freed here, never handed to the window's
// thread.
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
    bool loaded = false;
    try {
        // Read whole and once, a part at a time that the cancel stops, so that the picture's header
        // says whether it can be shown before anything else is allocated for it.
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(decode.path.c_str(), "rb"),
                                                                     &std::fclose);
        const std::optional<VelUtils::ByteBuffer> bytes = file ? readInParts(file.get(), &decode.cancelled)
                                                               : std::nullopt;
        if (!bytes) {
            // Abandoned during the read, it ends without a failure: nobody takes it.
            if (!isCancelled(&decode.cancelled))
                failure = describeReadFailure(decode.path, false);
        } else if (bytes->empty()) {
            failure = describeReadFailure(decode.path, true);
        } else if (isDecodablePicture(*bytes)) {
            loaded = decodeIntoImage(decode, *bytes, *texture, failure);
        } else {
            loaded = decodeThroughTexture(decode, *bytes, *texture, failure);
        }
    } catch (const std::exception &error) {
        failure = std::string("It could not be decoded: ") + error.what();
    }
    if (!loaded) {
        if (!failure.empty())
            VEL_DEFAULT_LOG_ERROR("Cannot show the picture {}: {}", decode.path.string(), failure);
        texture.reset();
    }
    std::lock_guard lock(decode.mutex);
    decode.finished = true;
    if (decode.abandoned)
        return;
    // Not loaded and no failure: stopped, as only an abandoned decode is.
    if (!loaded && failure.empty())
        failure = "Its decode was stopped.";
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
