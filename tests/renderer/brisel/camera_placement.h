#pragma once

#include <Brisel/core/camera.h>
#include <Brisel/core/transform.h>

#include <glm/vec3.hpp>

namespace TavTest {

// Points the camera from eye at center and gives it that world matrix at once, as the engine's
// update would before the next frame.
inline void lookAt(Brisel::AbstractCamera &camera, const glm::vec3 &eye, const glm::vec3 &center,
                   const glm::vec3 &up = glm::vec3(0, 1, 0))
{
    Brisel::AbstractCamera::lookAt(&camera, eye, center, up, false);
    camera.transform()->worldMatrix.set(camera.transform()->localMatrix.get());
}

} // namespace TavTest
