#include <renderer/brisel/stereo_image.h>

#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/fit_scale.h>
#include <renderer/brisel/scene_geometry_internal.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <VelUtils/logging.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tav::brisel {

namespace {

struct QuadVertex {
    glm::vec2 position;
    glm::vec2 textureCoordinate;
};

// Drawn as a triangle strip, the four corners cover the whole view.
constexpr std::array<QuadVertex, 4> QuadVertices{ { { { -1.0f, -1.0f }, { 0.0f, 0.0f } },
                                                     { { -1.0f, 1.0f }, { 0.0f, 1.0f } },
                                                     { { 1.0f, -1.0f }, { 1.0f, 0.0f } },
                                                     { { 1.0f, 1.0f }, { 1.0f, 1.0f } } } };

VelGpu::VertexOptions quadVertexFormat()
{
    return { .buffers = { { .binding = 0, .stride = sizeof(QuadVertex), .inputRate = 0 } },
             .attributes = { { .location = 0, .binding = 0, .format = VelGpu::Format::R32G32_SFLOAT, .offset = 0 },
                             { .location = 1, .binding = 0, .format = VelGpu::Format::R32G32_SFLOAT, .offset = 8 } } };
}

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

// Whether a picture's texels fit the GPU image made for another one.
bool sameImage(const Brisel::Texture &shown, const Brisel::Texture &decoded)
{
    return shown.status.get() == Brisel::Texture::Loaded && shown.width.get() == decoded.width.get()
            && shown.height.get() == decoded.height.get() && shown.depth.get() == decoded.depth.get()
            && shown.format.get() == decoded.format.get() && shown.mipLevels.get() == decoded.mipLevels.get()
            && shown.arrayLayers.get() == decoded.arrayLayers.get();
}

// Frees the texels of a picture no longer shown on a thread of their own: for a 12000 x 4000
// picture the free alone held the window's thread for up to 55 ms under AddressSanitizer, which
// poisons and recycles the whole block.
void freeElsewhere(std::shared_ptr<void> texels)
{
    if (!texels)
        return;
    try {
        std::thread([texels = std::move(texels)]() mutable { texels.reset(); }).detach();
    } catch (const std::system_error &) {
        // Without a thread they go here, with the thread's state that holds them.
    }
}

// The texture itself goes here, on the window's thread, where the renderer hears of it.
void dropPicture(std::unique_ptr<Brisel::Texture2D> texture)
{
    if (!texture)
        return;
    std::shared_ptr<void> texels = texture->takeImageData();
    texture.reset();
    freeElsewhere(std::move(texels));
}

} // namespace

namespace Private {

// One picture decoded on a thread of its own, shared by that thread and the image. Everything but
// path, prepares and texture is guarded by mutex; texture belongs to the thread until
// finished is set.
struct PictureDecode {
    std::filesystem::path path;
    // Whether the picture waits for its GPU image to be prepared.
    bool prepares = false;
    std::unique_ptr<Brisel::Texture2D> texture;
    // The decoded picture, while the thread waits for the window's thread to prepare its image.
    Brisel::Texture *awaitingImage = nullptr;
    bool imagePrepared = false;
    // Where the thread writes the texels; null when the image could not be prepared.
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    bool abandoned = false;
    std::mutex mutex;
    std::condition_variable ended;
    // Emptied when the decode is abandoned: nobody waits for its end any more.
    std::function<void()> wake;
    bool finished = false;
    // Why the picture could not be loaded; texture is null then.
    std::string failure;
};

} // namespace Private

namespace {

void announce(Private::PictureDecode &decode)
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

// The picture waits for the window's thread to make its GPU image, then writes its texels into
// that image's memory here, off the window's thread.
void fillImage(Private::PictureDecode &decode, Brisel::Texture2D &texture)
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

// The thread's work: the framework's texture loading, away from the window's thread. An abandoned
// decode frees its picture here, when the thread lets go of it.
void decodePicture(const std::shared_ptr<Private::PictureDecode> &decode)
{
    std::unique_ptr<Brisel::Texture2D> texture = std::move(decode->texture);
    std::string failure;
    try {
        texture->setSourcePath(decode->path.string());
        if (texture->status.get() != Brisel::Texture::Loaded)
            failure = describeLoadFailure(decode->path);
    } catch (const std::exception &error) {
        failure = std::string("It could not be decoded: ") + error.what();
    }
    if (!failure.empty()) {
        VEL_DEFAULT_LOG_ERROR("Cannot show the picture {}: {}", decode->path.string(), failure);
        texture.reset();
    }
    if (texture && decode->prepares)
        fillImage(*decode, *texture);
    std::lock_guard lock(decode->mutex);
    decode->texture = std::move(texture);
    decode->failure = std::move(failure);
    decode->finished = true;
    decode->ended.notify_all();
    announce(*decode);
}

} // namespace

