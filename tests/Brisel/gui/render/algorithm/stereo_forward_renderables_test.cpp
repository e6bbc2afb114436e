// The stereo forward algorithm's renderables on a lavapipe renderer: the world matrix each takes, the
// pipeline each phase that draws it gets (its mesh renderer's states first, the phase's and the
// stereo target's formats after), bind groups made once per rebuild, pipelines kept alive while
// drawn, and model-matrix slots that stay where they are when other renderables go.
#include "renderer_fixture.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <gmock/gmock.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::StereoForwardAlgorithm;
using Phase = StereoForwardAlgorithm::RenderPhase;
using Renderable = StereoForwardAlgorithm::RenderData::Renderable;

std::vector<uint32_t> loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_FORWARD_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

Phase phaseFor(uint32_t layerMask)
{
    Phase phase;
    phase.layerMask = layerMask;
    return phase;
}

class StereoForwardRenderablesTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        auto program = std::make_unique<Brisel::SpirVSourceShaderProgram>();
        program->vertexShaderSource.set(loadWords("entity.vert"));
        program->fragmentShaderSource.set(loadWords("red.frag"));
        m_renderer->shaderProgramStorage().add(program.get());
        m_program = std::move(program);
        m_material.shaderProgram.set(m_program.get());
        m_renderer->materialStorage().add(&m_material);

        auto algorithm = std::make_unique<StereoForwardAlgorithm>();
        algorithm->renderTargets.set({ { .kind = Brisel::RenderTargetRef::Offscreen,
                                         .surface = {},
                                         .extentWatcher = std::make_shared<TestExtentWatcher>(8, 8),
                                         .layers = 2,
                                         .flags = Brisel::RenderTargetRef::TransferSource } });
        m_algorithm = algorithm.get();
        m_renderer->setRenderAlgorithm(std::move(algorithm));
    }

    void TearDown() override
    {
        if (m_renderer) {
            m_renderer->setRenderAlgorithm(nullptr);
            for (const auto &entity : m_entities) {
                if (auto *meshRenderer = entity->component<Brisel::MeshRenderer>())
                    m_renderer->removeMeshRenderer(meshRenderer);
            }
            m_renderer->materialStorage().remove(&m_material);
            m_renderer->shaderProgramStorage().remove(m_program.get());
        }
        RendererTest::TearDown();
    }

    // A ready mesh renderer on a new entity (under parent when given), handed to the renderer.
    Brisel::MeshRenderer *addMeshRenderer(uint32_t layerMask = 1, Brisel::Entity *parent = nullptr)
    {
        auto entity = std::make_unique<Brisel::Entity>();
        entity->layerMask.set(layerMask);
        auto *meshRenderer = entity->createComponent<Brisel::MeshRenderer>();
        meshRenderer->mesh.set(&m_mesh);
        meshRenderer->material.set(&m_material);
        if (parent)
            parent->addChild(std::move(entity));
        else
            m_entities.push_back(std::move(entity));
        m_renderer->addMeshRenderer(meshRenderer);
        return meshRenderer;
    }

    Renderable &renderableOf(const Brisel::MeshRenderer *meshRenderer)
    {
        for (Renderable &renderable : m_algorithm->renderables) {
            if (renderable.meshRenderer == meshRenderer)
                return renderable;
        }
        ADD_FAILURE() << "no renderable";
        return m_algorithm->renderables.front();
    }

    void runFrames(int count)
    {
        int i = 0;
        if (!m_engine->running.get()) {
            m_engine->running.set(true);
            ++i;
        }
        for (; i < count; ++i)
            runFrame();
    }

    // The first bind group of the block for the renderable's pipeline of phase 0.
    static VelGpu::Handle<VelGpu::BindGroup_t> entityGroup(const Renderable &renderable)
    {
        const auto *collection =
                renderable.entityBindGroup->collection(renderable.pipelines.at(0)->bindGroupLayouts.at(0));
        return collection && !collection->bindGroups.empty() ? collection->bindGroups[0].handle()
                                                             : VelGpu::Handle<VelGpu::BindGroup_t>();
    }

    std::unique_ptr<Brisel::ShaderProgram> m_program;
    Brisel::Material m_material;
    Brisel::Mesh m_mesh;
    std::vector<std::unique_ptr<Brisel::Entity>> m_entities;
    StereoForwardAlgorithm *m_algorithm = nullptr;
};

