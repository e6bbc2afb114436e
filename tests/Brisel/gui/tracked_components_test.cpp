/*
 * Counts how often `changed` fires as the pointer properties of a light and a renderer are set,
 * and checks that the renderer announces its own end. Both start with null pointers, and the
 * handlers are connected before the first set.
 */
#include <Brisel/core/entity.h>
#include <Brisel/gui/environment_light.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/ray_tracing_renderer.h>
#include <Brisel/gui/texture.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Brisel;

namespace {

TEST(EnvironmentLight, AnnouncesItsTexturesAndEntity)
{
    Texture2D irradiance, specular;
    auto owned = std::make_unique<EnvironmentLight>();
    EnvironmentLight *light = owned.get();
    EXPECT_EQ(light->irradianceTexture.get(), nullptr);
    EXPECT_EQ(light->specularTexture.get(), nullptr);
    int changes = 0;
    light->changed.connect([&](EnvironmentLight *l) {
        EXPECT_EQ(l, light);
        ++changes;
    });
    light->irradianceTexture.set(&irradiance);
    light->specularTexture.set(&specular);
    // Setting the pointer already held fires nothing, so three sets give two changes.
    light->specularTexture.set(&specular);
    EXPECT_EQ(changes, 2);

    Entity entity;
    // Only ownership moves, so `light` still points at the component; joining the entity is the
    // third change.
    entity.addComponent(std::move(owned));
    EXPECT_EQ(changes, 3);
}

TEST(RayTracingRenderer, AnnouncesItsMeshMaterialAndDestruction)
{
    Mesh mesh;
    Material material;
    RayTracingRenderer *destroyed = nullptr;
    {
        // The inner scope ends the renderer's life before `destroyed` is checked; that pointer is
        // compared with null but not dereferenced.
        RayTracingRenderer renderer;
        EXPECT_EQ(renderer.mesh.get(), nullptr);
        EXPECT_EQ(renderer.material.get(), nullptr);
        int changes = 0;
        renderer.changed.connect([&] { ++changes; });
        renderer.aboutToBeDestroyed.connect([&](RayTracingRenderer *r) { destroyed = r; });
        renderer.mesh.set(&mesh);
        renderer.material.set(&material);
        EXPECT_EQ(changes, 2);
    }
    EXPECT_NE(destroyed, nullptr);
}

} // namespace
