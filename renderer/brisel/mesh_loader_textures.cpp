// The model loader's textures: image files found the way model viewers find them, images embedded
// in the model, and colour images combined with a separate opacity image.
#include "mesh_loader.h"

#include "model_file_lookup.h"
#include "model_io_system.h"
#include "picture_decoding.h"

#include <Brisel/core/entity.h>
#include <Brisel/gui/texture.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <assimp/scene.h>
#include <assimp/texture.h>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace tav::brisel {

namespace {

// Texels the loader makes itself: an image embedded as raw texels, or a colour image with the
// opacity of another.
class PixelTexture : public Brisel::Texture2D
{
public:
    // Assimp's texels are B, G, R, A bytes.
    bool adoptTexels(const aiTexel *source, uint32_t width, uint32_t height)
    {
        const uint64_t count = uint64_t(width) * height;
        if (count == 0 || count * 4 > maxTexelBytes)
            return false;
        VelUtils::ByteBuffer texels(count * 4);
        for (uint64_t i = 0; i < count; ++i) {
            texels[i * 4 + 0] = source[i].r;
            texels[i * 4 + 1] = source[i].g;
            texels[i * 4 + 2] = source[i].b;
            texels[i * 4 + 3] = source[i].a;
        }
        return adoptRgba(std::move(texels), width, height);
    }

    // PNG, JPEG and TIFF through the program's decoder, in bands of rows a cancel stops; other
    // kinds (TGA, BMP and the like) through the framework's, which no cancel stops. False, with
    // problem set when the program's decoder says why, when the image cannot be decoded.
    bool decode(std::span<const uint8_t> bytes, const std::atomic<bool> *cancelled, std::string &problem)
    {
        if (!Private::isDecodablePicture(bytes))
            return decodeImage(bytes);
        return Private::decodeIntoTexture(bytes, limit, *this, cancelled, problem) == Private::TextureDecode::Decoded;
    }

    // As much as an image file may decode to.
    static constexpr uint64_t maxTexelBytes = uint64_t(4) << 30;
    static constexpr Private::PictureLimit limit{ UINT32_MAX, maxTexelBytes };
};

} // namespace

Brisel::Texture2D *MeshLoader::textureFor(const std::string &storedPath)
{
    if (const auto found = textureCache.find(storedPath); found != textureCache.end())
        return found->second;
    // Each texture is a search, a read or a decode: a cancelled import makes none of them.
    throwIfCancelled();
    Brisel::Texture2D *texture = nullptr;
    if (const aiTexture *embedded = m_scene ? m_scene->GetEmbeddedTexture(storedPath.c_str()) : nullptr)
        texture = embeddedTexture(storedPath, *embedded);
    else if (storedPath.starts_with('*'))
        VEL_DEFAULT_LOG_WARN("Model {}: texture \"{}\" names an embedded texture the file does not hold; the material is "
                             "drawn without it",
                             m_path.string(), storedPath);
    else
        texture = fileTexture(storedPath);
    textureCache.emplace(storedPath, texture);
    return texture;
}

Brisel::Texture2D *MeshLoader::fileTexture(const std::string &storedPath)
{
    if (!m_lookup)
        m_lookup = std::make_shared<ModelFileLookup>(m_path.parent_path(), m_cancelled);
    const std::optional<std::filesystem::path> file = m_lookup->find(storedPath);
    throwIfCancelled();
    if (!file) {
        VEL_DEFAULT_LOG_WARN("Model {}: texture \"{}\" names no regular file, beside the model or below it; the material "
                             "is drawn without it",
                             m_path.string(), storedPath);
        return nullptr;
    }
    // Two references that find one file share its texture.
    Brisel::Texture2D *&texture = m_texturesByFile[file->string()];
    if (!texture)
        texture = loadFileTexture(file->string());
    return texture;
}

