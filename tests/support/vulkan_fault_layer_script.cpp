#include "vulkan_fault_layer.h"

#include <cstdlib>

namespace OkrelTest {

void makeFaultLayerFindable()
{
    setenv("VK_ADD_LAYER_PATH", OKREL_FAULT_LAYER_DIR, 1);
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
    if (m_previous)
        setenv(m_variable.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_variable.c_str());
}

} // namespace OkrelTest
