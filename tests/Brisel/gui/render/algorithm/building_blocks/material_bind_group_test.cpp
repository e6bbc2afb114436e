// Material bind-group handlers on lavapipe: where a host-visible buffer's entries and uploads land,
// the countdown that rewrites each frame slot after a texture change, a uniform buffer made again,
// the first of two textures for one binding, handlers for a second pipeline, and shaders that break
// the descriptor-set convention.
#include "bind_group_test_fixture.h"

#include <log_capture.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/material_bind_group_handler.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/upload_resources.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace OkrelTest {
namespace {

using namespace Brisel::Render::BuildingBlocks::BindGroups;
using Brisel::DefaultMaterialStorage;

// Owns the textures and buffers a test registers with the renderer's storages, and adds helpers
// that make a material's handlers, read a GPU buffer back and draw with the convention's blocks in
// both frame slots.
class MaterialBindGroupTest : public BindGroupTest
{
protected:
    // The storages were given raw pointers, so the objects are taken out before the base class
    // tears down. The objects themselves are members and live until the fixture is destroyed.
    // Without a renderer there is nothing to take out, but the base teardown still runs.
    void TearDown() override
    {
        if (m_renderer) {
            for (const std::unique_ptr<Brisel::Texture> &texture : m_textures)
                m_renderer->textureStorage().remove(texture.get());
            for (const std::unique_ptr<Brisel::Buffer> &buffer : m_buffers)
                m_renderer->bufferStorage().remove(buffer.get());
        }
        BindGroupTest::TearDown();
    }

    // Its texels cover sizes up to 4x4, so that a test may grow it.
    Brisel::Texture *texture(uint32_t size)
    {
        auto texture = std::make_unique<Brisel::Texture2D>();
        texture->objectName = "test texture";
        // 4 by 4 texels of 4 bytes each make 64 bytes. A 1x1 texture uses the first 4 of them, and
        // growing it to 2 or 4 texels a side needs no new data.
        texture->pixelBytes.assign(size_t(4) * 4 * 4, 0x80);
        texture->width.set(size);
        texture->height.set(size);
        texture->format.set(VelGpu::Format::R8G8B8A8_UNORM);
        // Points into the texture's own pixelBytes, so that vector must not be resized while the
        // texture is in use.
        texture->data.set(texture->pixelBytes.data());
        m_renderer->textureStorage().add(texture.get());
        // Moving the unique_ptr leaves the texture at the same address, so the pointer given to
        // the storage stays valid.
        return m_textures.emplace_back(std::move(texture)).get();
    }

    // Makes one handler for each set materialResourceSets selects, in that order, then creates
    // their bind groups from the pipeline's layouts. Call it after
    // materialStorage().update(material), because an update drops the handlers. Returns null if
    // the storage has no record of the material.
    DefaultMaterialStorage::MaterialResources *makeHandlers(Brisel::Material *material,
                                                            const Brisel::Render::GraphicsPipeline &pipeline)
    {
        DefaultMaterialStorage::MaterialResources *record = m_renderer->materialStorage().resources(material);
        if (!record)
            return nullptr;
        for (const SelectedSet &set : materialResourceSets(material->shaderProgram.get()->resourceSets()))
            record->add(std::make_unique<MaterialBindGroupHandler>(set, material));
        record->createBindGroups(m_renderer, pipeline.bindGroupLayouts, material);
        return record;
    }

    // Copies the GPU buffer into a host-readable one and returns its bytes. The source buffer
    // needs TransferSrcBit in its usage.
    std::vector<uint8_t> readBack(const Brisel::Buffer *buffer)
    {
        const Brisel::BufferStorage::BufferResources *record = m_renderer->bufferStorage().resources(
                const_cast<Brisel::Buffer *>(buffer));
        // The size comes from the GPU record, not from the Buffer's own property: a buffer with a
        // copy per frame is larger, such as 512 bytes for a size of 256.
        const uint64_t size = record->options.size;
        VelGpu::Device &device = *m_renderer->device();
        VelGpu::Buffer readable = device.createBuffer({ .label = "readback",
                                                        .size = size,
                                                        .usage = VelGpu::BufferUsageFlagBits::TransferDstBit,
                                                        .memoryUsage = VelGpu::MemoryUsage::GpuToCpu });
        // The map below needs the copy to be finished when this returns.
        Brisel::Render::Private::submitOnce(device, *m_renderer->queue(), [&](VelGpu::CommandRecorder &recorder) {
            recorder.copyBuffer({ .src = record->buffer, .srcOffset = 0, .dst = readable, .dstOffset = 0, .byteSize = size });
        });
        std::vector<uint8_t> result(size);
        // If mapping fails the result stays all zeros, at its full size.
        if (const void *mapped = readable.map()) {
            std::memcpy(result.data(), mapped, size);
            readable.unmap();
        }
        return result;
    }

