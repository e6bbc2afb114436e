#pragma once

// What a SPIR-V module says about itself beyond what reflection reports: its version, capabilities,
// entry points, execution modes and array strides, read straight from the instruction stream.

#include <Brisel/gui/builtin_resources.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace OkrelTest {

struct SpirvEntryPoint {
    uint32_t executionModel = 0; // 0 vertex, 3 geometry, 4 fragment, 5 compute
    uint32_t id = 0;
    std::string name;
};

struct SpirvModuleFacts {
    uint32_t magic = 0;
    uint32_t version = 0; // 0x00010000 for 1.0
    std::vector<uint32_t> capabilities; // 1 Shader, 2 Geometry, 49 StorageImageExtendedFormats, 50 ImageQuery
    std::vector<SpirvEntryPoint> entryPoints;
    std::map<uint32_t, std::vector<uint32_t>> executionModes; // mode (7 origin upper left, 17 local size) -> literals
    std::map<uint32_t, uint32_t> arrayStrides; // type id -> stride

    bool hasCapability(uint32_t capability) const
    {
        for (uint32_t c : capabilities)
            if (c == capability)
                return true;
        return false;
    }
};

inline SpirvModuleFacts readSpirvModuleFacts(std::span<const uint32_t> words)
{
    constexpr uint32_t OpEntryPoint = 15, OpExecutionMode = 16, OpCapability = 17, OpDecorate = 71;
    constexpr uint32_t DecorationArrayStride = 6;
    SpirvModuleFacts facts;
    if (words.size() < 5)
        return facts;
    facts.magic = words[0];
    facts.version = words[1];
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        const uint32_t opcode = words[at] & 0xFFFFu;
        if (count == 0 || at + count > words.size())
            break;
        const std::span<const uint32_t> operands = words.subspan(at + 1, count - 1);
        if (opcode == OpCapability) {
            facts.capabilities.push_back(operands[0]);
        } else if (opcode == OpEntryPoint) {
            SpirvEntryPoint entry{ operands[0], operands[1], {} };
            const auto *chars = reinterpret_cast<const char *>(operands.data() + 2);
            const size_t maxLength = (operands.size() - 2) * 4;
            for (size_t i = 0; i < maxLength && chars[i]; ++i)
                entry.name.push_back(chars[i]);
            facts.entryPoints.push_back(entry);
        } else if (opcode == OpExecutionMode) {
            facts.executionModes[operands[1]] = std::vector<uint32_t>(operands.begin() + 2, operands.end());
        } else if (opcode == OpDecorate && operands[1] == DecorationArrayStride) {
            facts.arrayStrides[operands[0]] = operands[2];
        }
        at += count;
    }
    return facts;
}

// The words of one of the framework's built-in modules.
inline std::vector<uint32_t> moduleWords(const std::string &path)
{
    return Brisel::spirvWords(Brisel::shaderResources().open(path));
}

// Reflection's stage flags and descriptor types, with Vulkan's values.
namespace ReflectedCodes {
inline constexpr uint32_t Vertex = 0x1, Geometry = 0x8, Fragment = 0x10, Compute = 0x20;
inline constexpr uint32_t CombinedImageSampler = 1, StorageImage = 3, UniformBuffer = 6, StorageBuffer = 7,
                          DynamicUniformBuffer = 8;
} // namespace ReflectedCodes

} // namespace OkrelTest
