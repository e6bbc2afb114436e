/*
 * Loads DDS, TIFF and stb_image pictures into memory and keeps track of how the texels behind data
 * must be freed. A load begun by setSourcePath runs the virtual loadTexture, which picks a decoder
 * by file suffix; the decoder passes its bytes to adoptData and sets the properties that describe
 * them. A change of data runs a handler connected in the constructor, which frees the old texels
 * by imageDataOrigin and updates dataSize before the new pointer is stored. Order therefore
 * matters: old texels go before ddsImage or pixelBytes is refilled, and the new origin is recorded
 * only after data is set.
 */
#include "texture.h"

#include "dds_image.h"
#include "texture_format.h"

#include <VelUtils/file.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <stb_image.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

namespace Brisel {

namespace {

// Decoded RGBA images larger than this are refused before anything is allocated for them.
constexpr uint64_t maxDecodedImageSize = uint64_t(4) << 30;

// The suffix must be given in lower case, since only the path's characters are lowered. For
// "photo.TIF" and ".tif" the tail starts at offset 5 and matches.
bool endsWithIgnoringCase(const std::string &path, std::string_view suffix)
{
    if (path.size() < suffix.size())
        return false;
    const auto *tail = path.data() + path.size() - suffix.size();
    return std::equal(suffix.begin(), suffix.end(), tail, [](char lower, char c) {
        // std::tolower is undefined for negative values, which a plain char above 127 can be;
        // hence the cast.
        return std::tolower(static_cast<unsigned char>(c)) == lower;
    });
}

// What an 8-bit RGBA decode can be announced as: the format the user chose when its texels are 4
// bytes too (an sRGB choice for one), else R8G8B8A8 unorm.
VelGpu::Format rgbaFormat(VelGpu::Format chosen)
{
    const TexelBlock block = texelBlock(chosen);
    // Only the texel size is compared, not the channels, and no bytes are converted.
    // Block-compressed formats fail on their 4 x 4 extent, and an undefined format fails on its 0
    // bytes.
    if (block.bytes == 4 && block.width == 1 && block.height == 1)
        return chosen;
    return VelGpu::Format::R8G8B8A8_UNORM;
}

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

// Texels of stb_image handed out of a texture, freed as stb_image's are.
struct StbImageBytes {
    StbImageBytes() = default;
    // Copying is forbidden because two holders would free the same buffer.
    StbImageBytes(const StbImageBytes &) = delete;
    StbImageBytes &operator=(const StbImageBytes &) = delete;
    ~StbImageBytes() { stbi_image_free(bytes); }