    // One row drawn in each frame slot with the convention's entity and light blocks and the
    // material's blocks; uploads(recorder, slot) is recorded before each slot's pass.
    std::vector<std::vector<Rgba8>> drawBothSlots(
            Brisel::Material *material, const Brisel::Render::GraphicsPipeline &pipeline,
            const DefaultMaterialStorage::MaterialResources &record,
            const std::function<void(VelGpu::CommandRecorder &, uint32_t)> &uploads = {})
    {
        // Positions are brought up to date before lights.update below takes the light data over.
        m_renderer->lightStorage().updateLightPositions();
        Brisel::Forward::BuildingBlocks::BindGroups::EntityBindGroup entity;
        Brisel::Forward::BuildingBlocks::BindGroups::LightBindGroup lights;
        Brisel::ModelMatrixUBO pool;
        pool.buffer = uniformBuffer(std::vector<float>(Brisel::ModelMatrixUBO::Size / 4, 0.0f));
        // Has to be set before createBindGroups, which calls it and throws if it is empty. Both
        // frame slots get the same zero-filled pool.
        entity.modelMatrixUbo = [&pool](uint32_t) -> Brisel::ModelMatrixUBO & { return pool; };
        // The indices into the layouts are set numbers: the entity block belongs in set 0 and the
        // lights block in set 2.
        entity.createBindGroups(pipeline.bindGroupLayouts[0], m_renderer, material);
        lights.update(m_renderer);
        lights.createBindGroups(pipeline.bindGroupLayouts[2], m_renderer, material);
        std::vector<std::vector<Rgba8>> rows;
        for (uint32_t frame = 0; frame < 2; ++frame) {
            rows.push_back(draw(
                    6, pipeline,
                    [&](VelGpu::RenderPassCommandRecorder &pass) {
                        entity.bind(pipeline.bindGroupLayouts[0], &pass, frame);
                        lights.bind(pipeline.bindGroupLayouts[2], &pass, frame);
                        // Each material block is bound with the layout of its own set, so the
                        // record may hold any selection of sets the pipeline has.
                        for (auto *block : record.bindGroups)
                            block->bind(pipeline.bindGroupLayouts[block->set()], &pass, frame);
                    },
                    [&](VelGpu::CommandRecorder &recorder) {
                        // The default argument is an empty function, and calling that would throw.
                        if (uploads)
                            uploads(recorder, frame);
                    }));
        }
        // Both blocks are locals whose groups were used by the draws above, so their groups and
        // resources go to the deferred deleter before the blocks leave scope. The casts give the
        // list one common pointer type.
        for (Brisel::Render::BuildingBlocks::BindGroups::BindGroup *block :
             { static_cast<Brisel::Render::BuildingBlocks::BindGroups::BindGroup *>(&entity),
               static_cast<Brisel::Render::BuildingBlocks::BindGroups::BindGroup *>(&lights) }) {
            block->releaseBindGroups(m_renderer->threadResourceDeleter());
            block->release(m_renderer->threadResourceDeleter());
        }
        // The entity's bind groups name this buffer, so it goes to the deleter as well instead of
        // dying with the local pool.
        m_renderer->threadResourceDeleter()->currentBin().buffers.push_back(std::move(pool.buffer));
        return rows;
    }

