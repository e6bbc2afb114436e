/*
 * Basic value types shared by the GPU wrappers: a typed bit set, enumerations and extents. The
 * device type, tiling, layout and present mode values equal Vulkan's own, apart from the added
 * Default and MaxEnum entries, so changing a number would break that match.
 */
#pragma once

#include <cstdint>
#include <type_traits>

namespace VelGpu {

// A 32-bit set over a flag-bits enum.
template<typename Bits>
class Flags
{
public:
    using Mask = std::underlying_type_t<Bits>;

    constexpr Flags() = default;
    // Implicit on purpose: a single bit can be given wherever a set is expected, and the operators
    // below accept one on their right.
    constexpr Flags(Bits bit)
        : m_mask(static_cast<Mask>(bit))
    {
    }
    // Takes the mask as it is, without checking for unknown bits. Being a named function, it keeps
    // a plain integer from silently becoming a set.
    static constexpr Flags fromMask(Mask mask)
    {
        Flags flags;
        flags.m_mask = mask;
        return flags;
    }

    constexpr Mask toInt() const { return m_mask; }
    // Needs all bits of the given value to be set, not just one. With mask 0x82, testing 0x80
    // gives 0x80 and is true, while 0x20 gives 0 and is false. A value of 0 always passes.
    constexpr bool testFlag(Bits bit) const { return (m_mask & static_cast<Mask>(bit)) == static_cast<Mask>(bit); }
    // Explicit, so a set works in a condition but does not slip into integer arithmetic.
    constexpr explicit operator bool() const { return m_mask != 0; }

    constexpr Flags operator|(Flags other) const { return fromMask(m_mask | other.m_mask); }
    constexpr Flags operator&(Flags other) const { return fromMask(m_mask & other.m_mask); }
    constexpr Flags operator^(Flags other) const { return fromMask(m_mask ^ other.m_mask); }
    constexpr Flags &operator|=(Flags other) { m_mask |= other.m_mask; return *this; }
    constexpr Flags &operator&=(Flags other) { m_mask &= other.m_mask; return *this; }
    friend constexpr bool operator==(Flags, Flags) = default;

private:
    Mask m_mask = 0;
};

// Where an allocation lives. The values are those of the memory allocator's usages.
enum class MemoryUsage : uint32_t {
    Unknown = 0,
    GpuOnly = 1,
    CpuOnly = 2,
    CpuToGpu = 3,
    GpuToCpu = 4,
    CpuCopy = 5,
    GpuLazilyAllocated = 6,
    Auto = 7,
    AutoPreferDevice = 8,
    AutoPreferHost = 9,
    MaxEnum = 0x7FFFFFFF,
};

enum class AdapterDeviceType : uint32_t {
    Other = 0,
    IntegratedGpu = 1,
    DiscreteGpu = 2,
    VirtualGpu = 3,
    Cpu = 4,
    // Not a type that Vulkan reports, so it must not be compared with a device's own type.
    Default = 0x7FFFFFFE, // selection only: a discrete GPU, else an integrated one
    MaxEnum = 0x7FFFFFFF,
};

enum class TextureTiling : uint32_t {
    Optimal = 0,
    Linear = 1,
    DrmFormatModifier = 1000158000,
    MaxEnum = 0x7FFFFFFF,
};

// Must name the layout the texture is really in when used as an old or source layout; the large
// values come from Vulkan extensions or later core versions.
enum class TextureLayout : uint32_t {
    Undefined = 0,
    General = 1,
    ColorAttachmentOptimal = 2,
    DepthStencilAttachmentOptimal = 3,
    DepthStencilReadOnlyOptimal = 4,
    ShaderReadOnlyOptimal = 5,
    TransferSrcOptimal = 6,
    TransferDstOptimal = 7,
    Preinitialized = 8,
    DepthReadOnlyStencilAttachmentOptimal = 1000117000,
    DepthAttachmentStencilReadOnlyOptimal = 1000117001,
    DepthAttachmentOptimal = 1000241000,
    DepthReadOnlyOptimal = 1000241001,
    StencilAttachmentOptimal = 1000241002,
    StencilReadOnlyOptimal = 1000241003,
    ReadOnlyOptimal = 1000314000,
    AttachmentOptimal = 1000314001,
    PresentSrc = 1000001002,
    SharedPresent = 1000111000,
    MaxEnum = 0x7FFFFFFF,
};

// Fifo is the mode that Vulkan requires surfaces to support, which makes it the fallback when
// another is not offered.
enum class PresentMode : uint32_t {
    Immediate = 0,
    Mailbox = 1,
    Fifo = 2,
    FifoRelaxed = 3,
    SharedDemandRefresh = 1000111000,
    SharedContinuousRefresh = 1000111001,
    MaxEnum = 0x7FFFFFFF,
};

struct Extent2D {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const Extent2D &, const Extent2D &) = default;
};

// A 2D size needs depth 1; the default 0 describes an empty volume.
struct Extent3D {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    friend bool operator==(const Extent3D &, const Extent3D &) = default;
};

} // namespace VelGpu