Brisel::Texture2D *MeshLoader::loadFileTexture(const std::string &file)
{
    auto *texture = static_cast<VelFoundation::Object &>(*rootEntity).createChild<PixelTexture>();
    // Read as the importer reads, where the cancel sees every part; decoded only when the import
    // still goes on, in steps the cancel stops.
    std::optional<VelUtils::ByteBuffer> bytes = readModelFile(file, m_cancelled);
    throwIfCancelled();
    texture->sourcePath.set(file);
    bool decoded = false;
    std::string problem;
    // The framework's DDS reader, which logs its own failures.
    const bool dds = file.ends_with(".dds");
    if (bytes && dds)
        decoded = texture->loadDds2DTexture(std::move(*bytes), file);
    else if (bytes)
        decoded = texture->decode(*bytes, m_cancelled, problem);
    throwIfCancelled();
    texture->setStatus(decoded ? Brisel::Texture::Loaded : Brisel::Texture::Failed);
    // In the words the texture uses when it reads a file itself.
    if (!bytes)
        VEL_LOG_WARN(texture->logger, "Failed to open texture file {}", file);
    else if (!decoded && !dds)
        VEL_LOG_WARN(texture->logger, "Failed to decode image file {}{}", file, problem.empty() ? "" : ": " + problem);
    return texture;
}

Brisel::Texture2D *MeshLoader::embeddedTexture(const std::string &storedPath, const aiTexture &embedded)
{
    auto *texture = static_cast<VelFoundation::Object &>(*rootEntity).createChild<PixelTexture>();
    texture->sourcePath.set(storedPath);
    bool decoded = false;
    std::string problem;
    if (embedded.mHeight == 0 && embedded.pcData) {
        // A compressed image file held in the model: decoded as one beside it is.
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(embedded.pcData), embedded.mWidth);
        decoded = texture->decode(bytes, m_cancelled, problem);
        throwIfCancelled();
    } else if (embedded.pcData) {
        decoded = texture->adoptTexels(embedded.pcData, embedded.mWidth, embedded.mHeight);
    }
    texture->setStatus(decoded ? Brisel::Texture::Loaded : Brisel::Texture::Failed);
    if (!decoded)
        VEL_DEFAULT_LOG_WARN("Model {}: embedded texture \"{}\" cannot be decoded; the material is drawn without it{}",
                             m_path.string(), storedPath, problem.empty() ? std::string() : ": " + problem);
    return texture;
}

Brisel::Texture2D *MeshLoader::withOpacity(Brisel::Texture2D &color, Brisel::Texture2D &opacity)
{
    if (&color == &opacity)
        return &color; // its alpha already counts
    const uint32_t width = color.width.get();
    const uint32_t height = color.height.get();
    const uint32_t opacityWidth = opacity.width.get();
    const uint32_t opacityHeight = opacity.height.get();
    const bool rgba = color.format.get() == VelGpu::Format::R8G8B8A8_UNORM && opacity.format.get() == color.format.get();
    if (!rgba || !color.data.get() || !opacity.data.get() || opacityWidth == 0 || opacityHeight == 0)
        return &color;
    // The opacity image may have another size: it is sampled at the nearest texel.
    VelUtils::ByteBuffer texels(color.data.get(), color.data.get() + uint64_t(width) * height * 4);
    const uint8_t *mask = opacity.data.get();
    for (uint32_t y = 0; y < height; ++y) {
        const uint64_t maskRow = uint64_t(y) * opacityHeight / height;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *m = mask + (maskRow * opacityWidth + uint64_t(x) * opacityWidth / width) * 4;
            uint8_t &a = texels[(uint64_t(y) * width + x) * 4 + 3];
            // A grey image gives its brightness, a cut-out its alpha.
            const uint32_t brightness = std::max({ m[0], m[1], m[2] });
            a = static_cast<uint8_t>(uint32_t(a) * brightness * m[3] / (255u * 255u));
        }
    }
    auto *combined = static_cast<VelFoundation::Object &>(*rootEntity).createChild<PixelTexture>();
    combined->sourcePath.set(color.sourcePath.get());
    combined->setStatus(combined->adoptRgba(std::move(texels), width, height) ? Brisel::Texture::Loaded
                                                                               : Brisel::Texture::Failed);
    return combined->status.get() == Brisel::Texture::Loaded ? combined : &color;
}

} // namespace tav::brisel
