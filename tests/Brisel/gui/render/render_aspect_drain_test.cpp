// What the render aspect hands its renderer each frame: resources before the objects that refer to
// them, each object once, nothing of objects that came and went between two frames, and a fresh
// start when the root entity is replaced. The renderer runs on lavapipe; no frame is rendered.
#include "test_render_algorithm.h"

#include <gpu_recording_fixture.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/render_trackers.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <VelFoundation/core_application.h>

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using testing::IsEmpty;

std::vector<uint32_t> loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_DRAIN_SHADER_DIR) + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

// A mesh with two vertex buffers and an index buffer, and a material with a texture, a uniform
// buffer and a program: what one mesh renderer of the scene draws with.
// A scene buffer the renderer can create and fill: usage 0 is not a buffer Vulkan can make.
std::unique_ptr<Brisel::Buffer> sceneBuffer(size_t size, VelGpu::BufferUsageFlagBits usage)
{
    auto buffer = std::make_unique<Brisel::Buffer>(std::vector<uint8_t>(size));
    buffer->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | usage);
    return buffer;
}

struct Resources {
    Resources()
    {
        mesh->vertexBuffers.set({ vertices.get(), normals.get() });
        mesh->indexBuffer.set(indices.get());
        material->shaderProgram.set(program.get());
        material->textures.set({ { 0, 1, texture.get() } });
        material->uniformBuffers.set({ { 0, 0, 0, uniforms.get() } });
    }

    std::unique_ptr<Brisel::Buffer> vertices = sceneBuffer(36, VelGpu::BufferUsageFlagBits::VertexBufferBit);
    std::unique_ptr<Brisel::Buffer> normals = sceneBuffer(36, VelGpu::BufferUsageFlagBits::VertexBufferBit);
    std::unique_ptr<Brisel::Buffer> indices = sceneBuffer(12, VelGpu::BufferUsageFlagBits::IndexBufferBit);
    std::unique_ptr<Brisel::Buffer> uniforms = sceneBuffer(64, VelGpu::BufferUsageFlagBits::UniformBufferBit);
    std::unique_ptr<Brisel::Texture> texture = std::make_unique<Brisel::Texture2D>();
    std::unique_ptr<Brisel::ShaderProgram> program = std::make_unique<Brisel::SpirVShaderProgram>();
    std::unique_ptr<Brisel::Mesh> mesh = std::make_unique<Brisel::Mesh>();
    std::unique_ptr<Brisel::Material> material = std::make_unique<Brisel::Material>();
};

// A root with one child; the child has a mesh renderer of the resources above.
struct Scene {
    Scene()
        : root(std::make_unique<Brisel::Entity>())
    {
        child = root->createChild<Brisel::Entity>();
        meshRenderer = child->createComponent<Brisel::MeshRenderer>();
        meshRenderer->mesh.set(resources.mesh.get());
        meshRenderer->material.set(resources.material.get());
    }

    // Objects a test took out of the scene or added beside it, kept until the scene goes.
    std::vector<std::unique_ptr<VelFoundation::Object>> kept;
    Resources resources;
    std::unique_ptr<Brisel::Entity> root; // until the engine takes it
    Brisel::Entity *child = nullptr;
    Brisel::MeshRenderer *meshRenderer = nullptr;
};

// Every addition the scene's first frame brings, in the order the renderer must receive them.
std::vector<AlgorithmCall> sceneAdditions(const Scene &scene, Brisel::Entity *root)
{
    const Resources &resources = scene.resources;
    return { call("addShaderProgram", resources.program.get()),
             call("addTexture", resources.texture.get()),
             call("addBuffer", resources.vertices.get()),
             call("addBuffer", resources.normals.get()),
             call("addBuffer", resources.indices.get()),
             call("addBuffer", resources.uniforms.get()),
             call("addMesh", resources.mesh.get()),
             call("addMaterial", resources.material.get()),
             call("addMeshRenderer", scene.meshRenderer),
             call("addEntity", root),
             call("addEntity", scene.child) };
}

