#pragma once

#include <Brisel/core/component.h>
#include <VelBindings/property.h>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>

namespace Brisel {

// One light source on an entity. The values are not interpreted here: the renderer copies them as
// they are into the shader-visible light record, so their meaning belongs to the shaders.
class Light : public Component
{
public:
    enum class Type : uint32_t {};

    Light();
    ~Light() override;

    VelBindings::Property<Type> type{ Type{ 0 } };
    VelBindings::Property<glm::vec4> color{ glm::vec4(1.0f, 1.0f, 1.0f, 1.0f) };
    VelBindings::Property<float> intensity{ 0.5f };
    VelBindings::Property<glm::vec3> direction{ glm::vec3(0.0f, -1.0f, 0.0f) };
    VelBindings::Property<float> parameter1{ 1.0f };
    VelBindings::Property<float> parameter2{ 0.0f };
    VelBindings::Property<float> parameter3{ 0.0f };
    VelBindings::Property<glm::vec3> direction2{ glm::vec3(0.0f, -1.0f, 0.0f) };
    VelBindings::Property<float> angle{ 45.0f };

    VelBindings::Signal<Light *> changed;
    VelBindings::Signal<Light *> aboutToBeDestroyed;
};

} // namespace Brisel