TEST_F(StereoForwardRenderablesTest, WorldMatricesComeFromTheNearestTransformElseTheIdentity)
{
    auto parent = std::make_unique<Brisel::Entity>();
    auto *transform = parent->createComponent<Brisel::Transform>();
    const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    transform->worldMatrix.set(placed);
    Brisel::MeshRenderer *child = addMeshRenderer(1, parent.get());
    Brisel::MeshRenderer *loose = addMeshRenderer(1);
    m_entities.push_back(std::move(parent));
    renderableOf(loose).worldMatrix = glm::mat4(5.0f);

    runFrames(1);
    EXPECT_EQ(renderableOf(child).worldMatrix, placed);
    EXPECT_EQ(renderableOf(loose).worldMatrix, glm::mat4(1.0f));

    // A moved transform reaches the renderable on the next frame.
    transform->worldMatrix.set(glm::mat4(2.0f));
    runFrames(1);
    EXPECT_EQ(renderableOf(child).worldMatrix, glm::mat4(2.0f));
}

TEST_F(StereoForwardRenderablesTest, ChangesOfTheEntityTreeReachTheWorldMatrixOnTheNextFrame)
{
    auto makePlaced = [](float x) {
        auto entity = std::make_unique<Brisel::Entity>();
        entity->createComponent<Brisel::Transform>()->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)));
        return entity;
    };
    auto first = makePlaced(1.0f);
    auto second = makePlaced(2.0f);
    Brisel::MeshRenderer *meshRenderer = addMeshRenderer(1, first.get());
    Brisel::Entity *entity = meshRenderer->entity.get();
    runFrames(1);
    EXPECT_EQ(renderableOf(meshRenderer).worldMatrix[3].x, 1.0f);

    // Moved under another parent, whose old one then goes.
    second->addChild(first->removeChild(entity));
    first.reset();
    runFrames(1);
    EXPECT_EQ(renderableOf(meshRenderer).worldMatrix[3].x, 2.0f);

    // A transform of its own is nearer than its parent's.
    entity->createComponent<Brisel::Transform>()->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(3, 0, 0)));
    runFrames(1);
    EXPECT_EQ(renderableOf(meshRenderer).worldMatrix[3].x, 3.0f);
    m_entities.push_back(std::move(second));
}

// Each frame reads only the transforms that moved since the last one: every move must still reach
// its own renderable when others are removed meanwhile, and a transform that moves and then goes
// must not be read.
TEST_F(StereoForwardRenderablesTest, MovedTransformsReachTheirOwnRenderablesWhileOthersComeAndGo)
{
    std::vector<Brisel::Transform *> transforms;
    std::vector<Brisel::MeshRenderer *> meshRenderers;
    for (int i = 0; i < 4; ++i) {
        auto parent = std::make_unique<Brisel::Entity>();
        transforms.push_back(parent->createComponent<Brisel::Transform>());
        transforms.back()->worldMatrix.set(glm::mat4(static_cast<float>(i + 1)));
        meshRenderers.push_back(addMeshRenderer(1, parent.get()));
        m_entities.push_back(std::move(parent));
    }
    runFrames(1);
    EXPECT_EQ(renderableOf(meshRenderers[3]).worldMatrix, glm::mat4(4.0f));

    // Moves before and after the removal of the first renderable, which moves the others in the list.
    transforms[1]->worldMatrix.set(glm::mat4(20.0f));
    transforms[0]->worldMatrix.set(glm::mat4(10.0f));
    m_renderer->removeMeshRenderer(meshRenderers[0]);
    transforms[3]->worldMatrix.set(glm::mat4(40.0f));
    runFrames(1);
    ASSERT_EQ(m_algorithm->renderables.size(), 3u);
    EXPECT_EQ(renderableOf(meshRenderers[1]).worldMatrix, glm::mat4(20.0f));
    EXPECT_EQ(renderableOf(meshRenderers[2]).worldMatrix, glm::mat4(3.0f));
    EXPECT_EQ(renderableOf(meshRenderers[3]).worldMatrix, glm::mat4(40.0f));

    // The removed renderable's transform moving again is nobody's concern now.
    transforms[0]->worldMatrix.set(glm::mat4(11.0f));
    transforms[2]->worldMatrix.set(glm::mat4(30.0f));
    runFrames(1);
    EXPECT_EQ(renderableOf(meshRenderers[1]).worldMatrix, glm::mat4(20.0f));
    EXPECT_EQ(renderableOf(meshRenderers[2]).worldMatrix, glm::mat4(30.0f));

    // A transform that moves and then goes with its entity before the frame: the renderable, moved
    // under another placed entity, takes that one's matrix.
    auto child = m_entities[3]->removeChild(meshRenderers[3]->entity.get());
    ASSERT_TRUE(child);
    m_entities[1]->addChild(std::move(child));
    transforms[3]->worldMatrix.set(glm::mat4(41.0f));
    m_entities[3].reset();
    runFrames(1);
    EXPECT_EQ(renderableOf(meshRenderers[3]).worldMatrix, glm::mat4(20.0f));
    std::erase(m_entities, nullptr);
}