    // Owners of what the tests register. Elements are held by pointer, so growing a vector never
    // moves a texture or buffer that a storage or material refers to.
    std::vector<std::unique_ptr<Brisel::Texture>> m_textures;
    std::vector<std::unique_ptr<Brisel::Buffer>> m_buffers;
};

// A 256-byte CpuToGpu buffer becomes 512 bytes on the GPU, one 256-byte copy per frame slot. The
// test uploads a different fill for each slot and checks every byte of the result.
TEST_F(MaterialBindGroupTest, AHostVisibleBufferGivesEachFrameItsOwnCopyAndTheUploadsLandThere)
{
    Brisel::ShaderProgram *forward = program("forward");
    Brisel::Material *material = this->material(forward);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(forward);
    ASSERT_TRUE(pipeline);
    auto buffer = std::make_unique<Brisel::Buffer>();
    buffer->size.set(256);
    // TransferDstBit lets the uploads copy in, TransferSrcBit lets readBack copy out, and
    // UniformBufferBit lets the material bind it.
    buffer->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::TransferSrcBit
                      | VelGpu::BufferUsageFlagBits::UniformBufferBit);
    buffer->memoryUsage.set(VelGpu::MemoryUsage::CpuToGpu);
    m_renderer->bufferStorage().add(buffer.get());
    Brisel::Buffer *uniforms = m_buffers.emplace_back(std::move(buffer)).get();
    material->setUniformBuffer(3, 1, uniforms, 0);
    material->setTexture(4, 0, texture(1));
    uint8_t fill = 0;
    // One binding has bytes, the others none: those record no copy.
    material->setUboDataCallback([&fill](uint32_t set, uint32_t binding) {
        return set == 3 && binding == 1 ? std::vector<uint8_t>(48, fill) : std::vector<uint8_t>();
    });
    m_renderer->materialStorage().update(material);
    DefaultMaterialStorage::MaterialResources *record = makeHandlers(material, *pipeline);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bindGroups.size(), 2u);
    // The cast holds because makeHandlers adds nothing but MaterialBindGroupHandler objects. They
    // follow the order of the selected sets: index 0 is set 3 and index 1 is set 4.
    const auto *handler = static_cast<const MaterialBindGroupHandler *>(record->bindGroups[0]);
    ASSERT_EQ(handler->set(), 3u);
    const MaterialBindGroupHandler::BoundResource &bound = handler->boundResources().at(1);
    // A frame's upload starts at uploadBase + frame * frameStride, so frame 0 writes at 0 and
    // frame 1 at 256. blockSize caps what is written there.
    EXPECT_EQ(bound.uploadBase, 0u);
    EXPECT_EQ(bound.frameStride, 256u);
    EXPECT_EQ(bound.blockSize, 32u);

    for (uint32_t frame = 0; frame < 2; ++frame) {
        fill = uint8_t(0x11 * (frame + 1));
        Brisel::Render::Private::submitOnce(*m_renderer->device(), *m_renderer->queue(),
                                            [&](VelGpu::CommandRecorder &recorder) {
                                                for (auto *block : record->bindGroups)
                                                    block->recordUploads(&recorder, m_renderer, frame);
                                                // Closed once the copies are recorded and while
                                                // still inside the callback, so before the commands
                                                // are submitted.
                                                m_renderer->threadUploadResources()->closeCurrentBlock();
                                            });
    }
    // The block's 32 bytes of each frame, cut from the 48 given, and nothing beyond.
    const std::vector<uint8_t> bytes = readBack(uniforms);
    ASSERT_EQ(bytes.size(), 512u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Bytes 32 to 47 are the telling ones: they would read 0x11 if all 48 bytes of the
        // callback's result had been copied.
        const uint8_t expected = i < 32 ? 0x11 : (i >= 256 && i < 288 ? 0x22 : 0);
        ASSERT_EQ(bytes[i], expected) << "byte " << i;
    }
}

