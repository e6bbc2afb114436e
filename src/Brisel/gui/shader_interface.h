#pragma once

#include <VelGpu/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Brisel {

// Layout of a uniform or storage block, or of one of its members, as the shader declares it.
struct BlockLayout {
    std::string name;     // variable or member name
    std::string typeName; // name of its type, e.g. the block type "BriselCamera"
    uint32_t offset = 0;  // bytes within the enclosing block; 0 for the block itself
    uint32_t size = 0;    // bytes, without trailing padding
    std::vector<BlockLayout> members;

    friend bool operator==(const BlockLayout &, const BlockLayout &) = default;
};

// One descriptor binding. The first five fields are, in order, those of a bind-group layout
// binding, so they can be copied to one field by field.
struct ResourceBinding {
    uint32_t binding = 0;
    uint32_t count = 1;  // product of the array dimensions; 1 for a non-array
    uint32_t type = 0;   // Vulkan descriptor type numbering
    uint32_t stages = 0; // shader stage bits of every stage declaring the binding
    uint32_t flags = 0;  // binding flags; reflection leaves them 0
    BlockLayout block;   // empty for resources that are not blocks

    friend bool operator==(const ResourceBinding &, const ResourceBinding &) = default;
};

struct ResourceSet {
    uint32_t set = 0;
    std::vector<ResourceBinding> bindings;

    friend bool operator==(const ResourceSet &, const ResourceSet &) = default;
};

// A vertex-stage input; built-ins are never among them.
struct ShaderAttribute {
    uint32_t location = 0;
    VelGpu::Format format = VelGpu::Format::UNDEFINED;
    std::string name;
    std::string semantic; // empty when the module carries none

    friend bool operator==(const ShaderAttribute &, const ShaderAttribute &) = default;
};

} // namespace Brisel
