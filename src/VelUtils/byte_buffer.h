#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace VelUtils {

// std::allocator, except that elements made without a value are left uninitialised instead of
// being zeroed: a buffer that is about to be overwritten need not be written twice.
template<typename T>
class UninitialisedAllocator : public std::allocator<T>
{
public:
    template<typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };

    UninitialisedAllocator() noexcept = default;
    template<typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept // NOLINT: allocators convert implicitly
    {
    }

    template<typename U>
    void construct(U *pointer) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(pointer)) U;
    }
    template<typename U, typename... Args>
    void construct(U *pointer, Args &&...args)
    {
        ::new (static_cast<void *>(pointer)) U(std::forward<Args>(args)...);
    }
};

// Bytes read from a file. Growing it (resize, or a size given when it is made) leaves the new bytes
// uninitialised: they are to be filled before they are read.
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

} // namespace VelUtils
