/*
 * Finds the resources that each tracked scene object refers to and registers them for tracking
 * too, so that the render aspect hears of everything a frame needs. Each tracker first lets its
 * base class take the object, then names the properties that lead to resources; a list property
 * whose elements merely contain a resource comes with a function that extracts it. Shader
 * programs, textures, buffers and lights have no class here, as render_aspect.h gives them the
 * plain SceneGraphTracker.
 */
#pragma once

#include <Brisel/core/entity_tracker_base.h>
#include <Brisel/core/scene_graph_tracker.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/environment_light.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/ray_tracing_renderer.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <functional>
#include <variant>

// The trackers of the render aspect. Tracking the root entity once tracks every entity below it,
// their environment lights, mesh renderers, lights and ray-tracing renderers, and every resource
// those reach; the owners' trackers keep following their resources as the owners change.
namespace Brisel::Render {

// Leads from a mesh to its vertex buffers, its index buffer and the buffers of its bounding data.
// A new property of Mesh that refers to a resource needs its own registration here, or this
// tracker does not follow it.
template<typename AspectType>
class MeshTracker final : public SceneGraphTracker<AspectType, Mesh>
{
    using Base = SceneGraphTracker<AspectType, Mesh>;

public:
    using Base::Base;

    bool track(Mesh *mesh) override
    {
        // When the base class turns the mesh down, nothing may be registered for it, and the
        // caller gets the same false. The other trackers follow the same rule.
        if (!Base::track(mesh))
            return false;
        this->template registerRelatedResourcesToTrack<Buffer>(mesh, &Mesh::vertexBuffers);
        this->template registerRelatedResourceToTrack<Buffer>(mesh, &Mesh::indexBuffer);
        // The bounding data is registered twice because the extracting function yields one buffer
        // for each element, and a triangle element has two: vertices here, indices below.
        this->template registerRelatedResourcesToTrack<Buffer, Mesh::BoundingData>(
                mesh, &Mesh::boundingData, std::function<Buffer *(const Mesh::BoundingData &)>(triangleVertexBuffer));
        this->template registerRelatedResourcesToTrack<Buffer, Mesh::BoundingData>(
                mesh, &Mesh::boundingData, std::function<Buffer *(const Mesh::BoundingData &)>(triangleIndexBuffer));
        return true;
    }

private:
    static Buffer *triangleVertexBuffer(const Mesh::BoundingData &data)
    {
        // The bounding data is a variant. An element that holds something other than triangles
        // yields null, which stands for no buffer.
        const auto *triangles = std::get_if<Mesh::TriangleData>(&data);
        return triangles ? triangles->vertexBuffer : nullptr;
    }
    static Buffer *triangleIndexBuffer(const Mesh::BoundingData &data)
    {
        const auto *triangles = std::get_if<Mesh::TriangleData>(&data);
        return triangles ? triangles->indexBuffer : nullptr;
    }
};

// Leads from a material to its textures, uniform buffers and shader program, and also passes on
// its refresh requests.
template<typename AspectType>
class MaterialTracker final : public SceneGraphTracker<AspectType, Material>
{
    using Base = SceneGraphTracker<AspectType, Material>;

public:
    using Base::Base;

    bool track(Material *material) override
    {
        if (!Base::track(material))
            return false;
        // A request to refresh the material's data asks for a drain without reporting the material.
        this->addConnection(material, material->updateRequested.connect([this](Material *) {
            // Only the type is named, not the material: the aspect learns that materials need a
            // look, not which one asked.
            this->aspect()->template markDirty<Material>();
        }));
        // The elements pair a binding with a texture; only the texture matters for tracking.
        this->template registerRelatedResourcesToTrack<Texture, Material::BindingAndTexture>(
                material, &Material::textures,
                std::function<Texture *(const Material::BindingAndTexture &)>(
                        [](const Material::BindingAndTexture &binding) { return binding.texture; }));
        this->template registerRelatedResourcesToTrack<Buffer, Material::BindingAndUBO>(
                material, &Material::uniformBuffers,
                std::function<Buffer *(const Material::BindingAndUBO &)>(
                        [](const Material::BindingAndUBO &binding) { return binding.buffer; }));
        this->template registerRelatedResourceToTrack<ShaderProgram>(material, &Material::shaderProgram);
        return true;
    }
};

// Leads from a mesh renderer to its mesh and material, whose own trackers lead on to their
// buffers, textures and shader program, and to the buffers of its indirect draws.
template<typename AspectType>
class MeshRendererTracker final : public SceneGraphTracker<AspectType, MeshRenderer>
{
    using Base = SceneGraphTracker<AspectType, MeshRenderer>;

public:
    using Base::Base;

    bool track(MeshRenderer *meshRenderer) override
    {
        if (!Base::track(meshRenderer))
            return false;
        this->template registerRelatedResourceToTrack<Mesh>(meshRenderer, &MeshRenderer::mesh);
        this->template registerRelatedResourceToTrack<Material>(meshRenderer, &MeshRenderer::material);
        // Indirect draws read their arguments from a buffer that may be reachable through no mesh
        // or material, so it is registered from here.
        this->template registerRelatedResourcesToTrack<Buffer, MeshRenderer::IndirectDrawCommand>(
                meshRenderer, &MeshRenderer::indirectDrawCommands,
                std::function<Buffer *(const MeshRenderer::IndirectDrawCommand &)>(
                        [](const MeshRenderer::IndirectDrawCommand &command) { return command.buffer; }));
        return true;
    }
};

// Leads from a ray-tracing renderer to its mesh and material; what those refer to is left to their
// own trackers.
template<typename AspectType>
class RayTracingRendererTracker final : public SceneGraphTracker<AspectType, RayTracingRenderer>
{
    using Base = SceneGraphTracker<AspectType, RayTracingRenderer>;

public:
    using Base::Base;

    bool track(RayTracingRenderer *renderer) override
    {
        if (!Base::track(renderer))
            return false;
        this->template registerRelatedResourceToTrack<Mesh>(renderer, &RayTracingRenderer::mesh);
        this->template registerRelatedResourceToTrack<Material>(renderer, &RayTracingRenderer::material);
        return true;
    }
};

// Leads from an environment light to its two textures, each a property of its own.
template<typename AspectType>
class EnvironmentLightTracker final : public SceneGraphTracker<AspectType, EnvironmentLight>
{
    using Base = SceneGraphTracker<AspectType, EnvironmentLight>;

public:
    using Base::Base;

    bool track(EnvironmentLight *light) override
    {
        if (!Base::track(light))
            return false;
        this->template registerRelatedResourceToTrack<Texture>(light, &EnvironmentLight::irradianceTexture);
        this->template registerRelatedResourceToTrack<Texture>(light, &EnvironmentLight::specularTexture);
        return true;
    }
};

// Per entity: its first environment light, every mesh renderer, light and ray-tracing renderer,
// and its subtree.
template<typename AspectType>
class EntityTracker final
    : public EntityTrackerBase<AspectType, ComponentList<EnvironmentLight>,
                               ComponentList<MeshRenderer, Light, RayTracingRenderer>>
{
public:
    using EntityTrackerBase<AspectType, ComponentList<EnvironmentLight>,
                            ComponentList<MeshRenderer, Light, RayTracingRenderer>>::EntityTrackerBase;
};

} // namespace Brisel::Render
