#pragma once

#include "storage_test_fixture.h"

#include <Brisel/gui/material.h>
#include <Brisel/gui/render/algorithm/pipeline_cache.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/buffer.h>
#include <VelGpu/graphics_pipeline_options.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VelGpu {
class CommandRecorder;
class RenderPassCommandRecorder;
} // namespace VelGpu

namespace OkrelTest {

using LayoutHandle = VelGpu::Handle<VelGpu::BindGroupLayout_t>;

// A running renderer with programs of the fixture shaders, their pipelines from the render-algorithm
// base, and one-row draws recorded directly through the GPU layer and read back.
class BindGroupTest : public StorageTest
{
protected:
    void TearDown() override;

    static std::vector<uint32_t> loadWords(const std::string &name);
    // A program of the full-screen vertex shader and the named fragment shader, known to the renderer.
    Brisel::ShaderProgram *program(const std::string &fragment);
    // A material of the program, known to the material storage.
    Brisel::Material *material(Brisel::ShaderProgram *program);
    // The pipeline of the program for a one-sample RGBA8 target.
    const Brisel::Render::GraphicsPipeline *pipeline(Brisel::ShaderProgram *program);
    // A GPU-only uniform buffer holding data.
    VelGpu::Buffer uniformBuffer(const std::vector<float> &data);

    // Records uploads(recorder) before the pass, then a pass over a width x 1 target in which the
    // pipeline is bound, bind(pass) records the bind groups and one full-screen triangle is drawn;
    // submits, waits and returns the row.
    std::vector<Rgba8> draw(uint32_t width, const Brisel::Render::GraphicsPipeline &pipeline,
                            const std::function<void(VelGpu::RenderPassCommandRecorder &)> &bind,
                            const std::function<void(VelGpu::CommandRecorder &)> &uploads = {});

    std::vector<std::unique_ptr<Brisel::ShaderProgram>> m_programs;
    std::vector<std::unique_ptr<Brisel::Material>> m_materials;
    Brisel::RenderStateSet m_states{ colorStates() };
    VelGpu::VertexOptions m_noVertices;

private:
    static Brisel::RenderStateSetOptions colorStates();
};

// Every channel of a colour in 0..1 as the UNORM bytes it is stored as.
Rgba8 unorm(float r, float g, float b, float a);
// Whether every channel is within one step.
bool near(const Rgba8 &a, const Rgba8 &b);

} // namespace OkrelTest
