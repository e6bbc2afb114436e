#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that allocations of other threads (a test runner's, a driver's) never count.
thread_local long threadAllocationCount = 0;

void *allocate(std::size_t size) noexcept
{
    ++threadAllocationCount;
    return std::malloc(size == 0 ? 1 : size);
}

void *allocateOrThrow(std::size_t size)
{
    if (void *memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

long OkrelTest::allocationCount()
{
    return threadAllocationCount;
}

// Every plain and nothrow form is replaced, not only the one our code calls: memory that one form
// allocates (a driver's nothrow new, say) may be released by another, and the two must agree.
// The aligned forms are left to the runtime, which pairs them among themselves.
void *operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void *operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}

// The replaced operator new returns malloc'ed memory, so freeing it is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop
