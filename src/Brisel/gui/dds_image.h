#pragma once

#include <VelGpu/format.h>
#include <VelUtils/byte_buffer.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Brisel::Private {

// A DDS file read into memory: its description and its texels, which stay in the file bytes it
// keeps. The texels of every layer, face and level follow one another in that order, exactly as the
// file stores them.
class DdsImage
{
public:
    // Null when the bytes are not a DDS image this reader takes: malformed or truncated headers,
    // sizes that do not add up within the bytes, zero or absurd extents and counts, and pixel
    // formats without an exact Vulkan format.
    static std::unique_ptr<DdsImage> read(VelUtils::ByteBuffer bytes);

    // Neither a cube map, nor a volume, nor one-dimensional, nor an array.
    bool isTwoDimensional() const;

    uint8_t *texels() { return m_bytes.data() + m_texelOffset; }
    uint64_t texelSize() const { return m_texelSize; }

    VelGpu::Format format = VelGpu::Format::UNDEFINED;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t layers = 0;
    uint32_t faces = 0; // 6 for a cube map, else 1
    uint32_t levels = 0;
    bool oneDimensional = false;
    bool volume = false;

private:
    VelUtils::ByteBuffer m_bytes;
    uint64_t m_texelOffset = 0;
    uint64_t m_texelSize = 0;
};

} // namespace Brisel::Private
