#pragma once

#include <Brisel/gui/material.h>

#include <glm/vec4.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace Brisel {
class RenderStateSet;
}

namespace tav::brisel {

// Image files of a custom material, relative to "assets/". The glossy material samples all three;
// the skybox material only colorTexture.
struct MaterialTextureFiles {
    std::string environmentTexture;
    std::string colorTexture;
    std::string normalTexture;
};

// The six vectors of a custom material's 96-byte uniform block, vector i at byte 16 * i. What they
// mean is up to the glossy and skybox shaders.
struct MaterialParameters {
    std::array<glm::vec4, 6> vectors{};
};

// A material drawn by the "glossy" shader pair: its parameter block at set 3, binding 0 and the
// environment, colour and normal images at set 4, bindings 0, 1 and 2. It never changes after
// construction.
class GlossyMaterial : public Brisel::Material
{
public:
    GlossyMaterial(const MaterialTextureFiles &files, const MaterialParameters &parameters);
    ~GlossyMaterial() override;
};

// A material drawn by the "skybox" shader pair: its parameter block at set 3, binding 0 and the
// colour image at set 4, binding 0. It never changes after construction.
class SkyboxMaterial : public Brisel::Material
{
public:
    SkyboxMaterial(const MaterialTextureFiles &files, const MaterialParameters &parameters);
    ~SkyboxMaterial() override;
};

// The render states of a mesh drawn with a single-sided material (glTF's default): back faces are
// not drawn. Front faces are those wound counter-clockwise, as glTF winds them, or clockwise for a
// mesh whose vertices were moved by a mirroring transform, which turns every winding round.
Brisel::RenderStateSet singleSidedRenderStates(bool mirrored);

using CustomMaterialFactories = std::unordered_map<std::string, std::function<std::unique_ptr<Brisel::Material>()>>;

// The materials a model names instead of describing them: "CarPaint", "DarkGlass", "DarkGloss",
// "Dark", "Chrome", "Plate", "Tire", "ShadowPlane" and "Skybox". Every call of a factory builds a
// new material, which decodes its images again.
CustomMaterialFactories customMaterialFactory();

} // namespace tav::brisel
