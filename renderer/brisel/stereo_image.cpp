#include <renderer/brisel/stereo_image.h>

#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/fit_scale.h>
#include <renderer/brisel/scene_geometry_internal.h>
#include <renderer/brisel/stereo_image_worker.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <VelUtils/logging.h>

#include <array>
#include <cstring>
#include <exception>
#include <mutex>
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

// Whether a picture's texels fit the GPU image made for another one.
bool sameImage(const Brisel::Texture &shown, const Brisel::Texture &decoded)
{
    return shown.status.get() == Brisel::Texture::Loaded && shown.width.get() == decoded.width.get()
            && shown.height.get() == decoded.height.get() && shown.depth.get() == decoded.depth.get()
            && shown.format.get() == decoded.format.get() && shown.mipLevels.get() == decoded.mipLevels.get()
            && shown.arrayLayers.get() == decoded.arrayLayers.get();
}

// The texture itself goes here, on the window's thread, where the renderer hears of it; its texels
// go to the worker.
void dropPicture(Private::PictureWorker &worker, std::unique_ptr<Brisel::Texture2D> texture)
{
    if (!texture)
        return;
    std::shared_ptr<void> texels = texture->takeImageData();
    texture.reset();
    worker.free(std::move(texels));
}

} // namespace

StereoImage::StereoImage(const uint32_t &layerMask, BriselWindow *window)
    : m_window(window)
    , m_worker(std::make_unique<Private::PictureWorker>())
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
    // At the program's end: the decode abandoned stops at its next step.
    m_worker.reset();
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
    decode->limit = m_pictureLimit;
    // Made here, so that only the window's thread asks the logging registry for the texture's logger.
    decode->texture = std::make_unique<Brisel::Texture2D>();
    decode->texture->objectName = "Stereo Image Texture";
    decode->wake = std::move(wake);
    decode->prepares = static_cast<bool>(m_prepareImage);
    m_worker->decode(decode);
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
        m_worker->free(std::move(ownTexels));
        dropPicture(*m_worker, std::exchange(m_texelOwner, std::move(texture)));
    } else {
        // The material names the new texture before the old one goes.
        m_material->setTexture(2, 2, texture.get());
        std::swap(m_texture, texture);
        dropPicture(*m_worker, std::move(texture));
        dropPicture(*m_worker, std::move(m_texelOwner));
    }
    aspectRatio.set(static_cast<float>(m_texture->width.get()) / static_cast<float>(m_texture->height.get()));
    return true;
}

void StereoImage::abandonLoad()
{
    if (!m_decode)
        return;
    std::shared_ptr<Brisel::Render::TextureFill> fill;
    // A picture decoded but not taken yet: its texels go as those of a picture replaced.
    std::unique_ptr<Brisel::Texture2D> decoded;
    {
        std::lock_guard lock(m_decode->mutex);
        m_decode->wake = {};
        m_decode->abandoned = true;
        m_decode->cancelled = true;
        m_decode->ended.notify_all();
        fill = m_decode->fill;
        if (m_decode->finished)
            decoded = std::move(m_decode->texture);
    }
    // The image it fills is never shown: its memory goes back without waiting for the fill.
    if (fill)
        fill->cancel();
    m_decode.reset();
    dropPicture(*m_worker, std::move(decoded));
}

std::vector<uint8_t> StereoImage::makeUniformData(uint32_t, uint32_t)
{
    const StereoImageUniforms block = uniforms();
    std::vector<uint8_t> bytes(sizeof(block));
    std::memcpy(bytes.data(), &block, bytes.size());
    return bytes;
}

StereoImageUniforms StereoImage::uniforms() const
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
    const glm::vec2 translated = translation.get();
    uniforms.oneToOne = loaded && !stretch.get() && contentWidth == float(m_window->width())
                    && contentHeight == float(m_window->height()) && (zoom.get() <= 0.0f || zoom.get() == 1.0f)
                    && translated == glm::vec2(0.0f)
            ? 1u
            : 0u;
    uniforms.evGain = evGain.get();
    uniforms.contrast = contrast.get();
    return uniforms;
}

} // namespace tav::brisel