    uint8_t *bytes = nullptr;
};

} // namespace

Texture::Texture(TextureType textureType)
    : type(textureType)
    , logger(VelUtils::Logger::logger("texture", spdlog::level::debug))
{
    // Must run while data still holds the old pointer, because releaseImageData frees through
    // data.get(). m_adoptedSize is nonzero only while adoptData is setting data, so a pointer set
    // from outside ends up with dataSize 0 and origin Unknown.
    data.valueAboutToChange.connect([this](uint8_t *const &, uint8_t *const &) {
        releaseImageData();
        dataSize.set(std::exchange(m_adoptedSize, 0));
    });

    // A load sets several properties in turn, so changed can fire while some of them still
    // describe the previous image.
    const auto announce = [this] { changed.emit(this); };
    sourcePath.valueChanged.connect(announce);
    data.valueChanged.connect(announce);
    width.valueChanged.connect(announce);
    height.valueChanged.connect(announce);
    depth.valueChanged.connect(announce);
    mipLevels.valueChanged.connect(announce);
    arrayLayers.valueChanged.connect(announce);
    format.valueChanged.connect(announce);
    addressModeU.valueChanged.connect(announce);
    addressModeV.valueChanged.connect(announce);
    addressModeW.valueChanged.connect(announce);
    usage.valueChanged.connect(announce);
    exportable.valueChanged.connect(announce);
}

Texture::~Texture()
{
    // The texels are freed before listeners hear of the destruction, so a slot on
    // aboutToBeDestroyed must not read through data.
    releaseImageData();
    aboutToBeDestroyed.emit(this);
}

void Texture::setSourcePath(const std::string &path)
{
    // The same path is not loaded again, even when its last load failed; setting another path
    // first forces a reload.
    if (path == sourcePath.get())
        return;
    sourcePath.set(path);
    setStatus(NothingLoaded);
    // The final status is recorded here. A direct call of loadTexture on a Texture2D leaves status
    // at Loading, whatever it returns.
    setStatus(loadTexture(path) ? Loaded : Failed);
}

void Texture::setStatus(int newStatus)
{
    status.set(newStatus);
}

void Texture::releaseImageData()
{
    // Bytes set from outside, and bytes already handed out by takeImageData, carry origin Unknown
    // and are left alone.
    if (imageDataOrigin == ImageDataOrigin::Unknown)
        return;
    // Freed by the origin alone, so that bytes of one kind are never released as another.
    if (data.get()) {
        switch (imageDataOrigin) {
        case ImageDataOrigin::StbImage:
            stbi_image_free(data.get());
            break;
        case ImageDataOrigin::DdsImage:
            ddsImage.reset();
            break;
        case ImageDataOrigin::PixelBytes:
            pixelBytes.clear(); // the capacity stays for the next TIFF image
            break;
        case ImageDataOrigin::Unknown:
            break;
        }
    }
    // With the origin forgotten, a second call does nothing, so the destructor can follow an
    // earlier release without freeing twice.
    imageDataOrigin = ImageDataOrigin::Unknown;
}

std::shared_ptr<void> Texture::takeImageData()
{
    if (imageDataOrigin == ImageDataOrigin::Unknown || !data.get())
        return {};
    // Each owner is made empty first and then takes the bytes: a failed allocation leaves them to
    // the texture, never to two owners.
    std::shared_ptr<void> owner;
    switch (imageDataOrigin) {
    case ImageDataOrigin::StbImage: {
        // A shared_ptr<void> keeps the deleter of the holder it was made from, so each case can
        // return a different type and still free its bytes correctly.
        auto bytes = std::make_shared<StbImageBytes>();
        bytes->bytes = data.get();
        owner = std::move(bytes);
        break;
    }
    case ImageDataOrigin::DdsImage: {
        auto image = std::make_shared<std::unique_ptr<Private::DdsImage>>();
        *image = std::move(ddsImage);
        owner = std::move(image);
        break;
    }
    case ImageDataOrigin::PixelBytes: {
        auto bytes = std::make_shared<VelUtils::ByteBuffer>();
        bytes->swap(pixelBytes);
        owner = std::move(bytes);
        break;
    }
    case ImageDataOrigin::Unknown:
        break;
    }
    // From here on the texture frees nothing for these bytes. data and dataSize keep their values
    // until data is next set.
    imageDataOrigin = ImageDataOrigin::Unknown;
    return owner;
}

// Passes the size to the data handler through m_adoptedSize, so that dataSize is right before the
// pointer changes. The bytes must already sit in their final owner, and that owner must not still
// be recorded as the old origin, or the handler would free the new texels.
void Texture::adoptData(uint8_t *bytes, uint64_t size, ImageDataOrigin origin)
{
    m_adoptedSize = size;
    try {
        data.set(bytes);
    } catch (...) {
        // A size left behind would be taken for the length of the next pointer set from outside.
        m_adoptedSize = 0;
        throw;
    }
    m_adoptedSize = 0;
    // Set last: the handler needs the old origin to free the old texels and then resets it to
    // Unknown.
    imageDataOrigin = origin;
}

void Texture::clearData()
{
    // The handler does the rest: it frees the old bytes by their origin and sets dataSize to 0.
    data.set(nullptr);
}

bool Texture::loadDdsTexture(const std::string &path)
{
    VelUtils::File file(path);
    if (!file.open(std::ios::in | std::ios::binary)) {
        VEL_LOG_WARN(logger, "Failed to open texture file {}", path);
        // A failed load drops the previous texels too, but the extents, format, levels and layers
        // keep their old values.
        clearData();
        return false;
    }
    return loadDdsTexture(file.readAll(), path);
}

// The bytes are parsed before anything of the texture changes. On success ddsImage owns the texels
// and data points into it, so it must live as long as data is used. Layers and faces are
// multiplied: 2 cube layers of 6 faces give arrayLayers 12.
bool Texture::loadDdsTexture(VelUtils::ByteBuffer bytes, const std::string &path)
{
    std::unique_ptr<Private::DdsImage> image = Private::DdsImage::read(std::move(bytes));
    if (!image) {
        VEL_LOG_WARN(logger, "Failed to load gli texture {}", path);
        clearData();
        return false;
    }

    // The previous texels go first: they may live in the image being replaced.
    clearData();
    ddsImage = std::move(image);
    format.set(ddsImage->format);
    adoptData(ddsImage->texels(), ddsImage->texelSize(), ImageDataOrigin::DdsImage);
    // A cube map's faces are layers of the GPU image.
    arrayLayers.set(ddsImage->layers * ddsImage->faces);
    mipLevels.set(ddsImage->levels);
    width.set(ddsImage->width);
    height.set(ddsImage->height);
    depth.set(ddsImage->depth);
    return true;
}

bool Texture::hasTiffSuffix(const std::string &path)
{
    return endsWithIgnoringCase(path, ".tiff") || endsWithIgnoringCase(path, ".tif");
}

Texture2D::Texture2D()
    : Texture(TextureType::TextureType2D)
{
}

bool Texture2D::loadTexture(const std::string &path)
{
    // The old texels go first, so a load that fails on opening its file leaves no stale picture
    // behind.
    clearData();
    setStatus(Loading);

    if (path.size() >= 4 && path.ends_with(".dds")) {
        VelUtils::File file(path);
        if (!file.open(std::ios::in | std::ios::binary)) {
            VEL_LOG_WARN(logger, "Failed to open texture file {}", path);
            VEL_LOG_WARN(logger, "Failed to load dds texture {}", path);
            return false;
        }
        return loadDds2DTexture(file.readAll(), path);
    }

    if (hasTiffSuffix(path)) {
        if (!loadTiffTexture(path)) {
            VEL_LOG_WARN(logger, "Failed to load TIFF texture {}", path);
            return false;
        }
        return data.get() != nullptr;
    }

    VelUtils::File file(path);
    if (!file.open(std::ios::in | std::ios::binary)) {
        VEL_LOG_WARN(logger, "Failed to open texture file {}", path);
        return false;
    }
    // A damaged or cut-short file would otherwise leave an empty texture without a word.
    if (!decodeImage(file.readAll())) {
        VEL_LOG_WARN(logger, "Failed to decode image file {}", path);
        return false;
    }
    return true;
}

bool Texture2D::adoptRgba(VelUtils::ByteBuffer texels, uint32_t imageWidth, uint32_t imageHeight)
{
    // The length must match exactly: a 2 x 2 image needs 16 bytes. A refusal comes before
    // clearData, so the current texels survive it.
    if (texels.empty() || uint64_t(imageWidth) * imageHeight * 4 != texels.size())
        return false;
    // Must come before pixelBytes is replaced. If the old texels were pixelBytes too, releasing
    // them later would empty the buffer just moved in.
    clearData();
    pixelBytes = std::move(texels);
    adoptData(pixelBytes.data(), pixelBytes.size(), ImageDataOrigin::PixelBytes);
    width.set(imageWidth);
    height.set(imageHeight);
    depth.set(1);
    mipLevels.set(1);
    arrayLayers.set(1);
    format.set(rgbaFormat(format.get()));
    return true;
}

// loadDdsTexture has already described the image when its kind is checked, so after a refusal data
// is null while the extents and format are those of the refused image.
bool Texture2D::loadDds2DTexture(VelUtils::ByteBuffer bytes, const std::string &path)
{
    setStatus(Loading);
    if (!loadDdsTexture(std::move(bytes), path)) {
        VEL_LOG_WARN(logger, "Failed to load dds texture {}", path);
        return false;
    }
    if (!ddsImage->isTwoDimensional()) {
        VEL_LOG_WARN(logger, "Wrong Texture Target from GLI Texture for Texture2D");
        // Released so that the refused texels are never uploaded as a two-dimensional image.
        clearData();
        return false;
    }
    return data.get() != nullptr;
}

bool Texture2D::loadTiffTexture(const std::string &path)
{
    // Releases any earlier use of pixelBytes before it is resized: the resize could move the
    // buffer under data, and a later release would clear the new texels.
    clearData();

    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) {
        VEL_LOG_WARN(logger, "Failed to open TIFF file {}", path);
        return false;
    }

