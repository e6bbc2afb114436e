/*
 * Builds materials from a shader pair, one block of six vectors and a set of images, and offers
 * them as a table of named presets. customMaterialFactory only stores file names and numbers; a
 * material, with its shader program, buffer and textures, comes into being when a factory from the
 * table is called. GlossyMaterial and SkyboxMaterial go through the same helpers and differ in
 * their shaders and in the images they bind. singleSidedRenderStates stands apart and supplies the
 * culling state for geometry seen from one side.
 */
#include "materials.h"

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace tav::brisel {

namespace {

using UniformBuffer = Brisel::PresetBuffer<1, 2, 16>;

// Both material kinds use these descriptor set numbers, and resources are matched to the shaders
// by number alone, so a change here needs the same change in the glossy and skybox shaders.
constexpr uint32_t blockSet = 3;
constexpr uint32_t textureSet = 4;

void setShaderPair(Brisel::Material &material, std::string_view name)
{
    auto *program = material.createChild<Brisel::SpirVShaderProgram>();
    // The string_view is turned into a string first because the concatenation needs one.
    program->vertexShader.set("brisel/shaders/" + std::string(name) + ".vert.spv");
    program->fragmentShader.set("brisel/shaders/" + std::string(name) + ".frag.spv");
    material.shaderProgram.set(program);
}

void setParameterBlock(Brisel::Material &material, const MaterialParameters &parameters)
{
    static_assert(sizeof(parameters.vectors) == 96, "the block is six tightly packed vec4");
    // The vectors are copied as raw bytes, so their order in the array is their order in the
    // shader's block: vector n starts at byte 16 * n, counted from 0.
    std::vector<uint8_t> bytes(sizeof(parameters.vectors));
    std::memcpy(bytes.data(), parameters.vectors.data(), bytes.size());
    auto *buffer = material.createChild<UniformBuffer>();
    // The size has to be read before the next line moves the vector away, after which its size can
    // no longer be relied on.
    buffer->size.set(bytes.size());
    buffer->data.set(std::move(bytes));
    material.setUniformBuffer(blockSet, 0, buffer, 0);
}

// The images are decoded here, once per material; a missing one leaves a failed texture bound.
void setImage(Brisel::Material &material, uint32_t binding, const std::string &file)
{
    auto *texture = material.createChild<Brisel::Texture2D>();
    texture->minFilter.set(Brisel::Texture::Nearest);
    texture->setSourcePath("assets/" + file);
    material.setTexture(textureSet, binding, texture);
}

constexpr glm::vec4 zero(0.0f);

// Wraps a concrete material type so that the table can hold both kinds behind one signature that
// returns the base class.
template<typename MaterialType>
std::function<std::unique_ptr<Brisel::Material>()> factory(MaterialTextureFiles files, MaterialParameters parameters)
{
    // Files and parameters are held by value because the factory outlives the call that built the
    // table. They are passed on without being moved from, so the same factory can be called
    // repeatedly, and each call returns a separate material owned by the caller.
    return [files = std::move(files), parameters] {
        return std::unique_ptr<Brisel::Material>(std::make_unique<MaterialType>(files, parameters));
    };
}

} // namespace

GlossyMaterial::GlossyMaterial(const MaterialTextureFiles &files, const MaterialParameters &parameters)
{
    setShaderPair(*this, "glossy");
    setParameterBlock(*this, parameters);
    // The binding numbers are fixed by the shader: environment at 0, colour at 1, normals at 2.
    setImage(*this, 0, files.environmentTexture);
    setImage(*this, 1, files.colorTexture);
    setImage(*this, 2, files.normalTexture);
}

GlossyMaterial::~GlossyMaterial() = default;

// Binding 0 holds the colour image here, where GlossyMaterial has its environment. The other two
// file names are ignored, so those images are not decoded for a skybox.
SkyboxMaterial::SkyboxMaterial(const MaterialTextureFiles &files, const MaterialParameters &parameters)
{
    setShaderPair(*this, "skybox");
    setParameterBlock(*this, parameters);
    setImage(*this, 0, files.colorTexture);
}

SkyboxMaterial::~SkyboxMaterial() = default;

Brisel::RenderStateSet singleSidedRenderStates(bool mirrored)
{
    Brisel::RenderStateSet states;
    // This is a reference into states, so the settings below land in the set that is returned.
    Brisel::PrimitiveRasterizerState &rasterizer = states.primitiveRasterizerState();
    rasterizer.cullMode.set(VelGpu::CullModeFlagBits::Back);
    // A transform that mirrors, such as a scale of -1 along one axis, reverses the winding of the
    // triangles on screen. Swapping the front face along with it keeps back-face culling from
    // removing the visible side.
    rasterizer.frontFace.set(mirrored ? VelGpu::FrontFace::Clockwise : VelGpu::FrontFace::CounterClockwise);
    return states;
}

CustomMaterialFactories customMaterialFactory()
{
    // The paths are relative to the assets directory, which setImage puts in front: "white.png" is
    // read from assets/white.png.
    const std::string venice2k = "gltf/venice1-env-2k.png";
    const std::string venice512 = "gltf/venice1-env-spec0_05-512.png";
    const std::string white = "white.png";
    const std::string normal = "normal.png";

    CustomMaterialFactories factories;
    // The shader tells the six vectors apart by position only, so a zero entry still has to be
    // written out. Here the fifth is zero and holds the sixth at byte 80; leaving it out would
    // shift the last vector to byte 64.
    factories.emplace("CarPaint", factory<GlossyMaterial>({ venice2k, white, normal },
                                                          { { glm::vec4(-1, 1, 1.5f, 2), glm::vec4(0.1f, 0.1f, 0.1f, 0),
                                                              glm::vec4(1, 1, 1, 2.5f), glm::vec4(1, 0.5f, 0.7f, 0), zero,
                                                              glm::vec4(1, 1, 1.2f, 0) } }));
    factories.emplace("DarkGlass", factory<GlossyMaterial>({ white, white, normal },
                                                           { { glm::vec4(-1, 1, 1.5f, 2), glm::vec4(0.08f, 0.08f, 0.08f, 0),
                                                               glm::vec4(1, 1, 1, 1.5f), zero, zero,
                                                               glm::vec4(0, 1, 1.2f, 0) } }));
    factories.emplace("DarkGloss", factory<GlossyMaterial>({ venice2k, white, normal },
                                                           { { glm::vec4(1, 1, 1, 2), zero, glm::vec4(0.7f, 0.7f, 0.7f, 1),
                                                               zero, zero, glm::vec4(1, 1, 1.2f, 0) } }));
    factories.emplace("Dark", factory<GlossyMaterial>({ venice512, white, normal },
                                                      { { glm::vec4(1, 1, 1.5f, 2), zero, glm::vec4(1, 1, 1, 0.3f), zero,
                                                          zero, glm::vec4(1, 1, 1.2f, 0) } }));
    factories.emplace("Chrome", factory<GlossyMaterial>({ venice512, white, normal },
                                                        { { glm::vec4(1, 1, 0.5f, 2), glm::vec4(1, 1, 1, 0),
                                                            glm::vec4(0, 0, 0, 2), zero, zero, glm::vec4(0.8f, 1, 1.2f, 0) } }));
    // The image names mix the shared strings above with files used by this preset alone; both
    // kinds get the same prefix in setImage.
    factories.emplace("Plate", factory<GlossyMaterial>({ white, "gltf/plate-varnholt.png", "gltf/plate-varnholt-normal.png" },
                                                       { { glm::vec4(1, 1, 1, 2), glm::vec4(0.25f, 0.25f, 0.25f, 0),
                                                           glm::vec4(1, 1, 1, 1), glm::vec4(1, 1, 1, 0),
                                                           glm::vec4(1, 1, 1, 1), glm::vec4(0, 1, 1.2f, 0) } }));
    factories.emplace("Tire", factory<GlossyMaterial>({ venice512, white, "gltf/tire-normal.png" },
                                                      { { glm::vec4(1, 1, 1, 2), zero, glm::vec4(1, 1, 1, 0.5f), zero,
                                                          glm::vec4(1, 1, 1, 0.1f), glm::vec4(0.09f, 1, 1.2f, 0) } }));
    factories.emplace("ShadowPlane", factory<GlossyMaterial>({ white, "gltf/shadow-car-2-opaque.png", normal },
                                                             { { glm::vec4(1, 1, 1, 2), zero, glm::vec4(1, 1, 1, 0),
                                                                 glm::vec4(0.37f, 0.37f, 0.42f, 0),
                                                                 glm::vec4(0.37f, 0.37f, 0.42f, 1),
                                                                 glm::vec4(0, 1, 1.2f, 0) } }));
    // Three files and six vectors are given as for the glossy presets because both kinds share the
    // parameter types, though SkyboxMaterial loads only the colour image.
    factories.emplace("Skybox", factory<SkyboxMaterial>({ white, venice512, normal },
                                                        { { glm::vec4(1, 1, 1, 2), zero, glm::vec4(1, 1, 1, 1), zero, zero,
                                                            glm::vec4(0, 1, 1.2f, 0) } }));
    return factories;
}

} // namespace tav::brisel
