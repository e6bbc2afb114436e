#pragma once

#include <cstdint>
#include <variant>

namespace VelGpu {

// A Win32 HANDLE, kept opaque so that no platform header is needed.
using Win32Handle = void *;

// Exported memory of a buffer or texture, for use by another API. Only the Win32 alternative is
// filled on the platform the program targets; the receiver owns the handle.
struct MemoryHandle {
    std::variant<std::monostate, int32_t, Win32Handle> handle;
    uint64_t allocationSize = 0;
    uint64_t allocationOffset = 0;

    friend bool operator==(const MemoryHandle &, const MemoryHandle &) = default;
};

} // namespace VelGpu
