/*
 * Translates between Vulkan's adapter structures and the library's own: limits and properties
 * travel only inwards and come back as new values, while features travel both ways.
 */
#pragma once

// Member-by-member copies between Vulkan's property and feature structures and ours.

#include <VelGpu/adapter_types.h>

#include <vulkan/vulkan.h>

namespace VelGpu::Private {

AdapterLimits toAdapterLimits(const VkPhysicalDeviceLimits &in);
AdapterSparseProperties toAdapterSparseProperties(const VkPhysicalDeviceSparseProperties &in);
AdapterDescriptorIndexingProperties
toAdapterDescriptorIndexingProperties(const VkPhysicalDeviceDescriptorIndexingProperties &in);
AdapterRayTracingProperties toAdapterRayTracingProperties(const VkPhysicalDeviceRayTracingPipelinePropertiesKHR &in);
AdapterMeshShaderProperties toAdapterMeshShaderProperties(const VkPhysicalDeviceMeshShaderPropertiesEXT &in);

// The readers fill an object passed in rather than returning one, because core and
// descriptor-indexing features both land in the same AdapterFeatures.
void readCoreFeatures(const VkPhysicalDeviceFeatures &in, AdapterFeatures &out);
void writeCoreFeatures(const AdapterFeatures &in, VkPhysicalDeviceFeatures &out);
void readDescriptorIndexingFeatures(const VkPhysicalDeviceDescriptorIndexingFeatures &in, AdapterFeatures &out);
void writeDescriptorIndexingFeatures(const AdapterFeatures &in, VkPhysicalDeviceDescriptorIndexingFeatures &out);

} // namespace VelGpu::Private
