/*
 * Works on the fault layer from inside the test process: scripts go in through environment
 * variables, and submission counts come back through a function looked up in the loaded library.
 */
#include "vulkan_fault_layer.h"

#include <dlfcn.h>

#include <cstdlib>

namespace OkrelTest {

void makeFaultLayerFindable()
{
    setenv("VK_ADD_LAYER_PATH", OKREL_FAULT_LAYER_DIR, 1);
}

FaultLayerSubmissions faultLayerSubmissions()
{
    FaultLayerSubmissions counts;
    // Only a layer the loader has loaded: RTLD_NOLOAD loads nothing.
    void *layer = dlopen(OKREL_FAULT_LAYER_DIR "/okrel_vulkan_fault_layer.so", RTLD_NOW | RTLD_NOLOAD);
    if (!layer)
        return counts;
    using Read = void (*)(uint64_t *, uint64_t *);
    if (auto read = reinterpret_cast<Read>(dlsym(layer, "okrelFaultLayerSubmissions")))
        read(&counts.submissions, &counts.commandBuffers);
    // Even with RTLD_NOLOAD, dlopen takes a reference; keeping it would hold the layer in memory
    // after the loader lets go.
    dlclose(layer);
    return counts;
}

ScriptedFault::ScriptedFault(const char *variable, const std::string &value)
    : m_variable(variable)
{
    if (const char *previous = std::getenv(variable))
        m_previous = previous;
    setenv(variable, value.c_str(), 1);
}

ScriptedFault::~ScriptedFault()
{
    // Scripts of one variable must end in reverse order, or an older value comes back too late.
    if (m_previous)
        setenv(m_variable.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_variable.c_str());
}

} // namespace OkrelTest