// Follows one binding through two texture changes, the second arriving when only slot 0 has been
// rewritten, then draws with both slots.
TEST_F(MaterialBindGroupTest, ATextureChangeRewritesEachSlotOnceOnItsNextFrameAndASecondChangeRestartsTheCountdown)
{
    Brisel::ShaderProgram *forward = program("forward");
    Brisel::Material *material = this->material(forward);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(forward);
    ASSERT_TRUE(pipeline);
    // Two textures for one binding: the first in the list is bound.
    Brisel::Texture *first = texture(1);
    Brisel::Texture *second = texture(2);
    material->textures.set({ { 4, 0, first }, { 4, 0, second } });
    m_renderer->materialStorage().update(material);
    DefaultMaterialStorage::MaterialResources *record = makeHandlers(material, *pipeline);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bindGroups.size(), 2u);
    auto *handler = static_cast<MaterialBindGroupHandler *>(record->bindGroups[1]);
    ASSERT_EQ(handler->set(), 4u);
    // A reference into the handler, so the later checks see its current state without another
    // lookup.
    const MaterialBindGroupHandler::BoundResource &bound = handler->boundResources().at(0);
    EXPECT_EQ(bound.texture, first);
    EXPECT_EQ(bound.textureResources, m_renderer->textureResource(first));

    // Rewrites are seen as the countdown: 2 after a change, one less per frame that rewrote.
    const auto state = [&] { return std::pair(bound.dirty, bound.countdown); };
    second->width.set(4); // another binding's texture: nothing
    EXPECT_EQ(state(), std::pair(false, 0));
    // The change only marks the binding dirty. The countdown starts at the next updateFrame.
    first->width.set(2);
    EXPECT_EQ(state(), std::pair(true, 0));
    // Renews the texture's GPU resources first, so that updateFrame has the current ones to write
    // into the slot.
    m_renderer->textureStorage().update(first);
    // The dirty mark sets the countdown to 2, and rewriting slot 0 brings it down to 1. Slot 1 is
    // still to come.
    handler->updateFrame(0);
    EXPECT_EQ(state(), std::pair(false, 1));
    EXPECT_EQ(bound.textureResources, m_renderer->textureResource(first));
    first->width.set(1); // before slot 1 was rewritten: both slots again
    m_renderer->textureStorage().update(first);
    // The countdown starts again at 2 and drops to 1 with slot 1. Had it gone on from 1 it would
    // reach 0 here, and slot 0 would keep the resources of the first change.
    handler->updateFrame(1);
    EXPECT_EQ(state(), std::pair(false, 1));
    handler->updateFrame(0);
    EXPECT_EQ(state(), std::pair(false, 0));
    // With the countdown at 0 a further frame rewrites nothing.
    handler->updateFrame(1);
    EXPECT_EQ(state(), std::pair(false, 0));

    // Both slots draw with the texture's current image: no validation message, the texels show.
    const std::vector<std::vector<Rgba8>> rows = drawBothSlots(material, *pipeline, *record);
    for (const std::vector<Rgba8> &row : rows) {
        ASSERT_EQ(row.size(), 6u);
        // Every texel is 0x80 in all four channels, so the expected pixel does not depend on the
        // texture's size or on where it is sampled.
        EXPECT_EQ(row[5], (Rgba8{ 0x80, 0x80, 0x80, 0x80 }));
    }
}

