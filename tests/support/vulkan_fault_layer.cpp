// A Vulkan layer for tests only: it makes the driver fail on purpose where lavapipe never does.
// Each fault is scripted by an environment variable that the layer reads at every call, so a test
// switches faults on and off while its instance and device live (see vulkan_fault_layer.h):
//   OKREL_FAULT_QUEUE_SUBMIT=<VkResult>      vkQueueSubmit returns it and submits nothing
//   OKREL_FAULT_WAIT_FOR_FENCES=<VkResult>   vkWaitForFences returns it without waiting
//   OKREL_FAULT_RESET_FENCES=<VkResult>      vkResetFences returns it and resets nothing
//   OKREL_FAULT_GET_FENCE_STATUS=<VkResult>  vkGetFenceStatus returns it without asking the driver:
//                                            VK_NOT_READY (1) shows work the driver has done as
//                                            still running, however fast it was
//   OKREL_FAULT_QUEUE_WAIT_IDLE=<VkResult>   vkQueueWaitIdle returns it without waiting
//   OKREL_FAULT_DEVICE_WAIT_IDLE=<VkResult>  vkDeviceWaitIdle returns it without waiting
//   OKREL_FAULT_CREATE_FENCE=<VkResult>      vkCreateFence returns it and makes nothing
//   OKREL_FAULT_CREATE_GRAPHICS_PIPELINES=<VkResult>  vkCreateGraphicsPipelines returns it and makes
//                                            no pipeline (every one it was asked for is null)
//   OKREL_FAULT_ACQUIRE_NEXT_IMAGE=<VkResult> vkAcquireNextImageKHR returns it and acquires nothing
//   OKREL_FAULT_QUEUE_PRESENT=<VkResult>     vkQueuePresentKHR presents, then reports it for the
//                                            whole call and every swapchain, as a driver does when
//                                            the surface changed under the presentation
//   OKREL_FAULT_API_VERSION=<major>.<minor>  physical devices report that Vulkan version
//   OKREL_FAULT_DEVICE_TYPE=<VkPhysicalDeviceType>  physical devices report that type
//   OKREL_FAULT_FRAMEBUFFER_COLOR_SAMPLE_COUNTS=<mask>  physical devices report that mask of
//                                            framebuffer colour sample counts
//   OKREL_FAULT_QUEUE_COUNT=<n>              queue family 0 offers at least n queues; the extra
//                                            ones are the driver's queues again, in turn
//   OKREL_FAULT_NO_BLIT_FORMAT=<VkFormat>    physical devices report that format as neither a blit
//                                            source nor a blit destination, in either tiling
// Nothing is rewritten while the variables are unset. Whether scripted or not, the layer counts the
// submissions and command buffers vkQueueSubmit passes on (okrelFaultLayerSubmissions).
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The number a variable holds, read anew at each call. Unset and empty both mean no fault, but 0
// is a value: OKREL_FAULT_WAIT_FOR_FENCES=0 makes the wait return VK_SUCCESS at once. Negative
// results are written with their sign, so -4 is VK_ERROR_DEVICE_LOST.
std::optional<long> scripted(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    // Decimal only, so masks have to be written in decimal too; text without a leading number
    // counts as 0.
    return std::strtol(value, nullptr, 10);
}

std::optional<uint32_t> scriptedApiVersion()
{
    const char *value = std::getenv("OKREL_FAULT_API_VERSION");
    if (!value || !*value)
        return std::nullopt;
    char *end = nullptr;
    const unsigned long major = std::strtoul(value, &end, 10);
    // strtoul leaves end at the first character that is no digit. "1.1" stops at the point and
    // reads minor 1; a plain "1" has no point and gets minor 0.
    const unsigned long minor = (end && *end == '.') ? std::strtoul(end + 1, nullptr, 10) : 0;
    return VK_MAKE_API_VERSION(0, major, minor, 0);
}

// The loader's dispatch table pointer, shared by an instance and its physical devices, and by a
// device and its queues.
void *dispatchKey(const void *object)
{
    // Holds for dispatchable handles only: instances, physical devices, devices, queues and
    // command buffers. A fence or swapchain has no such pointer, so the hooks look up their table
    // through the device or queue they are called with.
    return *static_cast<void *const *>(object);
}