class RenderAspectDrainTest : public GpuRecordingTest
{
protected:
    void SetUp() override
    {
        GpuRecordingTest::SetUp();
        if (HasFatalFailure())
            return;
        m_application = std::make_unique<VelFoundation::CoreApplication>();
        m_engine = std::make_unique<Brisel::AspectEngine>();
        m_aspect = static_cast<Brisel::RenderAspect *>(
                m_engine->registerAspect(std::make_unique<Brisel::RenderAspect>(std::move(m_device))));
        m_aspect->setSceneChangeObserver([this](std::string_view operation, const void *object) {
            m_received.push_back(call(std::string(operation), object));
            if (onReceived)
                onReceived(operation, object);
        });
    }

    void TearDown() override
    {
        m_engine.reset();
        m_application.reset();
        GpuRecordingTest::TearDown();
    }

    // A new scene that outlives the engine.
    Scene &newScene() { return *m_scenes.emplace_back(std::make_unique<Scene>()); }

    // Hands the scene's root to the engine and returns it.
    Brisel::Entity *setRoot(Scene &scene)
    {
        Brisel::Entity *root = scene.root.get();
        m_engine->setRootEntity(std::move(scene.root));
        return root;
    }

    // One engine frame; what reached the renderer in it.
    std::vector<AlgorithmCall> tick()
    {
        m_received.clear();
        m_engine->processFrame();
        return m_received;
    }

    std::vector<std::unique_ptr<Scene>> m_scenes;
    std::unique_ptr<VelFoundation::CoreApplication> m_application;
    std::unique_ptr<Brisel::AspectEngine> m_engine;
    Brisel::RenderAspect *m_aspect = nullptr;
    std::vector<AlgorithmCall> m_received;
    // Runs in the drain, before the renderer's operation.
    std::function<void(std::string_view, const void *)> onReceived;
};

TEST_F(RenderAspectDrainTest, TheFirstFrameHandsOnEveryObjectOnceResourcesFirst)
{
    Scene &scene = newScene();
    EXPECT_EQ(m_aspect->renderer()->parent(), m_aspect);
    EXPECT_EQ(m_aspect->objectName, "Render Aspect");
    Brisel::Entity *root = setRoot(scene);
    EXPECT_EQ(m_aspect->dirtyMask(), 0x7Fu); // everything up to the entities waits; no light

    EXPECT_EQ(tick(), sceneAdditions(scene, root));
    EXPECT_EQ(m_aspect->dirtyMask(), 0u);
    EXPECT_EQ(m_aspect->renderer()->meshRenderers(), std::vector{ scene.meshRenderer });
    EXPECT_THAT(tick(), IsEmpty());
}

// Each row changes the scene after its first frame; the next frame hands on exactly `expected`.
struct EdgeCase {
    std::string name;
    std::function<void(Scene &)> beforeRoot; // prepares the scene before it becomes the root
    std::function<void(Scene &)> change;
    std::function<std::vector<AlgorithmCall>(Scene &)> expected;
};

