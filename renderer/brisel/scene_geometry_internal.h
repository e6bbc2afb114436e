#pragma once

// Shared by the scene's helper entities that build their own vertex data: the focus-plane preview
// and the frustum view.

#include <VelFoundation/object.h>
#include <VelGpu/graphics_pipeline_options.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tav::brisel::Private {

// One vertex buffer of tightly packed world positions, three floats at location 0.
inline VelGpu::VertexOptions positionOnlyVertexFormat()
{
    return { .buffers = { { .binding = 0, .stride = 12, .inputRate = 0 } },
             .attributes = { { .location = 0, .binding = 0, .format = VelGpu::Format::R32G32B32_SFLOAT, .offset = 0 } } };
}

// A normalised-device point taken back to world space through inverseViewProjection. A w that is
// not a number (a singular matrix) counts as 1 so the result is still a point.
inline glm::vec3 unproject(const glm::mat4 &inverseViewProjection, const glm::vec3 &normalisedDevice)
{
    const glm::vec4 world = inverseViewProjection * glm::vec4(normalisedDevice, 1.0f);
    const float w = std::isnan(world.w) ? 1.0f : world.w;
    return glm::vec3(world) / w;
}

// A plain object child (buffer, program, material) of an entity, whose own createChild makes child
// entities only.
template<typename T>
T *createObjectChild(VelFoundation::Object &owner)
{
    return owner.VelFoundation::Object::createChild<T>();
}

template<typename Container>
std::vector<uint8_t> bytesOf(const Container &values)
{
    std::vector<uint8_t> bytes(sizeof(typename Container::value_type) * values.size());
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace tav::brisel::Private