    // TIFFGetField leaves its output untouched when a tag is absent, so a missing extent stays 0
    // and is refused by the size check below.
    uint32_t imageWidth = 0;
    uint32_t imageLength = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t bitsPerSample = 0;
    uint16_t photometric = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &imageWidth);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &imageLength);
    TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric != PHOTOMETRIC_RGB)
        VEL_LOG_WARN(logger, "Unsupported photometric interpretation in TIFF file {}, visual rendering might be incorrect",
                     path);

    // Set before decoding, so a failure further down leaves the file's extents together with a
    // null data.
    width.set(imageWidth);
    height.set(imageLength);
    depth.set(1);

    // 64-bit arithmetic cannot overflow for two 32-bit extents times 4.
    const uint64_t size = uint64_t(imageWidth) * imageLength * 4;
    // The limit itself is allowed: 32768 x 32768 texels take exactly 4 GiB and pass, while 40000 x
    // 40000 need 6.4 billion bytes and are refused.
    bool allocated = size != 0 && size <= maxDecodedImageSize;
    if (allocated) {
        try {
            pixelBytes.resize(size);
        } catch (const std::bad_alloc &) {
            // Running out of memory counts as a failed load rather than an exception for the
            // caller.
            allocated = false;
        }
    }
    if (!allocated) {
        VEL_LOG_WARN(logger, "Failed to allocate memory for TIFF image");
        return false;
    }

    auto *raster = reinterpret_cast<uint32_t *>(pixelBytes.data());
    // The raster needs one uint32_t per texel, which is what size provides. Top-left orientation
    // puts the first row at the top, and the final 0 lets libtiff continue past read errors where
    // it can.
    if (!TIFFReadRGBAImageOriented(tiff.get(), imageWidth, imageLength, raster, ORIENTATION_TOPLEFT, 0)) {
        VEL_LOG_WARN(logger, "Failed to read TIFF image data");
        pixelBytes.clear();
        return false;
    }
    // libtiff packs each texel as A << 24 | B << 16 | G << 8 | R: on a little-endian machine its
    // bytes already are R, G, B, A.
    if constexpr (std::endian::native == std::endian::big) {
        // A big-endian machine stores the packed word as A, B, G, R; reversing its four bytes
        // gives R, G, B, A.
        for (uint64_t i = 0; i < size / 4; ++i)
            raster[i] = __builtin_bswap32(raster[i]);
    }

    adoptData(pixelBytes.data(), size, ImageDataOrigin::PixelBytes);
    mipLevels.set(1);
    arrayLayers.set(1);
    format.set(rgbaFormat(format.get()));
    return true;
}