struct InstanceFunctions {
    PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
    PFN_vkDestroyInstance destroyInstance = nullptr;
    PFN_vkGetPhysicalDeviceProperties getPhysicalDeviceProperties = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 getPhysicalDeviceProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties getPhysicalDeviceQueueFamilyProperties = nullptr;
    PFN_vkGetPhysicalDeviceQueueFamilyProperties2 getPhysicalDeviceQueueFamilyProperties2 = nullptr;
    PFN_vkGetPhysicalDeviceFormatProperties getPhysicalDeviceFormatProperties = nullptr;
    PFN_vkGetPhysicalDeviceFormatProperties2 getPhysicalDeviceFormatProperties2 = nullptr;
};

// The same for one device, filled by CreateDevice. A new hook for a device function needs a member
// here, its load in CreateDevice and an entry in deviceInterceptions.
struct DeviceFunctions {
    PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
    PFN_vkDestroyDevice destroyDevice = nullptr;
    PFN_vkQueueSubmit queueSubmit = nullptr;
    PFN_vkWaitForFences waitForFences = nullptr;
    PFN_vkResetFences resetFences = nullptr;
    PFN_vkGetFenceStatus getFenceStatus = nullptr;
    PFN_vkQueueWaitIdle queueWaitIdle = nullptr;
    PFN_vkDeviceWaitIdle deviceWaitIdle = nullptr;
    PFN_vkGetDeviceQueue getDeviceQueue = nullptr;
    PFN_vkCreateFence createFence = nullptr;
    PFN_vkCreateGraphicsPipelines createGraphicsPipelines = nullptr;
    PFN_vkAcquireNextImageKHR acquireNextImage = nullptr;
    PFN_vkQueuePresentKHR queuePresent = nullptr;
    // GetDeviceQueue divides by it, so it must not become 0.
    uint32_t family0QueueCount = 1; // what the driver really made in family 0
};

// Guards both maps, since applications may create, use and destroy instances and devices on
// several threads.
std::mutex tablesMutex;
std::unordered_map<void *, InstanceFunctions> instances;
std::unordered_map<void *, DeviceFunctions> devices;

// Returns a copy, so that the mutex is free again before the driver is called. A handle that
// CreateInstance never registered makes at() throw.
InstanceFunctions instanceFunctions(const void *object)
{
    std::lock_guard lock(tablesMutex);
    return instances.at(dispatchKey(object));
}

// Accepts a device or one of its queues, which share the key. The copy matters most here: a thread
// blocked in vkWaitForFences must not hold the mutex while another wants to submit.
DeviceFunctions deviceFunctions(const void *object)
{
    std::lock_guard lock(tablesMutex);
    return devices.at(dispatchKey(object));
}

// Finds the loader's link structure in a pNext chain, or null. The loader may chain several
// structures with the same sType that differ in their function member, so both have to match. The
// const is cast away because the caller has to advance the link in place.
template<typename Info>
Info *linkInfo(const void *next, VkStructureType type)
{
    for (auto *info = static_cast<const VkBaseInStructure *>(next); info; info = info->pNext) {
        auto *candidate = reinterpret_cast<Info *>(const_cast<VkBaseInStructure *>(info));
        // The order matters: function may be read only once sType has shown that the structure has
        // this layout.
        if (info->sType == type && candidate->function == VK_LAYER_LINK_INFO)
            return candidate;
    }
    return nullptr;
}

// Runs after the driver has filled the structure and replaces just the fields that are scripted,
// so every other property stays real.
void rewriteProperties(VkPhysicalDeviceProperties &properties)
{
    if (const std::optional<uint32_t> version = scriptedApiVersion())
        properties.apiVersion = *version;
    if (const std::optional<long> type = scripted("OKREL_FAULT_DEVICE_TYPE"))
        properties.deviceType = static_cast<VkPhysicalDeviceType>(*type);
    // A mask in decimal: 5 offers 1 and 4 samples.
    if (const std::optional<long> counts = scripted("OKREL_FAULT_FRAMEBUFFER_COLOR_SAMPLE_COUNTS"))
        properties.limits.framebufferColorSampleCounts = static_cast<VkSampleCountFlags>(*counts);
}

void rewriteFormatProperties(VkFormat format, VkFormatProperties &properties)
{
    const std::optional<long> refused = scripted("OKREL_FAULT_NO_BLIT_FORMAT");
    // The number is the VkFormat's value, so 37 refuses blits for VK_FORMAT_R8G8B8A8_UNORM and
    // leaves other formats alone.
    if (!refused || static_cast<VkFormat>(*refused) != format)
        return;
    constexpr VkFormatFeatureFlags blit = VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;
    // Just the two blit bits go; sampling, rendering and the buffer features stay as the driver
    // reported them.
    properties.linearTilingFeatures &= ~blit;
    properties.optimalTilingFeatures &= ~blit;
}

