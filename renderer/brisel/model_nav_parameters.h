#pragma once

#include <glm/vec3.hpp>

#include <functional>

namespace tav {

// The model as the 3D-mouse navigation sees it, shared (through a shared_ptr) by the shell, the
// renderer and the navigation. The renderer writes the model's world box, the shell then widens
// it and sets the pivot, and the navigation reads both and moves the pivot.
struct ModelNavParameters {
    std::function<glm::vec3(const glm::vec3 &, const glm::vec3 &)> hitTest =
            [](const glm::vec3 &, const glm::vec3 &) { return glm::vec3(-1.0f); };
    glm::vec3 boxMin{ 0.0f };
    glm::vec3 boxMax{ 0.0f };
    glm::vec3 pivot{ 0.0f };
};

} // namespace tav
