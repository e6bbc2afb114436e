#pragma once

// Writes small DDS files for tests and benchmarks: legacy or DX10 header, any extent, level, layer
// and face count, texels filled with a known byte pattern.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace OkrelTest {

constexpr uint32_t ddsFourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16
            | uint32_t(uint8_t(code[3])) << 24;
}

struct DdsDescription {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 1; // written when volume
    uint32_t levels = 1; // written with the mip-map-count flag when not 1
    bool cube = false;
    bool volume = false;

    // Legacy pixel format: a FourCC when fourCC is not 0, else RGB masks.
    uint32_t fourCC = 0;
    uint32_t pixelFlags = 0x41; // RGB with alpha
    uint32_t bitCount = 32;
    uint32_t masks[4] = { 0xFF, 0xFF00, 0xFF0000, 0xFF000000 };

    // The DX10 extension instead, when dx10 is set.
    bool dx10 = false;
    uint32_t dxgiFormat = 28; // R8G8B8A8 unorm
    uint32_t dimension = 3; // 2 one-, 3 two-, 4 three-dimensional
    uint32_t arraySize = 1;

    // The texel layout of the format, for the data size: bytes per block of blockSize x blockSize.
    uint32_t blockBytes = 4;
    uint32_t blockSize = 1;

    // Bytes added to (or, negative, cut from) the texels the header announces.
    int64_t extraBytes = 0;
};

inline uint64_t ddsTexelSize(const DdsDescription &d)
{
    uint64_t surface = 0;
    for (uint32_t level = 0; level < d.levels; ++level) {
        const uint64_t w = std::max(d.width >> level, 1u);
        const uint64_t h = std::max(d.height >> level, 1u);
        const uint64_t z = d.volume ? std::max(d.depth >> level, 1u) : 1;
        surface += (w + d.blockSize - 1) / d.blockSize * ((h + d.blockSize - 1) / d.blockSize) * z * d.blockBytes;
    }
    const uint64_t faces = d.cube ? 6 : 1;
    return surface * faces * (d.dx10 ? d.arraySize : 1);
}

// The byte at index i of the texels.
inline uint8_t ddsTexelByte(uint64_t i)
{
    return uint8_t(i * 31 + 7);
}

inline std::vector<uint8_t> ddsBytes(const DdsDescription &d)
{
    std::vector<uint8_t> bytes(128 + (d.dx10 ? 20 : 0));
    const auto put = [&bytes](size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); };
    put(0, ddsFourCC("DDS "));
    put(4, 124);
    put(8, 0x1007 | (d.levels != 1 ? 0x20000u : 0u) | (d.volume ? 0x800000u : 0u));
    put(12, d.height);
    put(16, d.width);
    put(24, d.volume ? d.depth : 0);
    put(28, d.levels);
    put(76, 32);
    if (d.dx10) {
        put(80, 0x4);
        put(84, ddsFourCC("DX10"));
    } else if (d.fourCC != 0) {
        put(80, 0x4);
        put(84, d.fourCC);
    } else {
        put(80, d.pixelFlags);
        put(88, d.bitCount);
        for (int i = 0; i < 4; ++i)
            put(92 + 4 * i, d.masks[i]);
    }
    put(108, 0x1000 | (d.levels != 1 ? 0x400008u : 0u));
    if (!d.dx10)
        put(112, (d.cube ? 0xFE00u : 0u) | (d.volume ? 0x200000u : 0u));
    if (d.dx10) {
        put(128, d.dxgiFormat);
        put(132, d.dimension);
        put(136, d.cube ? 0x4 : 0);
        put(140, d.arraySize);
    }
    const int64_t texels = std::max<int64_t>(int64_t(ddsTexelSize(d)) + d.extraBytes, 0);
    // Appended one by one: GCC 12 at -O3 takes a resize here for a fill of unbounded size and warns.
    bytes.reserve(bytes.size() + size_t(texels));
    for (int64_t i = 0; i < texels; ++i)
        bytes.push_back(ddsTexelByte(uint64_t(i)));
    return bytes;
}

inline void writeDds(const std::string &path, const DdsDescription &d)
{
    const std::vector<uint8_t> bytes = ddsBytes(d);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace OkrelTest
