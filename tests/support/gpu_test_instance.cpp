/*
 * Creates a Vulkan instance with the validation layer and routes its messages to onMessage, which
 * stores them and turns validation errors into failures of the running test. The same messenger
 * description serves twice: chained to the instance's creation, and then for a messenger that
 * covers the calls in between. GpuTest builds one instance per test in SetUp and destroys it in
 * TearDown. A failed creation leaves a null instance, which lavapipe and the destructor accept and
 * SetUp reports.
 */
#include "gpu_test_instance.h"

#include "vulkan_fault_layer.h"

#include <cstring>

namespace OkrelTest {

GpuTestInstance::GpuTestInstance(const GpuTestInstanceOptions &options)
{
    std::vector<const char *> extensions = options.extensions;
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    std::vector<const char *> layers;
    if (options.faultLayer) {
        // Must run before vkCreateInstance, which looks up the layers by name. Layers listed first
        // sit nearest the application, so the fault layer has to be pushed before the validation
        // layer.
        makeFaultLayerFindable();
        layers.push_back(FaultLayerName);
    }
    layers.push_back("VK_LAYER_KHRONOS_validation");

    VkApplicationInfo application{ VK_STRUCTURE_TYPE_APPLICATION_INFO };
    application.pApplicationName = "Okrel Skelvor tests";
    application.apiVersion = options.apiVersion;

    VkDebugUtilsMessengerCreateInfoEXT messengerInfo{ VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT };
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = &GpuTestInstance::onMessage;
    // The callback gets this object's address back, so the object must stay where it is while the
    // instance lives; the deleted copy operations ensure that.
    messengerInfo.pUserData = this;

    const VkValidationFeatureEnableEXT synchronization = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT validationFeatures{ VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT };
    validationFeatures.enabledValidationFeatureCount = 1;
    validationFeatures.pEnabledValidationFeatures = &synchronization;
    if (options.synchronizationValidation) {
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
        // The chain becomes createInfo, messengerInfo, validationFeatures. It holds pointers to
        // these locals, so they must stay in scope until vkCreateInstance returns.
        messengerInfo.pNext = &validationFeatures;
    }

    VkInstanceCreateInfo createInfo{ VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO };
    createInfo.pNext = &messengerInfo; // also reports on instance creation and destruction
    createInfo.pApplicationInfo = &application;
    createInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
    createInfo.ppEnabledLayerNames = layers.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    createInfo.ppEnabledExtensionNames = extensions.data();

    const VkResult result = vkCreateInstance(&createInfo, nullptr, &m_instance);
    messengerInfo.pNext = nullptr; // the features belong to the instance only
    if (result != VK_SUCCESS) {
        ADD_FAILURE() << "vkCreateInstance failed with " << result
                      << " (are the validation layer and lavapipe installed?)";
        // The handle has no dependable value after a failed call, and the other methods test it
        // against null.
        m_instance = VK_NULL_HANDLE;
        return;
    }
    // Extension functions have to be fetched from the instance. If this one is not found,
    // m_messenger stays null and the destructor skips it.
    auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(m_instance, "vkCreateDebugUtilsMessengerEXT"));
    if (createMessenger)
        createMessenger(m_instance, &messengerInfo, nullptr, &m_messenger);
}

GpuTestInstance::~GpuTestInstance()
{
    if (m_instance == VK_NULL_HANDLE)
        return;
    // The messenger belongs to the instance and has to go first. Messages from vkDestroyInstance
    // still reach onMessage through the chained description, and the members it uses are alive
    // until this body ends.
    if (m_messenger != VK_NULL_HANDLE) {
        auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(m_instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroyMessenger)
            destroyMessenger(m_instance, m_messenger, nullptr);
    }
    vkDestroyInstance(m_instance, nullptr);
}

VkPhysicalDevice GpuTestInstance::lavapipe() const
{
    if (m_instance == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    uint32_t count = 0;
    // The first call only asks for the number of devices, the second fills the array.
    vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(m_instance, &count, devices.data());
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(device, &properties);
        // Chosen by device type, not by name: the first CPU device is returned, and hardware GPUs
        // are passed over.
        if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
            return device;
    }
    return VK_NULL_HANDLE;
}

VKAPI_ATTR VkBool32 VKAPI_CALL GpuTestInstance::onMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                          VkDebugUtilsMessageTypeFlagsEXT types,
                                                          const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                          void *userData)
{
    auto *self = static_cast<GpuTestInstance *>(userData);
    const std::string text = data && data->pMessage ? data->pMessage : "";
    self->m_messages.push_back(text);
    const bool isError = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
    const bool isValidation = (types & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) != 0;
    // Both bits are needed: a validation warning or a performance message is stored but neither
    // counted nor failed. The count rises even while failing is turned off, so a test can check an
    // error it provoked.
    if (isError && isValidation) {
        ++self->m_validationErrors;
        if (self->m_failOnError)
            ADD_FAILURE() << "Vulkan validation error: " << text;
    }
    // VK_TRUE would make the layer abort the Vulkan call that caused the message.
    return VK_FALSE;
}

void GpuTest::SetUp()
{
    // Called here and not in a constructor, so that a derived fixture's instanceOptions takes
    // effect. A failed ASSERT below keeps the test body from running, but TearDown still runs.
    m_gpu = std::make_unique<GpuTestInstance>(instanceOptions());
    ASSERT_NE(m_gpu->instance(), VK_NULL_HANDLE);
    ASSERT_NE(m_gpu->lavapipe(), VK_NULL_HANDLE) << "lavapipe is not installed";
}

void GpuTest::TearDown()
{
    // Destroying the instance here keeps its last messages within the running test. Derived
    // fixtures must release their Vulkan objects before calling this, since their members are
    // destroyed only afterwards.
    m_gpu.reset();
}

} // namespace OkrelTest