// Does not clear first: adoptData frees the previous texels, on failure as well, when it stores a
// null pointer. After a failed decode the extents are 0, unlike after a failed TIFF load.
bool Texture2D::decodeImage(std::span<const uint8_t> bytes)
{
    setStatus(Loading);

    int imageWidth = 0;
    int imageHeight = 0;
    int channels = 0;
    stbi_uc *pixels = nullptr;
    // stb_image reads at most INT_MAX bytes; its size check comes before any decoding.
    if (bytes.size() <= size_t(INT_MAX)) {
        const int length = static_cast<int>(bytes.size());
        // Reading the header alone gives the extents, so an oversized image is refused before its
        // pixels are allocated. The last argument of the load, 4, forces RGBA output; channels
        // only reports what the file holds.
        if (stbi_info_from_memory(bytes.data(), length, &imageWidth, &imageHeight, &channels)
            && uint64_t(imageWidth) * uint64_t(imageHeight) * 4 <= maxDecodedImageSize)
            pixels = stbi_load_from_memory(bytes.data(), length, &imageWidth, &imageHeight, &channels, 4);
    }
    if (!pixels) {
        // The header may have filled the extents although decoding failed; zeros keep them in line
        // with the null data.
        imageWidth = 0;
        imageHeight = 0;
    }

    // With null pixels the origin still becomes StbImage. That is harmless because
    // releaseImageData frees only when data is not null.
    adoptData(pixels, pixels ? uint64_t(imageWidth) * uint64_t(imageHeight) * 4 : 0, ImageDataOrigin::StbImage);
    width.set(uint32_t(imageWidth));
    height.set(uint32_t(imageHeight));
    depth.set(1);
    mipLevels.set(1);
    arrayLayers.set(1);
    format.set(rgbaFormat(format.get()));
    return data.get() != nullptr;
}

} // namespace Brisel