// Raises the count but never lowers it: with one real queue, a scripted 4 offers 4 and a scripted
// 0 still offers 1.
uint32_t offeredQueueCount(uint32_t realCount)
{
    const std::optional<long> wanted = scripted("OKREL_FAULT_QUEUE_COUNT");
    return wanted ? std::max(realCount, static_cast<uint32_t>(*wanted)) : realCount;
}

// Declared early because the interception tables hold the addresses of these two functions, while
// the functions themselves search the tables.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char *name);
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char *name);

// Passes the creation down the chain of layers, then records the next functions under the new
// instance's key. Nothing is recorded when the creation fails, so the table holds no entry without
// an instance.
VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo *createInfo,
                                              const VkAllocationCallbacks *allocator, VkInstance *instance)
{
    auto *link = linkInfo<VkLayerInstanceCreateInfo>(createInfo->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
    // Without the loader's link there is no next layer or driver to call.
    if (!link)
        return VK_ERROR_INITIALIZATION_FAILED;
    const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    // Must happen before the call below: the next layer reads its own link from this same
    // structure and would otherwise find ours.
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    // No instance exists yet, so the function is asked for with a null handle.
    auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
    const VkResult result = create(createInfo, allocator, instance);
    if (result != VK_SUCCESS)
        return result;

    InstanceFunctions functions;
    functions.getInstanceProcAddr = next;
    // Asks the next layer directly. Our own GetInstanceProcAddr would hand back the hooks, which
    // would then call themselves without end.
    auto load = [&](const char *functionName) { return next(*instance, functionName); };
    functions.destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(load("vkDestroyInstance"));
    functions.getPhysicalDeviceProperties =
            reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(load("vkGetPhysicalDeviceProperties"));
    functions.getPhysicalDeviceProperties2 =
            reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(load("vkGetPhysicalDeviceProperties2"));
    functions.getPhysicalDeviceQueueFamilyProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
            load("vkGetPhysicalDeviceQueueFamilyProperties"));
    functions.getPhysicalDeviceQueueFamilyProperties2 = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties2>(
            load("vkGetPhysicalDeviceQueueFamilyProperties2"));
    functions.getPhysicalDeviceFormatProperties =
            reinterpret_cast<PFN_vkGetPhysicalDeviceFormatProperties>(load("vkGetPhysicalDeviceFormatProperties"));
    functions.getPhysicalDeviceFormatProperties2 =
            reinterpret_cast<PFN_vkGetPhysicalDeviceFormatProperties2>(load("vkGetPhysicalDeviceFormatProperties2"));
    // Taken only now, so the mutex is not held while the driver creates the instance.
    std::lock_guard lock(tablesMutex);
    instances[dispatchKey(*instance)] = functions;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks *allocator)
{
    // Copied before the entry goes, because the call at the end still needs it.
    const InstanceFunctions functions = instanceFunctions(instance);
    {
        std::lock_guard lock(tablesMutex);
        // Before the real destruction, not after it: the key is read from the handle's memory,
        // which is gone afterwards, and a new instance might by then have registered under the
        // same key.
        instances.erase(dispatchKey(instance));
    }
    functions.destroyInstance(instance, allocator);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice physicalDevice,
                                                       VkPhysicalDeviceProperties *properties)
{
    // A physical device shares its instance's key, so the instance's table is found through it.
    instanceFunctions(physicalDevice).getPhysicalDeviceProperties(physicalDevice, properties);
    rewriteProperties(*properties);
}

