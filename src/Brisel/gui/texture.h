#pragma once

#include <VelBindings/property.h>
#include <VelFoundation/object.h>
#include <VelGpu/format.h>
#include <VelGpu/memory_handle.h>
#include <VelGpu/texture_options.h>
#include <VelUtils/byte_buffer.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel {

namespace Private {
class DdsImage;
}

// Scene-side description of one sampled GPU image: kind, size, format, levels and layers, sampling,
// and the texel bytes in memory. It owns no GPU object; the renderer creates one from these
// properties, uploads data and follows changed. The texture keeps the texels of its own loads alive
// and frees them by the way they were obtained.
class Texture : public VelFoundation::Object
{
public:
    enum class TextureType : uint32_t {
        TextureType1D = 0,
        TextureType2D = 1,
        TextureType3D = 2,
        TextureTypeCube = 3,
    };

    // Values 0 to 4 are the sampler's address modes; any other value samples as Repeat.
    enum class AddressMode : uint32_t {
        Repeat = 0,
        MirroredRepeat = 1,
        ClampToEdge = 2,
        ClampToBorder = 3,
        MirrorClampToEdge = 4,
    };

    enum Filter : uint32_t {
        Linear = 0,
        Nearest = 1,
    };

    // Who owns the bytes data points to, and so how they are freed.
    enum class ImageDataOrigin : int {
        Unknown = 0, // set by the user, who keeps them alive
        StbImage = 1, // a buffer of stb_image, released with free
        DdsImage = 2, // the file bytes held in ddsImage
        PixelBytes = 3, // pixelBytes
    };

    enum Status : int {
        NothingLoaded = 0,
        Loading = 1,
        Loaded = 2,
        Failed = 3,
    };

    ~Texture() override;

    // Loads the file at path synchronously and sets the properties to describe what it produced.
    virtual bool loadTexture(const std::string &path) = 0;

    // Loads the file once per new path and records the outcome in status.
    void setSourcePath(const std::string &path);
    void setStatus(int newStatus);
    // Frees the bytes data points to according to imageDataOrigin; data itself stays as it is.
    void releaseImageData();
    // Hands the bytes the texture owns (imageDataOrigin) to the caller, who frees them by letting
    // go of what is returned, on whichever thread: the free of a large picture's texels is long
    // enough to matter on the thread that owns the texture. The texture no longer frees them, but
    // data still points at them: the texture must go, or take other bytes, before they are freed.
    // Null when it owns none.
    std::shared_ptr<void> takeImageData();
    // Reads a DDS file into ddsImage and describes it, whatever its kind (cube, volume, array).
    bool loadDdsTexture(const std::string &path);
    // The same for a DDS file's bytes the caller read; path only names the file in messages.
    bool loadDdsTexture(VelUtils::ByteBuffer bytes, const std::string &path);

    // Whether path ends with ".tiff" or ".tif", ignoring case.
    static bool hasTiffSuffix(const std::string &path);

    VelBindings::Property<TextureType> type;
    VelBindings::Property<std::string> sourcePath;
    VelBindings::Property<int> status{ NothingLoaded };
    // Every mip level of every array layer in one block: layer by layer, for a cube each face in
    // turn, each with its levels from the largest.
    VelBindings::Property<uint8_t *> data{ nullptr };
    // Bytes readable at data when a loader of the texture produced them; 0 when data was set from
    // outside, whose owner answers for its length. Always current when data's change is announced.
    VelBindings::Property<uint64_t> dataSize{ 0 };
    VelBindings::Property<uint32_t> width{ 0 };
    VelBindings::Property<uint32_t> height{ 0 };
    VelBindings::Property<uint32_t> depth{ 0 };
    VelBindings::Property<uint32_t> mipLevels{ 1 };
    VelBindings::Property<uint32_t> arrayLayers{ 1 };
    VelBindings::Property<VelGpu::Format> format{ VelGpu::Format::UNDEFINED };
    VelBindings::Property<AddressMode> addressModeU{ AddressMode::Repeat };
    VelBindings::Property<AddressMode> addressModeV{ AddressMode::Repeat };
    VelBindings::Property<AddressMode> addressModeW{ AddressMode::Repeat };
    // The filters alone announce nothing: they reach the GPU with the next change of another property.
    VelBindings::Property<Filter> mipmapFilter{ Linear };
    VelBindings::Property<Filter> minFilter{ Linear };
    VelBindings::Property<Filter> magFilter{ Linear };
    VelBindings::Property<VelGpu::TextureUsageFlags> usage{ VelGpu::TextureUsageFlagBits::TransferDstBit
                                                            | VelGpu::TextureUsageFlagBits::SampledBit };
    VelBindings::Property<bool> exportable{ false };
    // Written by the renderer once it created exportable GPU memory; announces nothing.
    VelBindings::Property<VelGpu::MemoryHandle> externalMemoryHandle;

    VelBindings::Signal<Texture *> changed;
    VelBindings::Signal<Texture *> aboutToBeDestroyed;

    std::shared_ptr<spdlog::logger> logger;

    std::unique_ptr<Private::DdsImage> ddsImage;
    ImageDataOrigin imageDataOrigin = ImageDataOrigin::Unknown;
    VelUtils::ByteBuffer pixelBytes;

protected:
    explicit Texture(TextureType textureType);

    // Points data at bytes a loader produced, with their length and owner; the previous texels are
    // freed first.
    void adoptData(uint8_t *bytes, uint64_t size, ImageDataOrigin origin);
    // Sets data to null, freeing what it held (a bound data throws).
    void clearData();

private:
    uint64_t m_adoptedSize = 0;
};

// A two-dimensional texture loaded from a DDS, TIFF, PNG or JPEG file: DDS by its own reader, TIFF
// through libtiff, everything else through stb_image as 8-bit RGBA.
class Texture2D : public Texture
{
public:
    Texture2D();

    bool loadTexture(const std::string &path) override;
    // Takes 8-bit RGBA texels the caller decoded, rows packed from the top, into pixelBytes and
    // describes them; false, taking nothing, when they are not width x height texels.
    bool adoptRgba(VelUtils::ByteBuffer texels, uint32_t width, uint32_t height);
    // A DDS file's bytes the caller read, refused unless they hold one two-dimensional image.
    bool loadDds2DTexture(VelUtils::ByteBuffer bytes, const std::string &path);
    bool loadTiffTexture(const std::string &path);
    bool decodeImage(std::span<const uint8_t> bytes);
};

} // namespace Brisel
