/*
 * Narrows the layer's stage and access masks to the 32-bit masks of the classic Vulkan barrier
 * calls, warning when a mask goes beyond them.
 */
#include <VelGpu/vulkan/vulkan_enums.h>

#include <VelGpu/vulkan/vulkan_logging.h>

namespace VelGpu {

VkPipelineStageFlags pipelineStageFlagsToVkPipelineStageFlagBits(PipelineStageFlags flags)
{
    // Bit 31 already triggers the warning although it survives the cut: 0x80000000 warns and
    // passes unchanged, while 0x100000001 warns and becomes 0x1.
    if (flags > 0x7FFFFFFF)
        VELGPU_LOG_WARNING("The requested PipelineStageFlags are not supported without the VK_KHR_Synchronization2 extension.");
    return static_cast<VkPipelineStageFlags>(flags & 0xFFFFFFFFu);
}

VkAccessFlags accessFlagsToVkAccessFlagBits(AccessFlags flags)
{
    if (flags > 0x7FFFFFFF)
        VELGPU_LOG_WARNING("The requested AccessFlags are not supported without the VK_KHR_Synchronization2 extension.");
    return static_cast<VkAccessFlags>(flags & 0xFFFFFFFFu);
}

} // namespace VelGpu
