#include <VelGpu/vulkan/vulkan_example.h>