std::vector<EdgeCase> edgeCases()
{
    std::vector<EdgeCase> cases;
    {
        EdgeCase c{ .name = "a second mesh renderer sharing the mesh and material adds only itself" };
        c.change = [](Scene &scene) {
            auto other = std::make_unique<Brisel::Entity>();
            auto *renderer = other->createComponent<Brisel::MeshRenderer>();
            renderer->mesh.set(scene.resources.mesh.get());
            renderer->material.set(scene.resources.material.get());
            scene.child->addChild(std::move(other));
        };
        c.expected = [](Scene &scene) {
            Brisel::Entity *other = scene.child->children()[0];
            return std::vector{ call("addMeshRenderer", other->component<Brisel::MeshRenderer>()),
                                call("addEntity", other) };
        };
        cases.push_back(std::move(c));
    }
    {
        EdgeCase c{ .name = "a mesh set later arrives with its buffers, before the changed mesh renderer" };
        c.beforeRoot = [](Scene &scene) { scene.meshRenderer->mesh.set(nullptr); };
        c.change = [](Scene &scene) { scene.meshRenderer->mesh.set(scene.resources.mesh.get()); };
        c.expected = [](Scene &scene) {
            const Resources &resources = scene.resources;
            return std::vector{ call("addBuffer", resources.vertices.get()), call("addBuffer", resources.normals.get()),
                                call("addBuffer", resources.indices.get()), call("addMesh", resources.mesh.get()),
                                call("updateMeshRenderer", scene.meshRenderer) };
        };
        cases.push_back(std::move(c));
    }
    {
        EdgeCase c{ .name = "a replaced texture is added; material and mesh renderer change; the old one stays" };
        c.change = [](Scene &scene) {
            auto texture = std::make_unique<Brisel::Texture2D>();
            scene.resources.material->textures.set({ { 0, 1, texture.get() } });
            scene.kept.push_back(std::move(texture));
        };
        c.expected = [](Scene &scene) {
            return std::vector{ call("addTexture", scene.kept.front().get()),
                                call("updateMaterial", scene.resources.material.get()),
                                call("updateMeshRenderer", scene.meshRenderer) };
        };
        cases.push_back(std::move(c));
    }
    {
        EdgeCase c{ .name = "a uniform-buffer entry without a buffer is skipped" };
        c.beforeRoot = [](Scene &scene) { scene.resources.material->uniformBuffers.set({ { 0, 2, 0, nullptr } }); };
        c.change = [](Scene &scene) {
            auto buffer = sceneBuffer(16, VelGpu::BufferUsageFlagBits::UniformBufferBit);
            scene.resources.material->uniformBuffers.set({ { 0, 2, 0, nullptr }, { 0, 0, 0, buffer.get() } });
            scene.kept.push_back(std::move(buffer));
        };
        c.expected = [](Scene &scene) {
            return std::vector{ call("addBuffer", scene.kept.front().get()),
                                call("updateMaterial", scene.resources.material.get()),
                                call("updateMeshRenderer", scene.meshRenderer) };
        };
        cases.push_back(std::move(c));
    }
    {
        EdgeCase c{ .name = "a layer-mask change reports the entity only" };
        c.change = [](Scene &scene) { scene.child->layerMask.set(4); };
        c.expected = [](Scene &scene) { return std::vector{ call("updateEntity", scene.child) }; };
        cases.push_back(std::move(c));
    }
    {
        EdgeCase c{ .name = "an added light is added and its entity changed" };
        c.change = [](Scene &scene) { scene.child->createComponent<Brisel::Light>(); };
        c.expected = [](Scene &scene) {
            return std::vector{ call("updateEntity", scene.child),
                                call("addLight", scene.child->component<Brisel::Light>()) };
        };
        cases.push_back(std::move(c));
    }
    {
        EdgeCase c{ .name = "a removed child takes its mesh renderer along; mesh and material stay" };
        c.change = [](Scene &scene) { scene.kept.push_back(scene.child->parent()->removeChild(scene.child)); };
        c.expected = [](Scene &scene) {
            return std::vector{ call("removeMeshRenderer", scene.meshRenderer), call("removeEntity", scene.child) };
        };
        cases.push_back(std::move(c));
    }
    return cases;
}

TEST_F(RenderAspectDrainTest, EachChangeOfTheSceneReachesTheRendererAsItShould)
{
    for (const EdgeCase &edgeCase : edgeCases()) {
        SCOPED_TRACE(edgeCase.name);
        Scene &scene = newScene();
        if (edgeCase.beforeRoot)
            edgeCase.beforeRoot(scene);
        setRoot(scene);
        tick();
        edgeCase.change(scene);
        EXPECT_EQ(tick(), edgeCase.expected(scene));
        EXPECT_THAT(tick(), IsEmpty());
        m_engine->setRootEntity(nullptr);
    }
}

