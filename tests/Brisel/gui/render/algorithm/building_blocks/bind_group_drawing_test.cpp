// The blocks of the descriptor-set convention drawing together on lavapipe, with pipelines of the
// render-algorithm base and passes recorded directly through the GPU layer: a shader reads the model
// matrix at a dynamic offset, the lights block, a material uniform block and a material texture,
// and writes what it reads into its row, which is read back for frame slots 0 and 1. A second
// shader samples a texture alone in set 2, as the program's stereo image does.
#include "bind_group_test_fixture.h"

#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/material_bind_group_handler.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/device.h>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <vector>

namespace OkrelTest {
namespace {

using namespace Brisel::Render::BuildingBlocks::BindGroups;
using Brisel::Forward::BuildingBlocks::BindGroups::EntityBindGroup;
using Brisel::Forward::BuildingBlocks::BindGroups::LightBindGroup;

std::vector<uint8_t> floatBytes(const std::vector<float> &values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class BindGroupDrawingTest : public BindGroupTest
{
protected:
    void SetUp() override
    {
        BindGroupTest::SetUp();
        if (HasFatalFailure())
            return;
        const uint64_t alignment = m_renderer->device()->adapter()->properties().limits.minUniformBufferOffsetAlignment;
        m_pool.stride = Brisel::ModelMatrixUBO::strideFor(alignment);
        m_pool.buffer = m_renderer->device()->createBuffer(
                { .label = "model matrices",
                  .size = Brisel::ModelMatrixUBO::Size,
                  .usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit,
                  .memoryUsage = VelGpu::MemoryUsage::GpuOnly });
        m_entityTransform = m_entity.createComponent<Brisel::Transform>();
        m_entityBlock.modelMatrixUbo = [this](uint32_t) -> Brisel::ModelMatrixUBO & { return m_pool; };
        m_entityBlock.modelMatrixSlot = 1; // a non-zero dynamic offset
        m_entityBlock.entity = &m_entity;
    }

    void TearDown() override
    {
        if (m_renderer) {
            VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
            for (Brisel::Render::BuildingBlocks::BindGroups::BindGroup *block :
                 std::initializer_list<Brisel::Render::BuildingBlocks::BindGroups::BindGroup *>{ &m_entityBlock,
                                                                                                 &m_lightBlock }) {
                block->releaseBindGroups(deleter);
                block->release(deleter);
            }
            for (const std::unique_ptr<Brisel::Texture> &texture : m_textures)
                m_renderer->textureStorage().remove(texture.get());
            for (const std::unique_ptr<Brisel::Buffer> &buffer : m_buffers)
                m_renderer->bufferStorage().remove(buffer.get());
            m_pool.buffer = {};
        }
        BindGroupTest::TearDown();
    }

    // A 1x1 RGBA8 texture of one colour, known to the texture storage unless told otherwise.
    Brisel::Texture *texture(const Rgba8 &color, bool known = true)
    {
        auto texture = std::make_unique<Brisel::Texture2D>();
        texture->objectName = "test texture";
        texture->pixelBytes.assign(color.begin(), color.end());
        fill(*texture);
        if (known)
            m_renderer->textureStorage().add(texture.get());
        return m_textures.emplace_back(std::move(texture)).get();
    }

    static void fill(Brisel::Texture &texture)
    {
        texture.width.set(1);
        texture.height.set(1);
        texture.format.set(VelGpu::Format::R8G8B8A8_UNORM);
        texture.data.set(texture.pixelBytes.data());
    }

    // A uniform buffer of the scene, host-visible or not, known to the buffer storage.
    Brisel::Buffer *sceneBuffer(uint64_t size, bool hostVisible)
    {
        auto buffer = std::make_unique<Brisel::Buffer>();
        buffer->objectName = "material uniforms";
        buffer->size.set(size);
        buffer->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::TransferSrcBit
                          | VelGpu::BufferUsageFlagBits::UniformBufferBit);
        buffer->memoryUsage.set(hostVisible ? VelGpu::MemoryUsage::CpuToGpu : VelGpu::MemoryUsage::GpuOnly);
        buffer->data.set(std::vector<uint8_t>(size, 0));
        m_renderer->bufferStorage().add(buffer.get());
        return m_buffers.emplace_back(std::move(buffer)).get();
    }

    // One handler per material set of the program, with bind groups for the pipeline's layouts, as
    // the forward algorithm makes them when it first draws the material.
    Brisel::DefaultMaterialStorage::MaterialResources *makeHandlers(Brisel::Material *material,
                                                                    const Brisel::Render::GraphicsPipeline &pipeline)
    {
        Brisel::DefaultMaterialStorage::MaterialResources *record = m_renderer->materialStorage().resources(material);
        EXPECT_NE(record, nullptr);
        if (!record)
            return nullptr;
        if (record->needsBindGroups(pipeline.bindGroupLayouts)) {
            for (const SelectedSet &set : materialResourceSets(material->shaderProgram.get()->resourceSets()))
                record->add(std::make_unique<MaterialBindGroupHandler>(set, material));
            record->createBindGroups(m_renderer, pipeline.bindGroupLayouts, material);
        }
        return record;
    }

    // The blocks' share of a frame: rewrites, then uploads before the pass, and binds in it.
    std::vector<Rgba8> drawFrame(uint32_t width, const Brisel::Render::GraphicsPipeline &pipeline,
                                 Brisel::DefaultMaterialStorage::MaterialResources &record, uint32_t frame)
    {
        const std::vector<LayoutHandle> &layouts = pipeline.bindGroupLayouts;
        for (auto *handler : record.bindGroups)
            handler->updateFrame(frame);
        m_renderer->lightStorage().updateLightPositions();
        const auto uploads = [&](VelGpu::CommandRecorder &recorder) {
            m_entityBlock.recordUploads(&recorder, m_renderer, frame);
            Brisel::Render::recordBufferUpload(recorder, *m_renderer->threadUploadResources(), m_pool.buffer.handle(),
                                               m_pool.data);
            m_lightBlock.recordUploads(&recorder, m_renderer, frame);
            for (auto *handler : record.bindGroups)
                handler->recordUploads(&recorder, m_renderer, frame);
        };
        return draw(
                width, pipeline,
                [&](VelGpu::RenderPassCommandRecorder &pass) {
                    m_entityBlock.bind(layouts[0], &pass, frame);
                    if (layouts.size() > 2)
                        m_lightBlock.bind(layouts[2], &pass, frame);
                    for (auto *handler : record.bindGroups)
                        handler->bind(handler->set() < layouts.size() ? layouts[handler->set()] : LayoutHandle{},
                                      &pass, frame);
                },
                uploads);
    }

    Brisel::ModelMatrixUBO m_pool;
    Brisel::Entity m_entity;
    Brisel::Transform *m_entityTransform = nullptr;
    EntityBindGroup m_entityBlock;
    LightBindGroup m_lightBlock;
    std::vector<std::unique_ptr<Brisel::Texture>> m_textures;
    std::vector<std::unique_ptr<Brisel::Buffer>> m_buffers;
};

TEST_F(BindGroupDrawingTest, TheShaderReadsEveryBlockOfTheConventionInBothFrameSlots)
{
    Brisel::ShaderProgram *forward = program("forward");
    Brisel::Material *material = this->material(forward);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(forward);
    ASSERT_TRUE(pipeline && pipeline->isValid());

    // Lights: the first one's colour, the count, and its position from its entity's transform.
    Brisel::Entity lightEntity;
    lightEntity.createComponent<Brisel::Transform>()->worldMatrix.set(
            glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 0.4f, 0.6f)));
    for (int i = 0; i < 3; ++i) {
        auto *light = lightEntity.createComponent<Brisel::Light>();
        light->color.set(i == 0 ? glm::vec4(0.8f, 0.6f, 0.4f, 0.2f) : glm::vec4(1.0f));
        m_renderer->lightStorage().add(light);
    }

