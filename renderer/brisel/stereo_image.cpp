#include <renderer/brisel/stereo_image.h>

#include <renderer/brisel/brisel_window.h>
#include <renderer/brisel/fit_scale.h>
#include <renderer/brisel/scene_geometry_internal.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <array>
#include <cstring>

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
    // The material outlives this object's members until the base destroys the children: it must not
    // call back into a half-destroyed image.
    m_material->setUboDataCallback({});
}

void StereoImage::loadTexture(const std::filesystem::path &newPath)
{
    if (!m_texture) {
        m_texture = Private::createObjectChild<Brisel::Texture2D>(*this);
        m_texture->objectName = "Stereo Image Texture";
        m_material->setTexture(2, 2, m_texture);
    }
    m_texture->setSourcePath(newPath.string());
    m_loadFailure.clear();
    if (m_texture->status.get() != Brisel::Texture::Loaded) {
        m_loadFailure = describeLoadFailure(newPath);
        return;
    }
    aspectRatio.set(static_cast<float>(m_texture->width.get()) / static_cast<float>(m_texture->height.get()));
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