StereoImage::StereoImage(const uint32_t &layerMask, BriselWindow *window)
    : m_window(window)
{
    objectName = "Stereo Image Entity";
    this->layerMask.set(layerMask);

    auto *program = Private::createObjectChild<Brisel::SpirVShaderProgram>(*this);
    program->vertexShader.set("brisel/shaders/stereoimage.vert.spv");
    program->fragmentShader.set("brisel/shaders/stereoimage.frag.spv");
    m_material = Private::createObjectChild<Brisel::Material>(*this);
    m_material->objectName = "Stereo Image Material";
    m_material->shaderProgram.set(program);

    path.valueChanged.connect([this](const std::filesystem::path &newPath) { loadTexture(newPath); });

    auto *uniformBuffer = Private::createObjectChild<Brisel::PresetBuffer<1, 2, 16>>(*this);
    uniformBuffer->size.set(sizeof(StereoImageUniforms));
    m_material->setUniformBuffer(3, 0, uniformBuffer, 0);
    m_material->setUboDataCallback([this](uint32_t set, uint32_t binding) { return makeUniformData(set, binding); });

    auto *mesh = Private::createObjectChild<Brisel::Mesh>(*this);
    mesh->objectName = "Stereo Image Mesh";
    mesh->vertexFormat.set(quadVertexFormat());
    auto *vertexBuffer = Private::createObjectChild<Brisel::PresetBuffer<1, 2, 128>>(*mesh);
    vertexBuffer->size.set(sizeof(QuadVertices));
    vertexBuffer->data.set(Private::bytesOf(QuadVertices));
    mesh->vertexBuffers.set({ vertexBuffer });

    auto *meshRenderer = createComponent<Brisel::MeshRenderer>();
    // The quad is placed by its shader over the whole view: it has no positions in the scene to
    // bound, and is never picked.
    meshRenderer->geometryParsingEnabled.set(false);
    meshRenderer->mesh.set(mesh);
    meshRenderer->material.set(m_material);
}

StereoImage::~StereoImage()
{
    abandonLoad();
    // The material outlives this object's members until the base destroys the children: it must not
    // call back into a half-destroyed image, nor name the texture that goes first.
    m_material->setUboDataCallback({});
    m_material->textures.set({});
}

void StereoImage::loadTexture(const std::filesystem::path &newPath)
{
    if (m_takingDecode)
        return;
    startLoad(newPath);
    waitForLoad();
    finishLoad();
}

void StereoImage::startLoad(const std::filesystem::path &newPath, std::function<void()> wake)
{
    abandonLoad();
    auto decode = std::make_shared<Private::PictureDecode>();
    decode->path = newPath;
    // Made here, so that only the window's thread asks the logging registry for the texture's logger.
    decode->texture = std::make_unique<Brisel::Texture2D>();
    decode->texture->objectName = "Stereo Image Texture";
    decode->wake = std::move(wake);
    decode->prepares = static_cast<bool>(m_prepareImage);
    try {
        std::thread(decodePicture, decode).detach();
    } catch (const std::system_error &error) {
        decode->texture.reset();
        decode->failure = std::string("No thread could be started to decode it: ") + error.what();
        decode->finished = true;
    }
    m_decode = std::move(decode);
}

bool StereoImage::loadFinished()
{
    if (!m_decode)
        return false;
    prepareImage();
    std::lock_guard lock(m_decode->mutex);
    return m_decode->finished;
}

void StereoImage::waitForLoad()
{
    if (!m_decode)
        return;
    while (true) {
        prepareImage();
        std::unique_lock lock(m_decode->mutex);
        m_decode->ended.wait(lock, [this] {
            return m_decode->finished || (m_decode->awaitingImage && !m_decode->imagePrepared);
        });
        if (m_decode->finished)
            return;
    }
}