TEST_F(StereoForwardRenderablesTest, EachDrawingPhaseGetsAPipelineWithTheMeshRenderersStatesFirst)
{
    std::vector<Phase> phases = { phaseFor(0b001), phaseFor(0b010), phaseFor(0b100) };
    Brisel::PrimitiveRasterizerState culling;
    culling.cullMode.set(VelGpu::CullModeFlagBits::Back);
    phases[1].renderStates.setPrimitiveRasterizerState(culling);
    m_algorithm->renderPhases.set(phases);

    Brisel::MeshRenderer *meshRenderer = addMeshRenderer(0b011);
    Brisel::RenderStateSet own;
    Brisel::DepthStencilState depth;
    depth.depthTestEnabled.set(true);
    depth.depthWritesEnabled.set(false);
    depth.depthCompareOperation.set(VelGpu::CompareOperation::LessOrEqual);
    own.setDepthStencilState(depth);
    meshRenderer->renderStates.set(own);
    m_renderer->updateMeshRenderer(meshRenderer);
    runFrames(1);

    const Renderable &renderable = renderableOf(meshRenderer);
    EXPECT_EQ(renderable.phaseMask.to_ulong(), 0b011u);
    ASSERT_EQ(renderable.pipelines.size(), 3u);
    EXPECT_EQ(renderable.pipelines[2], nullptr);

    // The same pipelines, looked up with the states the algorithm should have made.
    const Brisel::RenderTarget *target = m_renderer->renderTarget(0);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Brisel::RenderStateSet expected = own;
        expected.applyMissingStates(phases[i].renderStates);
        expected.colorBlendState().renderTargets.set({ { .format = target->colorFormat() } });
        expected.depthStencilState().format.set(target->depthFormat());
        ASSERT_NE(renderable.pipelines[i], nullptr);
        EXPECT_TRUE(renderable.pipelines[i]->isValid());
        EXPECT_EQ(renderable.pipelines[i],
                  m_algorithm->findOrCreateGraphicsPipeline(&m_mesh.vertexFormat.get(), m_program.get(), &expected, 2));
    }
    EXPECT_NE(renderable.pipelines[0], renderable.pipelines[1]);
}

TEST_F(StereoForwardRenderablesTest, MorePhasesThanFitInsideTheRenderableKeepTheirPipelinesThroughMovesAndFrames)
{
    // Every fourth phase, from the third, asks for a layer the entities lack; the last one culls back
    // faces, so that its pipeline, past the renderable's inline capacity, is used by nothing else.
    const size_t count = Brisel::Render::PipelineList::InlineCapacity + 4;
    std::vector<Phase> phases;
    for (size_t i = 0; i < count; ++i)
        phases.push_back(phaseFor(i % 4 == 2 ? 0b100 : 0b001));
    Brisel::PrimitiveRasterizerState culling;
    culling.cullMode.set(VelGpu::CullModeFlagBits::Back);
    phases.back().renderStates.setPrimitiveRasterizerState(culling);
    m_algorithm->renderPhases.set(phases);
    Brisel::MeshRenderer *first = addMeshRenderer(0b011);
    Brisel::MeshRenderer *moved = addMeshRenderer(0b011);
    runFrames(1);

    const auto expectPipelines = [&](const Renderable &renderable) {
        ASSERT_EQ(renderable.pipelines.size(), count);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            if (i % 4 == 2) {
                EXPECT_EQ(renderable.pipelines[i], nullptr);
            } else {
                ASSERT_NE(renderable.pipelines[i], nullptr);
                EXPECT_TRUE(renderable.pipelines[i]->isValid());
            }
        }
        EXPECT_EQ(renderable.pipelines[0], renderable.pipelines[count - 3]);
        EXPECT_NE(renderable.pipelines[0], renderable.pipelines[count - 1]);
    };
    expectPipelines(renderableOf(moved));
    Brisel::Render::GraphicsPipeline *last = renderableOf(moved).pipelines[count - 1];
    ASSERT_NE(last, nullptr);

    // The first renderable goes: the other moves down the list with its pipelines, which stay alive
    // over far more frames than the cache's countdown.
    m_renderer->removeMeshRenderer(first);
    runFrames(30);
    expectPipelines(renderableOf(moved));
    EXPECT_EQ(renderableOf(moved).pipelines[count - 1], last);
    EXPECT_TRUE(exists(last->pipeline.handle()));

    // Back to one phase: the list fits inside again.
    m_algorithm->renderPhases.set({ phaseFor(0b001) });
    runFrames(1);
    ASSERT_EQ(renderableOf(moved).pipelines.size(), 1u);
    EXPECT_NE(renderableOf(moved).pipelines[0], nullptr);
    EXPECT_TRUE(entityGroup(renderableOf(moved)).isValid());
}

