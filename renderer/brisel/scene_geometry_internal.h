#pragma once

// Shared by the scene's helper entities that build their own vertex data: the focus-plane preview
// and the frustum view.

#include <VelFoundation/object.h>
#include <VelGpu/graphics_pipeline_options.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cmath>
#include <cstddef>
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

// The block the "multiview.phong" shaders read at set 3, binding 0, byte for byte; the model's
// materials and the ball cursor write it.
struct PhongBlock {
    glm::vec4 ambient{ 0.0f };
    glm::vec4 diffuse{ 0.0f };
    glm::vec4 specular{ 0.0f };
    float shininess = 0.0f;
    uint32_t hasTexture = 0;
    float evGain = 0.0f;
    float contrast = 0.0f;
};
static_assert(sizeof(PhongBlock) == 64 && offsetof(PhongBlock, shininess) == 48 && offsetof(PhongBlock, evGain) == 56
              && offsetof(PhongBlock, contrast) == 60);

template<typename T>
std::vector<uint8_t> bytesOfValue(const T &value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

template<typename Container>
std::vector<uint8_t> bytesOf(const Container &values)
{
    std::vector<uint8_t> bytes(sizeof(typename Container::value_type) * values.size());
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace tav::brisel::Private
