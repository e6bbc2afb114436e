#pragma once

#include <Brisel/core/component.h>
#include <VelBindings/property.h>

namespace Brisel {

class Texture;

// Lighting of an entity's surroundings from two textures: the diffuse irradiance and the
// pre-filtered specular environment. The render aspect follows both textures; no algorithm of the
// framework shades with them yet.
class EnvironmentLight : public Component
{
public:
    EnvironmentLight();
    ~EnvironmentLight() override;

    VelBindings::Property<Texture *> irradianceTexture{ nullptr };
    VelBindings::Property<Texture *> specularTexture{ nullptr };

    VelBindings::Signal<EnvironmentLight *> changed;
    VelBindings::Signal<EnvironmentLight *> aboutToBeDestroyed;
};

} // namespace Brisel