    // The material: a texture in set 4 and a host-visible uniform buffer in set 3 at offset 32,
    // whose bytes come from the callback, one tint per frame.
    Brisel::Buffer *uniforms = sceneBuffer(256, true);
    material->setUniformBuffer(3, 1, uniforms, 32);
    material->setTexture(4, 0, texture({ 51, 102, 153, 204 }));
    uint32_t currentFrame = 0;
    material->setUboDataCallback([&currentFrame](uint32_t set, uint32_t binding) {
        EXPECT_EQ(set, 3u);
        EXPECT_EQ(binding, 1u);
        return currentFrame == 0 ? floatBytes({ 0.2f, 0.4f, 0.6f, 0.8f, 0.0f, 0.2f, 0.4f, 1.0f })
                                 : floatBytes({ 0.8f, 0.6f, 0.4f, 0.2f, 1.0f, 0.4f, 0.2f, 0.0f });
    });
    m_renderer->materialStorage().update(material);

    m_lightBlock.update(m_renderer);
    m_entityBlock.createBindGroups(pipeline->bindGroupLayouts[0], m_renderer, material);
    m_lightBlock.createBindGroups(pipeline->bindGroupLayouts[2], m_renderer, material);
    EXPECT_EQ(m_entityBlock.dynamicOffset, m_pool.stride);
    Brisel::DefaultMaterialStorage::MaterialResources *record = makeHandlers(material, *pipeline);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bindGroups.size(), 2u);
    EXPECT_FALSE(record->needsBindGroups(pipeline->bindGroupLayouts));

    const glm::vec3 translations[2] = { glm::vec3(0.2f, 0.4f, 0.6f), glm::vec3(0.6f, 0.2f, 0.4f) };
    const Rgba8 tints[2][2] = { { unorm(0.2f, 0.4f, 0.6f, 0.8f), unorm(0.0f, 0.2f, 0.4f, 1.0f) },
                                { unorm(0.8f, 0.6f, 0.4f, 0.2f), unorm(1.0f, 0.4f, 0.2f, 0.0f) } };
    for (uint32_t frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        currentFrame = frame;
        m_entityTransform->worldMatrix.set(glm::translate(glm::mat4(1.0f), translations[frame]));
        const std::vector<Rgba8> row = drawFrame(6, *pipeline, *record, frame);
        ASSERT_EQ(row.size(), 6u);
        const glm::vec3 &t = translations[frame];
        EXPECT_PRED2(near, row[0], unorm(t.x, t.y, t.z, 1.0f));
        EXPECT_PRED2(near, row[1], unorm(0.8f, 0.6f, 0.4f, 0.2f));
        EXPECT_PRED2(near, row[2], unorm(0.3f, 0.2f, 0.4f, 0.6f));
        EXPECT_PRED2(near, row[3], tints[frame][0]);
        EXPECT_PRED2(near, row[4], tints[frame][1]);
        EXPECT_PRED2(near, row[5], (Rgba8{ 51, 102, 153, 204 }));
    }
}

