#pragma once

#include "bind_group_test_fixture.h"

#include <Brisel/core/entity.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/texture.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>
#include <Brisel/gui/render/algorithm/render_states.h>

#include <VelGpu/graphics_pipeline_options.h>

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Brisel {
class Light;
}

namespace TavTest {

using OkrelTest::Rgba8;

// The render phases' fixed-function states as the program's renderer builds them, with the colour
// and depth formats the stereo target has filled in, as the algorithm does.
enum class Phase { Skybox, Opaque, Alpha, CursorBillboard, FocusPlaneAndCursor, FocusArea, Frustums, StereoImage };
Brisel::RenderStateSetOptions phaseStates(Phase phase, VelGpu::PrimitiveTopology topology);

// One element's draw: the pair from the run folder, its mesh and its material's blocks and images.
struct ElementDraw {
    std::string pair;
    VelGpu::VertexOptions format;
    std::vector<uint8_t> vertices;
    std::vector<uint32_t> indices; // empty: a draw of every vertex
    Brisel::RenderStateSetOptions states;
    // The material's uniform blocks and textures, by (set, binding).
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> blocks;
    std::map<std::pair<uint32_t, uint32_t>, Brisel::Texture *> textures;
    glm::mat4 model{ 1.0f };
};

// Both eyes' layers of a drawn two-layer target.
struct StereoImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<std::vector<Rgba8>, 2> layers;
    Rgba8 at(uint32_t layer, uint32_t x, uint32_t y) const { return layers[layer][size_t(y) * width + x]; }
};

// Draws the program's shader pairs on a lavapipe renderer as the stereo forward algorithm does:
// pipelines of the render-algorithm base for two views, the framework's entity, lights and material
// bind groups, a camera block over both eyes, into a two-layer target with depth in one multiview
// pass. Validation messages fail the test.
class ProgramShaderTest : public OkrelTest::BindGroupTest
{
public:
    static constexpr uint32_t Size = 64;
    static constexpr VelGpu::Format ColorFormat = VelGpu::Format::R8G8B8A8_UNORM;
    static constexpr VelGpu::Format DepthFormat = VelGpu::Format::D32_SFLOAT;
    // The clear colour of the target: no shader draws it.
    static constexpr Rgba8 ClearColor{ 0, 0, 255, 255 };

    // The two eyes: 0.2 apart at (0, 0, 3), looking at the origin, 60 degree perspective.
    static std::vector<uint8_t> cameraBlock(const glm::vec3 &eyeCenter = glm::vec3(0.0f, 0.0f, 3.0f));
    static glm::mat4 eyeViewProjection(uint32_t eye);

protected:
    void SetUp() override;
    void TearDown() override;

    Brisel::ShaderProgram *pair(const std::string &name);
    // A 2 x 2 RGBA8 texture of four texels (top left, top right, bottom left, bottom right), sampled
    // nearest, known to the renderer.
    Brisel::Texture *texture(const std::array<Rgba8, 4> &texels);
    // An image of the run folder's assets/, known to the renderer.
    Brisel::Texture *asset(const std::string &name);
    // A directional light of the scene, shining along direction.
    Brisel::Light *directionalLight(const glm::vec3 &direction, float intensity = 1.0f);

    // Records and submits one frame of the element; fails the test when the pipeline cannot be made.
    StereoImage draw(const ElementDraw &element, const std::vector<uint8_t> &camera = cameraBlock());

    Brisel::ModelMatrixUBO m_pool;
    Brisel::Entity m_entity;
    Brisel::Entity m_lightEntity;
    Brisel::Forward::BuildingBlocks::BindGroups::EntityBindGroup m_entityBlock;
    Brisel::Forward::BuildingBlocks::BindGroups::LightBindGroup m_lightBlock;
    std::vector<std::unique_ptr<Brisel::Texture>> m_textures;
    std::vector<std::unique_ptr<Brisel::Buffer>> m_buffers;
};

std::vector<uint8_t> floatBytes(const std::vector<float> &values);

} // namespace TavTest