TEST_F(StereoForwardRenderablesTest, AnEntitylessMeshRendererHasNoPhaseAndIsNeverDrawn)
{
    auto owned = std::make_unique<Brisel::MeshRenderer>();
    Brisel::MeshRenderer *meshRenderer = owned.get();
    meshRenderer->mesh.set(&m_mesh);
    meshRenderer->material.set(&m_material);
    m_algorithm->addMeshRenderer(meshRenderer);
    m_algorithm->updateMeshRenderer(meshRenderer);
    runFrames(2);
    const Renderable &renderable = renderableOf(meshRenderer);
    EXPECT_TRUE(renderable.phaseMask.none());
    EXPECT_THAT(renderable.pipelines, testing::Each(testing::IsNull()));
    m_algorithm->removeMeshRenderer(meshRenderer);
}

TEST_F(StereoForwardRenderablesTest, BindGroupsAreMadeOncePerRebuildAndUnchangedPipelinesStayAlive)
{
    Brisel::MeshRenderer *first = addMeshRenderer();
    Brisel::MeshRenderer *second = addMeshRenderer();
    runFrames(1);
    Brisel::Render::GraphicsPipeline *pipeline = renderableOf(first).pipelines.at(0);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(renderableOf(second).pipelines.at(0), pipeline);
    const auto firstGroup = entityGroup(renderableOf(first));
    const auto secondGroup = entityGroup(renderableOf(second));
    EXPECT_TRUE(firstGroup.isValid());
    EXPECT_NE(firstGroup, secondGroup);
    const auto &lights = *m_algorithm->globalBindGroups.lightBindGroup;
    // The program has no lights block: the global block made its (empty) collection once.
    EXPECT_LE(lights.collections().size(), 1u);

    // Far more frames than the cache's countdown: pipelines and bind groups stay as they are.
    runFrames(30);
    EXPECT_EQ(renderableOf(first).pipelines.at(0), pipeline);
    EXPECT_TRUE(exists(pipeline->pipeline.handle()));
    EXPECT_EQ(entityGroup(renderableOf(first)), firstGroup);
    EXPECT_EQ(entityGroup(renderableOf(second)), secondGroup);

    // A rebuild looks every pipeline up again and makes the bind groups anew, once.
    std::vector<Phase> phases(1);
    phases[0].type = Phase::Unsorted;
    m_algorithm->renderPhases.set(phases);
    runFrames(1);
    const auto rebuilt = entityGroup(renderableOf(first));
    EXPECT_NE(rebuilt, firstGroup);
    EXPECT_LE(lights.collections().size(), 1u);
    runFrames(5);
    EXPECT_EQ(entityGroup(renderableOf(first)), rebuilt);
}

TEST_F(StereoForwardRenderablesTest, EmptyingAMiddlePoolLeavesEveryOtherMatrixInItsSlot)
{
    std::vector<Brisel::MeshRenderer *> meshRenderers;
    runFrames(1);
    const uint64_t perPool = [&] {
        addMeshRenderer();
        return m_algorithm->entityBindGroups.modelMatrixUbos.at(0).slotCount();
    }();
    for (uint64_t i = 1; i < 2 * perPool + 1; ++i)
        meshRenderers.push_back(addMeshRenderer());
    ASSERT_EQ(m_algorithm->entityBindGroups.modelMatrixUbos.size(), 3u);

    // Remove every renderable of the middle pool.
    for (Brisel::MeshRenderer *meshRenderer : meshRenderers) {
        if (renderableOf(meshRenderer).modelMatrixUboIndex == 1)
            m_renderer->removeMeshRenderer(meshRenderer);
    }
    // Each remaining entity gets its own matrix, written by its block into its pool's CPU copy.
    float value = 1.0f;
    for (const Renderable &renderable : m_algorithm->renderables) {
        auto *transform = renderable.meshRenderer->entity.get()->createComponent<Brisel::Transform>();
        transform->worldMatrix.set(glm::mat4(value));
        value += 1.0f;
    }
    runFrames(1);
    EXPECT_EQ(m_algorithm->entityBindGroups.modelMatrixUbos.size(), 3u);
    value = 1.0f;
    for (const Renderable &renderable : m_algorithm->renderables) {
        renderable.entityBindGroup->recordUploads(nullptr, m_renderer, 0);
        const Brisel::ModelMatrixUBO &pool = m_algorithm->entityBindGroups.modelMatrixUbos.at(renderable.modelMatrixUboIndex);
        glm::mat4 stored;
        std::memcpy(&stored, pool.data.data() + renderable.modelMatrixSlot * pool.stride, sizeof(stored));
        ASSERT_EQ(stored, glm::mat4(value)) << "pool " << renderable.modelMatrixUboIndex << " slot "
                                            << renderable.modelMatrixSlot;
        value += 1.0f;
    }
}

} // namespace
} // namespace OkrelTest