// A buffer's size, usage, memory usage or export change makes its GPU buffer again and hands the old
// one to deferred release; the material is not told. Each frame slot's bind group must name the new
// buffer by the time the old one is destroyed, and the uploads must land in it.
TEST_F(MaterialBindGroupTest, AUniformBufferMadeAgainIsBoundInEachFrameSlotBeforeTheOldOneGoes)
{
    Brisel::ShaderProgram *forward = program("forward");
    Brisel::Material *material = this->material(forward);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(forward);
    ASSERT_TRUE(pipeline);
    m_buffers.push_back(makeBuffer(std::vector<uint8_t>(32, 0), false, VelGpu::BufferUsageFlagBits::UniformBufferBit));
    Brisel::Buffer *uniforms = m_buffers.back().get();
    m_renderer->bufferStorage().add(uniforms);
    material->setUniformBuffer(3, 1, uniforms, 0);
    float tint = 0.0f;
    material->setUboDataCallback([&tint](uint32_t set, uint32_t binding) {
        std::vector<uint8_t> bytes;
        // Gives 16 bytes for set 3, binding 1 and none for any other binding. tint is read at the
        // time of the call, so each frame can upload its own value.
        if (set == 3 && binding == 1) {
            const float values[4] = { tint, 0.5f, 0.25f, 1.0f };
            bytes.resize(sizeof(values));
            std::memcpy(bytes.data(), values, sizeof(values));
        }
        return bytes;
    });
    m_renderer->materialStorage().update(material);
    DefaultMaterialStorage::MaterialResources *record = makeHandlers(material, *pipeline);
    ASSERT_NE(record, nullptr);
    auto *handler = static_cast<MaterialBindGroupHandler *>(record->bindGroups[0]);
    ASSERT_EQ(handler->set(), 3u);

    // Kept to prove two things: that the resize really made another GPU buffer, and that this one
    // is gone later.
    const BufferHandle old = gpuBuffer(uniforms);
    // Only the buffer's storage is updated after this, not the material's, so the handler itself
    // has to notice the new buffer in updateFrame.
    uniforms->size.set(64);
    m_renderer->bufferStorage().update(uniforms);
    ASSERT_NE(gpuBuffer(uniforms), old);
    // The algorithm's frames: each slot's blocks are brought up to date after its fence.
    for (uint32_t frame = 0; frame < 2; ++frame) {
        // updateFrame comes before the slot's frame, so both slots name the new buffer after two
        // rounds. A slot left behind would still refer to the old buffer when it is destroyed.
        handler->updateFrame(frame);
        runFrame();
    }
    // One more frame, after which the deferred release must have destroyed the old buffer.
    runFrame();
    EXPECT_FALSE(exists(old));
    EXPECT_EQ(handler->boundResources().at(1).buffer, gpuBuffer(uniforms));

    const std::vector<std::vector<Rgba8>> rows =
            drawBothSlots(material, *pipeline, *record, [&](VelGpu::CommandRecorder &recorder, uint32_t frame) {
                // 0.25 for frame 0 and 0.5 for frame 1. It is set just before recordUploads, which
                // takes the bytes from the callback.
                tint = 0.25f * float(frame + 1);
                handler->recordUploads(&recorder, m_renderer, frame);
                m_renderer->threadUploadResources()->closeCurrentBlock();
            });
    for (uint32_t frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(rows[frame].size(), 6u);
        // Only the red channel differs between the slots, so a slot that missed its upload or read
        // the other buffer shows up as a wrong red value.
        EXPECT_TRUE(near(rows[frame][3], unorm(0.25f * float(frame + 1), 0.5f, 0.25f, 1.0f))) << "frame " << frame;
    }
}

// needsBindGroups has to answer for the exact list of layouts: handlers made for one pipeline do
// not serve another, nor an empty list.
TEST_F(MaterialBindGroupTest, AnotherPipelinesLayoutsNeedTheirOwnHandlers)
{
    Brisel::ShaderProgram *forward = program("forward");
    Brisel::ShaderProgram *image = program("image");
    Brisel::Material *material = this->material(forward);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(forward);
    const Brisel::Render::GraphicsPipeline *other = this->pipeline(image);
    ASSERT_TRUE(pipeline && other);
    DefaultMaterialStorage::MaterialResources *record = m_renderer->materialStorage().resources(material);
    ASSERT_NE(record, nullptr);
    // No handlers exist yet, so any list needs them.
    EXPECT_TRUE(record->needsBindGroups(pipeline->bindGroupLayouts));
    EXPECT_TRUE(record->needsBindGroups({}));
    makeHandlers(material, *pipeline);
    EXPECT_FALSE(record->needsBindGroups(pipeline->bindGroupLayouts));
    EXPECT_TRUE(record->needsBindGroups(other->bindGroupLayouts));
    EXPECT_TRUE(record->needsBindGroups({}));
    // A list shorter than a handler's set gives it a null layout: nothing is made.
    record->createBindGroups(m_renderer, { pipeline->bindGroupLayouts[0] }, material);
    // The call with the short list leaves both handlers in place, each still with the single
    // collection made for the first pipeline.
    EXPECT_EQ(record->bindGroups.size(), 2u);
    for (auto *handler : record->bindGroups)
        EXPECT_EQ(handler->collections().size(), 1u);

    // A change of the material drops every handler; the storage reset hands their groups over.
    m_renderer->materialStorage().update(material);
    EXPECT_TRUE(record->bindGroups.empty());
    EXPECT_TRUE(record->ownedBindGroups.empty());
}

