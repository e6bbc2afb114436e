#include "vulkan_logging.h"

namespace VelGpu {

std::string getResultAsString(VkResult result)
{
    switch (result) {
    case VK_SUCCESS:
        return "SUCCESS";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return "OUT OF HOST MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return "OUT OF DEVICE MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
        return "INITIALIZATION FAILED";
    case VK_ERROR_DEVICE_LOST:
        return "DEVICE LOST";
    case VK_ERROR_LAYER_NOT_PRESENT:
        return "LAYER NOT PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
        return "EXTENSION NOT PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return "INCOMPATIBLE DRIVER";
    default:
        return "UNKNOWN RESULT";
    }
}

namespace Private {

std::string qualifiedFunctionName(std::string_view prettyFunction)
{
    // The name ends at the first parenthesis outside template arguments and starts after the
    // last space before it that is outside template arguments (the return type ends there).
    int depth = 0;
    size_t end = prettyFunction.size();
    for (size_t i = 0; i < prettyFunction.size(); ++i) {
        const char c = prettyFunction[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == '(' && depth == 0) {
            end = i;
            break;
        }
    }
    depth = 0;
    size_t begin = 0;
    for (size_t i = end; i > 0; --i) {
        const char c = prettyFunction[i - 1];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0) {
            begin = i;
            break;
        }
    }
    return std::string(prettyFunction.substr(begin, end - begin));
}

} // namespace Private

} // namespace VelGpu