void StereoImage::prepareImage()
{
    Brisel::Texture *texture = nullptr;
    {
        std::lock_guard lock(m_decode->mutex);
        if (!m_decode->awaitingImage || m_decode->imagePrepared)
            return;
        texture = m_decode->awaitingImage;
    }
    // The decode's thread waits untouched on its picture meanwhile.
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    try {
        fill = m_prepareImage(*texture);
    } catch (const std::exception &error) {
        VEL_DEFAULT_LOG_ERROR("No GPU image could be prepared for the picture {}: {}", m_decode->path.string(),
                              error.what());
    }
    std::lock_guard lock(m_decode->mutex);
    m_decode->fill = std::move(fill);
    m_decode->imagePrepared = true;
    m_decode->ended.notify_all();
}

bool StereoImage::finishLoad()
{
    if (!m_decode)
        return false;
    prepareImage();
    std::unique_ptr<Brisel::Texture2D> texture;
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    {
        std::lock_guard lock(m_decode->mutex);
        if (!m_decode->finished)
            return false;
        texture = std::move(m_decode->texture);
        m_loadFailure = std::move(m_decode->failure);
        fill = std::move(m_decode->fill);
    }
    const std::filesystem::path loaded = std::exchange(m_decode, nullptr)->path;
    m_takingDecode = true;
    try {
        path.set(loaded);
    } catch (...) {
        m_takingDecode = false;
        throw;
    }
    m_takingDecode = false;
    if (!texture)
        return true;
    if (!fill && m_texture && sameImage(*m_texture, *texture)) {
        // Without an image the decode's thread filled, the texels go into the GPU image already
        // shown, through the renderer's staging memory, both in use already. A new image would be
        // new memory, which the window's thread would fill page by page: for a large picture that
        // takes longer than the window may pause.
        // The texels the texture shown loaded itself, for its first picture, go elsewhere too.
        std::shared_ptr<void> ownTexels = m_texture->takeImageData();
        m_texture->data.set(texture->data.get());
        freeElsewhere(std::move(ownTexels));
        dropPicture(std::exchange(m_texelOwner, std::move(texture)));
    } else {
        // The material names the new texture before the old one goes.
        m_material->setTexture(2, 2, texture.get());
        std::swap(m_texture, texture);
        dropPicture(std::move(texture));
        dropPicture(std::move(m_texelOwner));
    }
    aspectRatio.set(static_cast<float>(m_texture->width.get()) / static_cast<float>(m_texture->height.get()));
    return true;
}

void StereoImage::abandonLoad()
{
    if (!m_decode)
        return;
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    {
        std::lock_guard lock(m_decode->mutex);
        m_decode->wake = {};
        m_decode->abandoned = true;
        m_decode->ended.notify_all();
        fill = m_decode->fill;
    }
    // The image it fills is never shown: its memory goes back without waiting for the fill.
    if (fill)
        fill->cancel();
    m_decode.reset();
}

std::vector<uint8_t> StereoImage::makeUniformData(uint32_t, uint32_t)
{
    // Without a loaded picture the content has no size, which fits as (1, 1).
    const bool loaded = m_texture && m_texture->status.get() == Brisel::Texture::Loaded;
    const float textureWidth = loaded ? static_cast<float>(m_texture->width.get()) : 0.0f;
    const float textureHeight = loaded ? static_cast<float>(m_texture->height.get()) : 0.0f;
    const float contentWidth = textureWidth * (sideBySide.get() && !stretch.get() ? 0.5f : 1.0f);
    const float contentHeight = textureHeight * (topBottom.get() ? 0.5f : 1.0f);

    StereoImageUniforms uniforms;
    uniforms.fitScale = computeFitScale(static_cast<float>(m_window->width()), static_cast<float>(m_window->height()),
                                        contentWidth, contentHeight, stretch.get());
    uniforms.flipped = flipped.get() ? 1u : 0u;
    uniforms.topBottom = topBottom.get() ? 1u : 0u;
    uniforms.sideBySide = sideBySide.get() ? 1u : 0u;
    uniforms.translation = translation.get();
    uniforms.zoom = zoom.get();
    uniforms.evGain = evGain.get();
    uniforms.contrast = contrast.get();
    std::vector<uint8_t> bytes(sizeof(uniforms));
    std::memcpy(bytes.data(), &uniforms, bytes.size());
    return bytes;
}

} // namespace tav::brisel