// Also serves the KHR name of the function. Only the core structure is rewritten; whatever is
// chained behind it stays as the driver filled it.
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2(VkPhysicalDevice physicalDevice,
                                                        VkPhysicalDeviceProperties2 *properties)
{
    instanceFunctions(physicalDevice).getPhysicalDeviceProperties2(physicalDevice, properties);
    rewriteProperties(properties->properties);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice physicalDevice, uint32_t *count,
                                                                  VkQueueFamilyProperties *properties)
{
    instanceFunctions(physicalDevice).getPhysicalDeviceQueueFamilyProperties(physicalDevice, count, properties);
    // Callers usually ask twice: first with null properties to learn the number of families, which
    // is left alone, then for the properties. Only family 0 gets extra queues, matching the index
    // wrap in GetDeviceQueue.
    if (properties && *count > 0)
        properties[0].queueCount = offeredQueueCount(properties[0].queueCount);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties2(VkPhysicalDevice physicalDevice, uint32_t *count,
                                                                   VkQueueFamilyProperties2 *properties)
{
    instanceFunctions(physicalDevice).getPhysicalDeviceQueueFamilyProperties2(physicalDevice, count, properties);
    // The same change as above, one structure deeper.
    if (properties && *count > 0)
        properties[0].queueFamilyProperties.queueCount = offeredQueueCount(properties[0].queueFamilyProperties.queueCount);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties(VkPhysicalDevice physicalDevice, VkFormat format,
                                                             VkFormatProperties *properties)
{
    instanceFunctions(physicalDevice).getPhysicalDeviceFormatProperties(physicalDevice, format, properties);
    rewriteFormatProperties(format, *properties);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties2(VkPhysicalDevice physicalDevice, VkFormat format,
                                                              VkFormatProperties2 *properties)
{
    instanceFunctions(physicalDevice).getPhysicalDeviceFormatProperties2(physicalDevice, format, properties);
    // Only the core feature flags change; chained structures are left alone.
    rewriteFormatProperties(format, properties->formatProperties);
}

// Creates the device with queue counts the driver can meet, even where the application asks for
// the extra queues offered by OKREL_FAULT_QUEUE_COUNT, and records the device's next functions
// together with the real count.
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo *createInfo,
                                            const VkAllocationCallbacks *allocator, VkDevice *device)
{
    auto *link = linkInfo<VkLayerDeviceCreateInfo>(createInfo->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
    if (!link)
        return VK_ERROR_INITIALIZATION_FAILED;
    // Both pointers have to be read before the link is advanced below, as they belong to our own
    // entry in the chain.
    const PFN_vkGetInstanceProcAddr nextInstanceProcAddr = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    const PFN_vkGetDeviceProcAddr nextDeviceProcAddr = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;

    // Ask the driver for no more queues of family 0 than it really has.
    const InstanceFunctions instance = instanceFunctions(physicalDevice);
    uint32_t familyCount = 0;
    // Goes past our own hook, which might report the scripted count. The first call fetches the
    // number of families, the second their properties.
    instance.getPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    instance.getPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    // The fallback of 1 keeps the later modulo valid.
    const uint32_t realFamily0Count = familyCount > 0 ? families[0].queueCount : 1;
    // The application's structures are const, so the counts are lowered in a copy.
    std::vector<VkDeviceQueueCreateInfo> queueInfos(createInfo->pQueueCreateInfos,
                                                    createInfo->pQueueCreateInfos + createInfo->queueCreateInfoCount);
    for (VkDeviceQueueCreateInfo &queueInfo : queueInfos) {
        // With one real queue, a request for 3 becomes 1. The priorities pointer still leads to
        // the application's 3 values, of which the driver reads just the first.
        if (queueInfo.queueFamilyIndex == 0)
            queueInfo.queueCount = std::min(queueInfo.queueCount, realFamily0Count);
    }
    // A shallow copy: its pNext chain is the application's, so the next layer still finds the link
    // advanced above.
    VkDeviceCreateInfo driverInfo = *createInfo;
    driverInfo.pQueueCreateInfos = queueInfos.data();

    auto create = reinterpret_cast<PFN_vkCreateDevice>(nextInstanceProcAddr(VK_NULL_HANDLE, "vkCreateDevice"));
    const VkResult result = create(physicalDevice, &driverInfo, allocator, device);
    // A failed creation leaves no entry behind.
    if (result != VK_SUCCESS)
        return result;

    DeviceFunctions functions;
    functions.getDeviceProcAddr = nextDeviceProcAddr;
    // Resolved by the next layer, so these are never our own hooks.
    auto load = [&](const char *functionName) { return nextDeviceProcAddr(*device, functionName); };
    functions.destroyDevice = reinterpret_cast<PFN_vkDestroyDevice>(load("vkDestroyDevice"));
    functions.queueSubmit = reinterpret_cast<PFN_vkQueueSubmit>(load("vkQueueSubmit"));
    functions.waitForFences = reinterpret_cast<PFN_vkWaitForFences>(load("vkWaitForFences"));
    functions.resetFences = reinterpret_cast<PFN_vkResetFences>(load("vkResetFences"));
    functions.getFenceStatus = reinterpret_cast<PFN_vkGetFenceStatus>(load("vkGetFenceStatus"));
    functions.queueWaitIdle = reinterpret_cast<PFN_vkQueueWaitIdle>(load("vkQueueWaitIdle"));
    functions.deviceWaitIdle = reinterpret_cast<PFN_vkDeviceWaitIdle>(load("vkDeviceWaitIdle"));
    functions.getDeviceQueue = reinterpret_cast<PFN_vkGetDeviceQueue>(load("vkGetDeviceQueue"));
    functions.createFence = reinterpret_cast<PFN_vkCreateFence>(load("vkCreateFence"));
    functions.createGraphicsPipelines = reinterpret_cast<PFN_vkCreateGraphicsPipelines>(load("vkCreateGraphicsPipelines"));
    // Null where the device has no swapchain extension; then the application never calls them.
    functions.acquireNextImage = reinterpret_cast<PFN_vkAcquireNextImageKHR>(load("vkAcquireNextImageKHR"));
    functions.queuePresent = reinterpret_cast<PFN_vkQueuePresentKHR>(load("vkQueuePresentKHR"));
    functions.family0QueueCount = realFamily0Count;
    std::lock_guard lock(tablesMutex);
    // Queues carry the same key as their device, so this one entry also serves the hooks that get
    // only a VkQueue.
    devices[dispatchKey(*device)] = functions;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks *allocator)
{
    // As for instances: copy first, erase while the handle can still be read, destroy last.
    const DeviceFunctions functions = deviceFunctions(device);
    {
        std::lock_guard lock(tablesMutex);
        devices.erase(dispatchKey(device));
    }
    functions.destroyDevice(device, allocator);
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue *queue)
{
    const DeviceFunctions functions = deviceFunctions(device);
    // Maps the extra queues back to real ones. With 2 real queues, index 3 gives queue 1; with a
    // single one, each index gives queue 0. Different indices can therefore yield the same
    // VkQueue, and Vulkan's rule that a queue is used by one thread at a time applies across them.
    if (family == 0)
        index %= functions.family0QueueCount;
    functions.getDeviceQueue(device, family, index, queue);
}

// Atomic, since queues may be submitted to from several threads. Both counters cover all devices
// together and are never reset, so a test has to compare the values before and after.
std::atomic<uint64_t> submissionCount{ 0 };
std::atomic<uint64_t> submittedCommandBufferCount{ 0 };

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t submitCount, const VkSubmitInfo *submits,
                                           VkFence fence)
{
    // A scripted result returns before the counters, so refused submissions are not counted, and
    // the fence passed in will not be signalled.
    if (const std::optional<long> result = scripted("OKREL_FAULT_QUEUE_SUBMIT"))
        return static_cast<VkResult>(*result);
    // Counts batches, not calls: one call with two batches of 1 and 3 command buffers adds 2 and
    // 4, and a call that only passes a fence adds nothing. This happens before the driver answers,
    // so its result does not matter for the counts.
    submissionCount += submitCount;
    for (uint32_t i = 0; i < submitCount; ++i)
        submittedCommandBufferCount += submits[i].commandBufferCount;
    return deviceFunctions(queue).queueSubmit(queue, submitCount, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice device, uint32_t fenceCount, const VkFence *fences,
                                             VkBool32 waitAll, uint64_t timeout)
{
    // Scripting 2, VK_TIMEOUT, looks like an expired wait whatever timeout was passed. The work
    // itself continues, so the fences may still be in use.
    if (const std::optional<long> result = scripted("OKREL_FAULT_WAIT_FOR_FENCES"))
        return static_cast<VkResult>(*result);
    return deviceFunctions(device).waitForFences(device, fenceCount, fences, waitAll, timeout);
}

VKAPI_ATTR VkResult VKAPI_CALL ResetFences(VkDevice device, uint32_t fenceCount, const VkFence *fences)
{
    // The fences keep their state: one that was signalled stays signalled, and a later wait on it
    // returns at once.
    if (const std::optional<long> result = scripted("OKREL_FAULT_RESET_FENCES"))
        return static_cast<VkResult>(*result);
    return deviceFunctions(device).resetFences(device, fenceCount, fences);
}

VKAPI_ATTR VkResult VKAPI_CALL GetFenceStatus(VkDevice device, VkFence fence)
{
    if (const std::optional<long> result = scripted("OKREL_FAULT_GET_FENCE_STATUS"))
        return static_cast<VkResult>(*result);
    return deviceFunctions(device).getFenceStatus(device, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue queue)
{
    if (const std::optional<long> result = scripted("OKREL_FAULT_QUEUE_WAIT_IDLE"))
        return static_cast<VkResult>(*result);
    // The queue finds its device's table through the shared key.
    return deviceFunctions(queue).queueWaitIdle(queue);
}

VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice device)
{
    // The driver is not asked, so work may still be running when this returns, even if the
    // scripted result is VK_SUCCESS.
    if (const std::optional<long> result = scripted("OKREL_FAULT_DEVICE_WAIT_IDLE"))
        return static_cast<VkResult>(*result);
    return deviceFunctions(device).deviceWaitIdle(device);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateFence(VkDevice device, const VkFenceCreateInfo *createInfo,
                                           const VkAllocationCallbacks *allocator, VkFence *fence)
{
    // The output handle is not written, so a caller sees whatever it had put there.
    if (const std::optional<long> result = scripted("OKREL_FAULT_CREATE_FENCE"))
        return static_cast<VkResult>(*result);
    return deviceFunctions(device).createFence(device, createInfo, allocator, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                                       const VkGraphicsPipelineCreateInfo *createInfos,
                                                       const VkAllocationCallbacks *allocator, VkPipeline *pipelines)
{
    if (const std::optional<long> result = scripted("OKREL_FAULT_CREATE_GRAPHICS_PIPELINES")) {
        // Vulkan sets the handle of each pipeline it could not create to null. Callers may thus
        // destroy whatever they got back, since destroying a null handle is allowed.
        std::fill_n(pipelines, count, VK_NULL_HANDLE);
        return static_cast<VkResult>(*result);
    }
    return deviceFunctions(device).createGraphicsPipelines(device, cache, count, createInfos, allocator, pipelines);
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                   VkSemaphore semaphore, VkFence fence, uint32_t *imageIndex)
{
    // Neither the image index is written nor the semaphore or fence signalled, so waiting on them
    // afterwards would have nothing to end it.
    if (const std::optional<long> result = scripted("OKREL_FAULT_ACQUIRE_NEXT_IMAGE"))
        return static_cast<VkResult>(*result);
    return deviceFunctions(device).acquireNextImage(device, swapchain, timeout, semaphore, fence, imageIndex);
}

// Unlike the other scripted results, this one comes after the real call: the image is presented
// and the wait semaphores are consumed, so the application can go on with its swapchain. The
// driver's own result is dropped when one is scripted.
VKAPI_ATTR VkResult VKAPI_CALL QueuePresentKHR(VkQueue queue, const VkPresentInfoKHR *presentInfo)
{
    const VkResult result = deviceFunctions(queue).queuePresent(queue, presentInfo);
    const std::optional<long> scriptedResult = scripted("OKREL_FAULT_QUEUE_PRESENT");
    if (!scriptedResult)
        return result;
    // pResults is optional. When the application passed it, each swapchain's entry has to agree
    // with the result of the whole call.
    if (presentInfo->pResults)
        std::fill_n(presentInfo->pResults, presentInfo->swapchainCount, static_cast<VkResult>(*scriptedResult));
    return static_cast<VkResult>(*scriptedResult);
}

// One hooked function under its Vulkan name. The pointer is stored without its real signature; the
// caller casts it back according to the name it asked for.
struct Interception {
    const char *name;
    PFN_vkVoidFunction function;
};

// Builds the name from the hook's own, so the two cannot drift apart: DestroyDevice is listed as
// "vkDestroyDevice".
#define OKREL_INTERCEPT(name) Interception{ "vk" #name, reinterpret_cast<PFN_vkVoidFunction>(&name) }

// Searched by both lookup functions below. A hook missing here is never reached, because callers
// then get the driver's function.
const Interception deviceInterceptions[] = {
    OKREL_INTERCEPT(GetDeviceProcAddr), OKREL_INTERCEPT(DestroyDevice),  OKREL_INTERCEPT(GetDeviceQueue),
    OKREL_INTERCEPT(QueueSubmit),       OKREL_INTERCEPT(WaitForFences),  OKREL_INTERCEPT(ResetFences),
    OKREL_INTERCEPT(QueueWaitIdle),     OKREL_INTERCEPT(DeviceWaitIdle), OKREL_INTERCEPT(AcquireNextImageKHR),
    OKREL_INTERCEPT(QueuePresentKHR),   OKREL_INTERCEPT(CreateFence),    OKREL_INTERCEPT(CreateGraphicsPipelines),
    OKREL_INTERCEPT(GetFenceStatus),
};

// Searched by GetInstanceProcAddr only. CreateDevice belongs here because it is called on a
// physical device. The KHR names have entries of their own, since lookups compare whole names and
// an application using the extension would otherwise get past the hooks.
const Interception instanceInterceptions[] = {
    OKREL_INTERCEPT(GetInstanceProcAddr),
    OKREL_INTERCEPT(CreateInstance),
    OKREL_INTERCEPT(DestroyInstance),
    OKREL_INTERCEPT(CreateDevice),
    OKREL_INTERCEPT(GetPhysicalDeviceProperties),
    OKREL_INTERCEPT(GetPhysicalDeviceProperties2),
    Interception{ "vkGetPhysicalDeviceProperties2KHR", reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceProperties2) },
    OKREL_INTERCEPT(GetPhysicalDeviceQueueFamilyProperties),
    OKREL_INTERCEPT(GetPhysicalDeviceQueueFamilyProperties2),
    Interception{ "vkGetPhysicalDeviceQueueFamilyProperties2KHR",
                  reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceQueueFamilyProperties2) },
    OKREL_INTERCEPT(GetPhysicalDeviceFormatProperties),
    OKREL_INTERCEPT(GetPhysicalDeviceFormatProperties2),
    Interception{ "vkGetPhysicalDeviceFormatProperties2KHR",
                  reinterpret_cast<PFN_vkVoidFunction>(&GetPhysicalDeviceFormatProperties2) },
};

#undef OKREL_INTERCEPT

// The array's length is deduced, so a new entry needs no change here. Returns null for a name that
// is not hooked, which tells the callers to ask further down the chain.
template<size_t Count>
PFN_vkVoidFunction intercepted(const Interception (&table)[Count], const char *name)
{
    for (const Interception &entry : table) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.function;
    }
    return nullptr;
}

// Hooks are returned without looking at the device, so even a function the device does not offer
// gets a pointer if it is listed; other names are resolved by the next layer.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char *name)
{
    if (PFN_vkVoidFunction function = intercepted(deviceInterceptions, name))
        return function;
    return deviceFunctions(device).getDeviceProcAddr(device, name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char *name)
{
    if (PFN_vkVoidFunction function = intercepted(instanceInterceptions, name))
        return function;
    // Applications may fetch device functions through the instance as well. Without this second
    // search they would bypass the faults and the submission counters.
    if (PFN_vkVoidFunction function = intercepted(deviceInterceptions, name))
        return function;
    // A null handle has no key to read and no table, so before an instance exists just the hooked
    // names can be answered.
    if (instance == VK_NULL_HANDLE)
        return nullptr;
    return instanceFunctions(instance).getInstanceProcAddr(instance, name);
}

} // namespace

// The loader's entry point into the layer: both sides agree on an interface version and the loader
// receives the two lookup functions, through which it reaches all the hooks.
extern "C" VK_LAYER_EXPORT VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface *interface)
{
    // A structure of another type would have another layout, so nothing in it is touched.
    if (!interface || interface->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT)
        return VK_ERROR_INITIALIZATION_FAILED;
    // The version is only lowered: a loader offering 5 gets 2, one offering 2 or less keeps its
    // number.
    if (interface->loaderLayerInterfaceVersion > 2)
        interface->loaderLayerInterfaceVersion = 2;
    interface->pfnGetInstanceProcAddr = &GetInstanceProcAddr;
    interface->pfnGetDeviceProcAddr = &GetDeviceProcAddr;
    // The layer adds no physical device functions unknown to the loader, so it has nothing to
    // offer here.
    interface->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}

// The submissions and their command buffers passed on since the layer was loaded; the tests find
// it by name in the loaded layer (OkrelTest::faultLayerSubmissions).
extern "C" VK_LAYER_EXPORT void okrelFaultLayerSubmissions(uint64_t *submissions, uint64_t *commandBuffers)
{
    *submissions = submissionCount.load();
    *commandBuffers = submittedCommandBufferCount.load();
}
