#pragma once

// Entry-point types that only some platforms declare. Win32 handle exports exist only on Windows;
// elsewhere their slots stay null and are typed as plain function pointers.

#include <vulkan/vulkan.h>

#if defined(_WIN32)
#include <windows.h>
#include <vulkan/vulkan_win32.h>
#endif

namespace VelGpu::Private {

#if defined(_WIN32)
using PfnGetMemoryWin32Handle = PFN_vkGetMemoryWin32HandleKHR;
using PfnGetSemaphoreWin32Handle = PFN_vkGetSemaphoreWin32HandleKHR;
using PfnGetFenceWin32Handle = PFN_vkGetFenceWin32HandleKHR;
#else
using PfnGetMemoryWin32Handle = PFN_vkVoidFunction;
using PfnGetSemaphoreWin32Handle = PFN_vkVoidFunction;
using PfnGetFenceWin32Handle = PFN_vkVoidFunction;
#endif

// Host image copy arrived after the oldest headers we build with; without it the entry points
// are never fetched and the feature is never reported.
#if defined(VK_EXT_host_image_copy)
#define VELGPU_HAS_HOST_IMAGE_COPY 1
using PfnTransitionImageLayout = PFN_vkTransitionImageLayoutEXT;
using PfnCopyImageToMemory = PFN_vkCopyImageToMemoryEXT;
using PfnCopyMemoryToImage = PFN_vkCopyMemoryToImageEXT;
using PfnCopyImageToImage = PFN_vkCopyImageToImageEXT;
#else
#define VELGPU_HAS_HOST_IMAGE_COPY 0
using PfnTransitionImageLayout = PFN_vkVoidFunction;
using PfnCopyImageToMemory = PFN_vkVoidFunction;
using PfnCopyMemoryToImage = PFN_vkVoidFunction;
using PfnCopyImageToImage = PFN_vkVoidFunction;
#endif

} // namespace VelGpu::Private
