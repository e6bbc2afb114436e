#pragma once

#include "renderer_fixture.h"

#include <image_comparison.h>

#include <Brisel/core/entity.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/render/algorithm/building_blocks/capture_recorder.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/shader_program.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Brisel {
class MeshRenderer;
}

namespace OkrelTest {

// The stereo forward algorithm with a capture recorded into each frame after the passes, as the
// program's own algorithm takes screenshots.
class CapturingForwardAlgorithm : public Brisel::StereoForwardAlgorithm
{
public:
    VelGpu::Handle<VelGpu::GpuSemaphore_t>
    submitCommandBuffers(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                         VelGpu::Handle<VelGpu::Fence_t> fence) override;

    Brisel::Render::BuildingBlocks::Algorithm::CaptureRecorder capture{ this };
    int submittedFrames = 0;
};

// A lavapipe renderer with the forward algorithm drawing into offscreen targets: a two-layer stereo
// target (list index 0) and, unless the stereo target is presented itself, a one-layer present
// target (list index 1). Materials are made from the test's shader files, meshes have no buffers and
// mesh renderers draw with explicit draw commands.
class StereoForwardFrameTest : public RendererTest
{
protected:
    struct Targets {
        uint32_t stereoWidth = 8;
        uint32_t height = 6;
        uint32_t presentWidth = 16;
        // Mode 5's set-up: one two-layer target is both the stereo and the present target.
        bool presentStereo = false;
        Brisel::RenderAlgorithm::SamplesCount samples = Brisel::RenderAlgorithm::SamplesCount::Samples1;
    };

    void TearDown() override;
    // Uninstalls the algorithm and takes the scene's resources out of the storages.
    void releaseScene();

    CapturingForwardAlgorithm *install(const Targets &targets);
    // A program from two of the test's compiled shaders and a material drawing with it.
    Brisel::Material *addMaterial(const std::string &vertexShader, const std::string &fragmentShader);
    // A ready mesh renderer of a new entity with that layer mask, drawing count vertices of mesh
    // (the fixture's empty mesh when null).
    Brisel::MeshRenderer *addMeshRenderer(Brisel::Material *material, uint32_t count = 6, uint32_t layerMask = 1,
                                          Brisel::Mesh *mesh = nullptr);
    void removeMeshRenderer(Brisel::MeshRenderer *meshRenderer);
    void runFrames(int count);
    // The target's current colour image after the next frames, all layers side by side.
    Image capture(uint32_t listIndex);

    static std::vector<uint32_t> loadWords(const std::string &name);

    CapturingForwardAlgorithm *m_algorithm = nullptr;
    Brisel::Mesh m_mesh;
    std::vector<std::unique_ptr<Brisel::ShaderProgram>> m_programs;
    std::vector<std::unique_ptr<Brisel::Material>> m_materials;
    std::vector<std::unique_ptr<Brisel::Mesh>> m_meshes;
    std::vector<std::unique_ptr<Brisel::Entity>> m_entities;
    bool m_meshAdded = false;
};

// The colours the view-colour shader writes into the left and right eye layers, in bytes.
inline constexpr Rgba8 LeftEyeColor{ 204, 51, 102, 255 };
inline constexpr Rgba8 RightEyeColor{ 51, 153, 255, 255 };

} // namespace OkrelTest