// The program "misplaced" puts its entity block in set 3 and lets its lights block share set 2.
// Each fault is logged once, however many renderables, frame slots or materials meet it.
TEST_F(MaterialBindGroupTest, ShadersBreakingTheConventionLogTheSetOnceAndGetNoBindGroupsForIt)
{
    LogCapture log({ "bind groups" });
    Brisel::ShaderProgram *misplaced = program("misplaced");
    Brisel::Material *material = this->material(misplaced);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(misplaced);
    // Six layouts cover sets 0 to 5, so the indices 0, 2 and 4 used below are in range.
    ASSERT_TRUE(pipeline && pipeline->bindGroupLayouts.size() == 6);
    const std::vector<LayoutHandle> &layouts = pipeline->bindGroupLayouts;

    Brisel::ModelMatrixUBO pool;
    pool.buffer = uniformBuffer(std::vector<float>(Brisel::ModelMatrixUBO::Size / 4, 0.0f));
    // Fresh blocks on each pass stand for two renderables with one program, which shows that the
    // single message does not depend on a block's own state.
    for (int renderable = 0; renderable < 2; ++renderable) {
        Brisel::Forward::BuildingBlocks::BindGroups::EntityBindGroup entity;
        entity.modelMatrixUbo = [&pool](uint32_t) -> Brisel::ModelMatrixUBO & { return pool; };
        entity.createBindGroups(layouts[0], m_renderer, material);
        // The collection exists but is empty: the layout has been dealt with and has no groups,
        // unlike a null collection, which means nothing was made for it.
        ASSERT_NE(entity.collection(layouts[0]), nullptr);
        EXPECT_TRUE(entity.collection(layouts[0])->bindGroups.empty());
        Brisel::Forward::BuildingBlocks::BindGroups::LightBindGroup lights;
        lights.createBindGroups(layouts[2], m_renderer, material);
        EXPECT_TRUE(lights.collection(layouts[2])->bindGroups.empty());
        lights.release(m_renderer->threadResourceDeleter());
    }
    EXPECT_EQ(log.count(spdlog::level::err, "Shader program misplaced declares its Entity block in set 3, but the "
                                            "block belongs in set 0: it gets no bind groups"),
              1);
    EXPECT_EQ(log.count(spdlog::level::err,
                        "Shader program misplaced shares set 2 of its Lights block with other bindings: the set "
                        "gets no bind groups"),
              1);

    // The material takes set 4 alone: not the entity's, the lights', the camera's or the reserved
    // set. Its storage buffer stays unwritten, told once for both frame slots and both materials.
    Brisel::Material *second = this->material(misplaced);
    // The second material shares the program, so the count of 1 below spans both materials.
    for (Brisel::Material *each : { material, second }) {
        DefaultMaterialStorage::MaterialResources *record = makeHandlers(each, *pipeline);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->bindGroups.size(), 1u);
        EXPECT_EQ(record->bindGroups[0]->set(), 4u);
        // One bind group per frame slot is made even though binding 1 stays unwritten.
        EXPECT_EQ(record->bindGroups[0]->collection(layouts[4])->bindGroups.size(), 2u);
    }
    EXPECT_EQ(log.count(spdlog::level::err, "Shader program misplaced declares binding 1 of material set 4 with "
                                            "descriptor type 7, which materials cannot bind: it stays unwritten"),
              1);
    // No commands using this buffer were submitted, so it is dropped at once and not through the
    // deferred deleter as in drawBothSlots.
    pool.buffer = {};
}

// modelMatrixUbo is left unset, and calling an empty std::function throws std::bad_function_call.
TEST_F(MaterialBindGroupTest, AnEmptyModelMatrixProviderThrowsAndUploadsNothing)
{
    Brisel::ShaderProgram *forward = program("forward");
    Brisel::Material *material = this->material(forward);
    const Brisel::Render::GraphicsPipeline *pipeline = this->pipeline(forward);
    ASSERT_TRUE(pipeline);
    Brisel::Forward::BuildingBlocks::BindGroups::EntityBindGroup entity;
    EXPECT_THROW(entity.createBindGroups(pipeline->bindGroupLayouts[0], m_renderer, material), std::bad_function_call);
    // The failed call must leave no trace: no slot taken and no collection stored for the layout.
    EXPECT_FALSE(entity.hasSlot);
    EXPECT_EQ(entity.collection(pipeline->bindGroupLayouts[0]), nullptr);
    // The recorder is null, so this call has to return without recording when the entity has no
    // slot.
    entity.recordUploads(nullptr, m_renderer, 0);
}

} // namespace
} // namespace OkrelTest
