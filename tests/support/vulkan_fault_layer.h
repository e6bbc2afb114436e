#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace OkrelTest {

// The test-only Vulkan layer that makes the driver fail on purpose (vulkan_fault_layer.cpp lists
// what it can script). A test instance enables it with GpuTestInstanceOptions::faultLayer.
inline constexpr const char *FaultLayerName = "VK_LAYER_OKREL_fault";

// Lets the loader find the fault layer, which the tests build beside themselves.
void makeFaultLayerFindable();

// What vkQueueSubmit passed on through the fault layer since it was loaded; zeros while no instance
// has it loaded.
struct FaultLayerSubmissions {
    uint64_t submissions = 0;
    uint64_t commandBuffers = 0;
};
FaultLayerSubmissions faultLayerSubmissions();

// Scripts one fault of the layer while it lives, for example
// ScriptedFault lost("OKREL_FAULT_WAIT_FOR_FENCES", "-4"); the previous script comes back after.
class ScriptedFault
{
public:
    ScriptedFault(const char *variable, const std::string &value);
    ~ScriptedFault();
    ScriptedFault(const ScriptedFault &) = delete;
    ScriptedFault &operator=(const ScriptedFault &) = delete;

private:
    std::string m_variable;
    std::optional<std::string> m_previous;
};

} // namespace OkrelTest
