// One orbit step of the program camera, as every mouse move of a drag makes it, through its
// properties, binding and notifications, against the same arithmetic on plain values.
#include <renderer/brisel/stereo_camera.h>

#include <benchmark/benchmark.h>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

namespace {

constexpr float yawStep = 0.01f;
constexpr float pitchStep = 0.003f;

void CameraOrbit(benchmark::State &state)
{
    tav::OrbitalStereoCamera camera;
    camera.orbitCenter.set({ 0.0f, 0.0f, 10.0f });
    int notifications = 0;
    // Both signals get a receiver, so each step also pays for delivering its notifications.
    camera.viewChanged.connect([&notifications] { ++notifications; });
    camera.projectionChanged.connect([&notifications] { ++notifications; });
    for (auto _ : state)
        benchmark::DoNotOptimize(camera.orbit(yawStep, pitchStep));
    benchmark::DoNotOptimize(notifications);
}

void CameraOrbit_Reference(benchmark::State &state)
{
    // The focus point lies focusDistance, 10, along +Z from the position, which is exactly the
    // orbit center set on the real camera.
    struct PlainCamera {
        glm::vec3 position{ 0.0f };
        glm::vec3 viewDirection{ 0.0f, 0.0f, 1.0f };
        glm::vec3 upVector{ 0.0f, 1.0f, 0.0f };
        float focusDistance = 10.0f;
        glm::vec3 focusPoint{ 0.0f, 0.0f, 10.0f };
        glm::vec3 orbitCenter{ 0.0f, 0.0f, 10.0f };
    } camera;
    int notifications = 0;
    for (auto _ : state) {
        const glm::vec3 center = camera.orbitCenter;
        const glm::vec3 oldUp = camera.upVector;
        // The pitch is multiplied on the right, so a point is pitched first and then yawed about
        // the world's Y axis. In the first step the pitch axis is cross((0, 1, 0), (0, 0, 1)) =
        // (1, 0, 0).
        glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), -yawStep, glm::vec3(0.0f, 1.0f, 0.0f));
        rotation = glm::rotate(rotation, pitchStep, glm::cross(oldUp, camera.viewDirection));
        // Read from right to left: move the center to the origin, rotate, move back.
        const glm::mat4 transform =
                glm::translate(glm::mat4(1.0f), center) * rotation * glm::translate(glm::mat4(1.0f), -center);
        const glm::vec3 newPosition = glm::vec3(transform * glm::vec4(camera.position, 1.0f));
        const glm::vec3 newFocus = glm::vec3(transform * glm::vec4(camera.focusPoint, 1.0f));
        camera.position = newPosition;
        // With w = 0 the translation drops out and the up vector is only rotated.
        camera.upVector = glm::vec3(transform * glm::vec4(oldUp, 0.0f));
        camera.viewDirection = glm::normalize(newFocus - newPosition);
        // Placed anew from the unit direction, so rounding cannot make its distance drift from 10
        // over many steps.
        camera.focusPoint = camera.position + camera.viewDirection * camera.focusDistance;
        // One for each of the four fields written above.
        notifications += 4;
        benchmark::DoNotOptimize(glm::dot(oldUp, camera.upVector) < 0.0f);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(notifications);
}

} // namespace

BENCHMARK(CameraOrbit);
BENCHMARK(CameraOrbit_Reference);
