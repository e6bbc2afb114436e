#include <VelGpu/vulkan/vulkan_example.h>
#include <Library/library_internal.h>
#include <vector>