TEST_F(RenderAspectDrainTest, WhatCameAndWentBetweenTwoFramesReachesNobody)
{
    Scene &scene = newScene();
    setRoot(scene);
    tick();

    // An entity with a light and a mesh renderer, added and destroyed again.
    auto entity = std::make_unique<Brisel::Entity>();
    entity->createComponent<Brisel::Light>();
    entity->createComponent<Brisel::MeshRenderer>();
    Brisel::Entity *passing = scene.child->addChild(std::move(entity));
    scene.child->removeChild(passing).reset();
    // A texture the material took up and dropped again before it was destroyed.
    auto texture = std::make_unique<Brisel::Texture2D>();
    const std::vector<Brisel::Material::BindingAndTexture> textures = scene.resources.material->textures.get();
    scene.resources.material->textures.set({ { 0, 1, texture.get() } });
    scene.resources.material->textures.set(textures);
    texture.reset();

    EXPECT_EQ(tick(), (std::vector{ call("updateMaterial", scene.resources.material.get()),
                                    call("updateMeshRenderer", scene.meshRenderer) }));
    EXPECT_EQ(m_aspect->dirtyMask(), 0u);
}

TEST_F(RenderAspectDrainTest, WhatATypesOwnDrainQueuesArrivesNextFrame)
{
    Scene &scene = newScene();
    Brisel::Buffer *vertices = scene.resources.vertices.get();
    Brisel::Buffer *normals = scene.resources.normals.get();
    setRoot(scene);
    tick();

    // While the renderer hears of the first buffer's change, the second buffer changes.
    onReceived = [&](std::string_view operation, const void *object) {
        if (operation == "updateBuffer" && object == vertices)
            normals->changed.emit(normals);
    };
    vertices->changed.emit(vertices);
    const std::vector<AlgorithmCall> first = tick();
    onReceived = nullptr;
    EXPECT_THAT(first, testing::Contains(call("updateBuffer", vertices)));
    EXPECT_THAT(first, testing::Not(testing::Contains(call("updateBuffer", normals))));
    EXPECT_NE(m_aspect->dirtyMask() & m_aspect->dirtyBit<Brisel::Buffer>(), 0u);

    EXPECT_THAT(tick(), testing::Contains(call("updateBuffer", normals)));
    tick();
    EXPECT_EQ(m_aspect->dirtyMask(), 0u);
}

TEST_F(RenderAspectDrainTest, ARootReplacedOrClearedReleasesEverythingFirst)
{
    Scene &first = newScene();
    setRoot(first);
    tick();
    ASSERT_FALSE(m_aspect->renderer()->entities().empty());
    auto *algorithm = new TestRenderAlgorithm();
    m_aspect->setRenderAlgorithm(std::unique_ptr<Brisel::RenderAlgorithm>(algorithm));
    EXPECT_EQ(m_aspect->renderAlgorithm(), algorithm);
    algorithm->calls.clear();

    // The second scene shares nothing with the first but is built the same way.
    Scene &second = newScene();
    Brisel::Entity *secondRoot = second.root.get();
    m_engine->setRootEntity(std::move(second.root));
    // The renderer forgot the first scene before anything of the second reached it, and the
    // algorithm made its scene resources before the new tree was tracked.
    EXPECT_THAT(m_aspect->renderer()->entities(), IsEmpty());
    EXPECT_THAT(m_aspect->renderer()->meshRenderers(), IsEmpty());
    EXPECT_THAT(algorithm->callsNamed("createSceneResources"), testing::SizeIs(1));
    EXPECT_FALSE(m_aspect->tracker<Brisel::Entity>()->isTracked(first.child));
    EXPECT_FALSE(m_aspect->tracker<Brisel::Mesh>()->isTracked(first.resources.mesh.get()));

    EXPECT_EQ(tick(), sceneAdditions(second, secondRoot));

    m_engine->setRootEntity(nullptr);
    EXPECT_THAT(m_aspect->renderer()->entities(), IsEmpty());
    EXPECT_THAT(tick(), IsEmpty());
    EXPECT_TRUE(m_aspect->tracker<Brisel::Buffer>()->trackedObjects().empty());
}

