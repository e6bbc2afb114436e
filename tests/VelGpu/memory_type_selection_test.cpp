/*
 * Checks how a memory type index is picked from a Vulkan memory property table, a mask of accepted
 * types and a usage, using hand-built tables so that no GPU is needed. A helper turns lists of
 * property flags into tables; the two shared ones model a discrete and a unified device. The first
 * test runs rows of expected choices against them, and the other two build small tables of their
 * own for coherence and for protected and lazy memory.
 */
#include <VelGpu/vulkan/vulkan_memory_allocator.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

namespace {

using VelGpu::MemoryUsage;
using VelGpu::Private::findMemoryTypeIndex;

constexpr VkMemoryPropertyFlags Device = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags Visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags Coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags Cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr VkMemoryPropertyFlags Lazy = VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT;
constexpr VkMemoryPropertyFlags Protected = VK_MEMORY_PROPERTY_PROTECTED_BIT;

// A type's place in the list becomes its memory type index, and so its bit in the accepted mask.
// The length is not checked against Vulkan's limit of 32 types.
VkPhysicalDeviceMemoryProperties table(std::initializer_list<VkMemoryPropertyFlags> types)
{
    VkPhysicalDeviceMemoryProperties properties{};
    for (VkMemoryPropertyFlags flags : types)
        properties.memoryTypes[properties.memoryTypeCount++] = VkMemoryType{ flags, 0 };
    properties.memoryHeapCount = 1;
    return properties;
}

// A discrete GPU: device memory, host memory without and with caching, and a small BAR window.
const VkPhysicalDeviceMemoryProperties discrete =
        table({ Device, Visible | Coherent, Visible | Coherent | Cached, Device | Visible | Coherent });
// An integrated GPU or a CPU device: every type is device-local and host-visible.
const VkPhysicalDeviceMemoryProperties unified = table({ Device | Visible | Coherent, Device | Visible | Coherent | Cached });

struct Case {
    const char *name;
    const VkPhysicalDeviceMemoryProperties *properties;
    // Bit i accepts type i: 0x6 admits types 1 and 2 and leaves out type 0.
    uint32_t memoryTypeBits;
    MemoryUsage usage;
    // Empty when no accepted type meets what the usage requires, which is not the same as index 0.
    std::optional<uint32_t> expected;
};

TEST(MemoryTypeSelection, ChoosesByUsageAmongTheAcceptedTypes)
{
    // With 0xE and Auto, type 0 is masked out and type 3 is the one device-local type left, so it
    // wins although types 1 and 2 come first.
    const Case cases[] = {
        { "gpu only prefers device-local", &discrete, 0xF, MemoryUsage::GpuOnly, 0 },
        { "gpu only falls back to host memory", &discrete, 0x6, MemoryUsage::GpuOnly, 1 },
        { "cpu only requires host-visible coherent", &discrete, 0xF, MemoryUsage::CpuOnly, 1 },
        { "cpu only never takes device-only memory", &discrete, 0x1, MemoryUsage::CpuOnly, std::nullopt },
        { "cpu to gpu prefers the device-local window", &discrete, 0xF, MemoryUsage::CpuToGpu, 3 },
        { "cpu to gpu without the window takes host memory", &discrete, 0x7, MemoryUsage::CpuToGpu, 1 },
        { "gpu to cpu prefers cached", &discrete, 0xF, MemoryUsage::GpuToCpu, 2 },
        { "cpu copy takes device-local when nothing else is accepted", &discrete, 0x9, MemoryUsage::CpuCopy, 0 },
        { "cpu copy prefers host memory", &discrete, 0xF, MemoryUsage::CpuCopy, 1 },
        { "auto prefers device-local", &discrete, 0xE, MemoryUsage::Auto, 3 },
        { "auto preferring host avoids device-local", &discrete, 0xF, MemoryUsage::AutoPreferHost, 1 },
        { "lazily allocated needs lazy memory", &discrete, 0xF, MemoryUsage::GpuLazilyAllocated, std::nullopt },
        { "unknown takes the first accepted type", &discrete, 0xC, MemoryUsage::Unknown, 2 },
        { "unified memory serves gpu only", &unified, 0x3, MemoryUsage::GpuOnly, 0 },
        { "unified memory serves readback from cached", &unified, 0x3, MemoryUsage::GpuToCpu, 1 },
        { "no accepted type", &unified, 0x0, MemoryUsage::GpuOnly, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(findMemoryTypeIndex(*c.properties, c.memoryTypeBits, c.usage), c.expected) << c.name;
}

TEST(MemoryTypeSelection, HostVisibleUsagesRequireCoherentMemory)
{
    // Nothing flushes mapped ranges, so non-coherent host memory would lose writes.
    const VkPhysicalDeviceMemoryProperties properties = table({ Device, Visible | Cached, Visible | Coherent });
    // Type 1 comes first and is even cached, which readback prefers, but it lacks coherence, so
    // the answer is 2.
    for (MemoryUsage usage : { MemoryUsage::CpuOnly, MemoryUsage::CpuToGpu, MemoryUsage::GpuToCpu })
        EXPECT_EQ(findMemoryTypeIndex(properties, 0x7, usage), 2u) << static_cast<int>(usage);
    // 0x3 masks out type 2, and the search fails rather than settle for type 1.
    EXPECT_EQ(findMemoryTypeIndex(properties, 0x3, MemoryUsage::CpuOnly), std::nullopt);
}

TEST(MemoryTypeSelection, SkipsProtectedMemoryAndKeepsLazyMemoryForLazyUsage)
{
    const VkPhysicalDeviceMemoryProperties properties = table({ Device | Protected, Device | Lazy, Device });
    EXPECT_EQ(findMemoryTypeIndex(properties, 0x7, MemoryUsage::GpuOnly), 2u);
    // Without type 2 in the mask, lazy memory still serves as a fallback for ordinary GPU use,
    // while protected memory, alone in 0x1, is refused.
    EXPECT_EQ(findMemoryTypeIndex(properties, 0x3, MemoryUsage::GpuOnly), 1u);
    EXPECT_EQ(findMemoryTypeIndex(properties, 0x1, MemoryUsage::GpuOnly), std::nullopt);
    EXPECT_EQ(findMemoryTypeIndex(properties, 0x7, MemoryUsage::GpuLazilyAllocated), 1u);
}

} // namespace
