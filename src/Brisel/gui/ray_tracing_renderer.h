#pragma once

#include <Brisel/core/component.h>
#include <VelBindings/property.h>

namespace Brisel {

class Material;
class Mesh;

// Makes an entity part of a ray-traced scene: a mesh with the material that shades it. The render
// aspect follows both; no algorithm of the framework traces rays yet.
class RayTracingRenderer : public Component
{
public:
    RayTracingRenderer();
    ~RayTracingRenderer() override;

    VelBindings::Property<Mesh *> mesh{ nullptr };
    VelBindings::Property<Material *> material{ nullptr };

    VelBindings::Signal<RayTracingRenderer *> changed;
    VelBindings::Signal<RayTracingRenderer *> aboutToBeDestroyed;
};

} // namespace Brisel