// A material changed in the same frame as its program, or given a new program, reaches the material
// storage after the program storage: its record then points at the program's current record and
// holds no bind group, so none is ever written against the program's replaced layouts.
TEST_F(RenderAspectDrainTest, AMaterialChangedWithItsProgramFindsTheProgramsCurrentRecord)
{
    Scene &scene = newScene();
    Brisel::Material *material = scene.resources.material.get();
    Brisel::Renderer *renderer = m_aspect->renderer();
    // Kept by the scene, which outlives the engine and the material.
    const auto newProgram = [&scene] {
        auto made = std::make_unique<Brisel::SpirVSourceShaderProgram>();
        made->vertexShaderSource.set(loadWords("gap_sets.vert.spv"));
        auto *program = made.get();
        scene.kept.push_back(std::move(made));
        return program;
    };
    Brisel::SpirVSourceShaderProgram *program = newProgram();
    material->shaderProgram.set(program);
    setRoot(scene);
    tick();

    const Brisel::DefaultMaterialStorage::MaterialResources *record = renderer->materialStorage().resources(material);
    ASSERT_NE(record, nullptr);
    Brisel::ShaderProgramStorage &programs = renderer->shaderProgramStorage();
    ASSERT_NE(programs.resources(program), nullptr);
    EXPECT_EQ(record->shaderProgramResources, programs.resources(program));

    // Whatever the material's bind groups were made against must go with the change.
    const auto giveBindGroup = [&](const Brisel::ShaderProgramStorage::ShaderProgramResources &layouts) {
        using namespace Brisel::Render::BuildingBlocks::BindGroups;
        auto *writable = renderer->materialStorage().resources(material);
        auto handler = std::make_unique<BindGroup>(BindGroupOptions{
                .set = 3, .createBindGroups = [&](BindGroupLayoutHandle layout, Brisel::Renderer *, const Brisel::Material *) {
                    Brisel::Render::BindGroupCollection collection{ .set = 3, .bindGroups = {} };
                    collection.bindGroups.push_back(renderer->device()->createBindGroup({ .layout = layout }));
                    return collection;
                } });
        handler->createBindGroups(layouts.bindGroupLayoutHandles[3], renderer, material);
        writable->add(std::move(handler));
    };
    const auto expectCurrent = [&](Brisel::ShaderProgram *current) {
        const Brisel::ShaderProgramStorage::ShaderProgramResources *expected = programs.resources(current);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(record->shaderProgramResources, expected);
        EXPECT_TRUE(record->bindGroups.empty());
        ASSERT_EQ(expected->bindGroupLayouts.size(), 4u);
        for (const VelGpu::BindGroupLayout &layout : expected->bindGroupLayouts)
            EXPECT_TRUE(exists(layout.handle()));
    };

    // The program changes (its layouts are made anew), and the material re-announces the change.
    giveBindGroup(*record->shaderProgramResources);
    const VelGpu::Handle<VelGpu::BindGroupLayout_t> oldLayout = record->shaderProgramResources->bindGroupLayoutHandles[3];
    program->changed.emit(program);
    EXPECT_EQ(tick(), (std::vector{ call("updateShaderProgram", program), call("updateMaterial", material),
                                    call("updateMeshRenderer", scene.meshRenderer) }));
    expectCurrent(program);
    EXPECT_FALSE(exists(oldLayout));

    // The material takes a program the renderer has not seen: it arrives first in the same frame.
    giveBindGroup(*record->shaderProgramResources);
    Brisel::SpirVSourceShaderProgram *next = newProgram();
    material->shaderProgram.set(next);
    EXPECT_EQ(tick(), (std::vector{ call("addShaderProgram", next), call("updateMaterial", material),
                                    call("updateMeshRenderer", scene.meshRenderer) }));
    expectCurrent(next);

}

} // namespace
} // namespace OkrelTest