TEST_F(BindGroupDrawingTest, ATextureAloneInSetTwoIsAMaterialSetAndALateTextureReplacesItsFallback)
{
    Brisel::ShaderProgram *image = program("image");
    Brisel::Material *material = this->material(image);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(image);
    ASSERT_TRUE(pipeline && pipeline->isValid());

    // Not loaded yet: known to the storage, but without a format it has no image.
    auto *late = static_cast<Brisel::Texture2D *>(texture({ 0, 128, 255, 255 }, false));
    late->data.set(nullptr);
    late->format.set(VelGpu::Format::UNDEFINED);
    m_renderer->textureStorage().add(late);
    ASSERT_FALSE(m_renderer->textureResource(late) && m_renderer->textureResource(late)->view.isValid());
    material->setTexture(2, 0, late);
    // No buffer for the material block: a zero-filled one takes the callback's bytes.
    material->setUboDataCallback([](uint32_t, uint32_t) { return floatBytes({ 0.2f, 0.4f, 0.6f, 0.8f }); });
    m_renderer->materialStorage().update(material);

    m_entityBlock.createBindGroups(pipeline->bindGroupLayouts[0], m_renderer, material);
    Brisel::DefaultMaterialStorage::MaterialResources *record = makeHandlers(material, *pipeline);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bindGroups.size(), 2u);
    EXPECT_EQ(record->bindGroups[0]->set(), 2u);
    EXPECT_EQ(record->bindGroups[1]->set(), 4u);

    const Rgba8 white = { 255, 255, 255, 255 };
    for (uint32_t frame = 0; frame < 2; ++frame) {
        const std::vector<Rgba8> row = drawFrame(3, *pipeline, *record, frame);
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[0], white) << frame;
        EXPECT_PRED2(near, row[1], unorm(0.2f, 0.4f, 0.6f, 0.8f));
        EXPECT_PRED2(near, row[2], unorm(0.0f, 0.0f, 0.0f, 1.0f));
    }

    // The load finishes: the storage makes the image, and each slot takes it on its next frame.
    fill(*late);
    m_renderer->textureStorage().update(late);
    for (uint32_t frame = 0; frame < 2; ++frame) {
        const std::vector<Rgba8> row = drawFrame(3, *pipeline, *record, frame);
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[0], (Rgba8{ 0, 128, 255, 255 })) << frame;
    }
}

} // namespace
} // namespace OkrelTest
