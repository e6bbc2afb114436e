#pragma once

#include <any>
#include <functional>
#include <string_view>

namespace tav::brisel {

// The renderer's one way of reporting state back to the shell: a key and its value, called
// synchronously on the GUI thread.
using RendererCallback = std::function<void(std::string_view key, std::any value)>;

} // namespace tav::brisel
