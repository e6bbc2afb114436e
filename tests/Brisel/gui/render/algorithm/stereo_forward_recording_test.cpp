// What the stereo forward algorithm records for its renderables, seen through a pass that writes
// every command down: binds only where something changed, the scissor and draw rules of draw
// commands, skipped renderables; and the culling and ordering decisions on their own.
#include "stereo_forward_frame_fixture.h"

#include <log_capture.h>

#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/camera_data.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>
#include <Brisel/gui/render/algorithm/stereo_forward_recording.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/mesh_storage.h>
#include <Brisel/gui/render/renderer.h>

#include <gmock/gmock.h>

#include <glm/gtc/matrix_transform.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::Private::Renderable;
using Phase = Brisel::StereoForwardAlgorithm::RenderPhase;
using testing::ElementsAre;

// Writes each command down in words, naming pipelines and blocks by the names the test gave them.
class WritingPass
{
public:
    // Pipelines are known by address: one that a test has not named logs as "pipeline ?", so names
    // have to be set before the recording, when the text is built.
    void setPipeline(const Brisel::Render::GraphicsPipeline &pipeline) { log.push_back("pipeline " + name(&pipeline)); }
    void setViewport(const VelGpu::Viewport &viewport)
    {
        // The sizes are cut to whole numbers, so the log compares as plain text such as "viewport
        // 8x6" without decimals.
        log.push_back("viewport " + std::to_string(int(viewport.width)) + "x" + std::to_string(int(viewport.height)));
    }
    void setVertexBuffer(uint32_t index, VelGpu::Handle<VelGpu::Buffer_t>, uint64_t)
    {
        log.push_back("vertex buffer " + std::to_string(index));
    }
    void setIndexBuffer(VelGpu::Handle<VelGpu::Buffer_t>, uint64_t, VelGpu::IndexType) { log.push_back("index buffer"); }
    // The block is asked for its group at the moment of the bind, through the layout and frame it
    // is bound with. Without a collection for that layout, or with a frame past its groups, an
    // invalid handle is stored, so boundGroups keeps one entry for each "bind" line.
    void bind(const Brisel::Private::BindGroupBlock &block, VelGpu::Handle<VelGpu::BindGroupLayout_t> layout,
              uint32_t frame)
    {
        log.push_back("bind " + name(&block));
        const Brisel::Render::BindGroupCollection *collection = block.collection(layout);
        boundGroups.push_back(collection && frame < collection->bindGroups.size()
                                      ? collection->bindGroups[frame].handle()
                                      : VelGpu::Handle<VelGpu::BindGroup_t>());
    }
    // Logs the same words as bind, so expected logs do not depend on which of the two routes an
    // entity group takes; the counter tells them apart. The group is read from the renderable's
    // own list by index with no range check, so frame has to be below the size of that list.
    void bindEntityGroup(const Renderable &renderable, uint32_t frame)
    {
        log.push_back("bind " + name(renderable.entityBindGroup.get()));
        boundGroups.push_back(renderable.entityBinding.groups[frame]);
        ++entityGroupBinds;
    }
    void setScissor(const VelGpu::Rect2D &s)
    {
        log.push_back("scissor " + std::to_string(s.x) + "," + std::to_string(s.y) + " " + std::to_string(s.width)
                      + "x" + std::to_string(s.height));
    }
    void draw(const VelGpu::DrawCommand &c)
    {
        // The command's vertex offset is left out of this text, as it has no part in a draw
        // without indices; drawIndexed logs it.
        log.push_back("draw " + std::to_string(c.vertexCount) + " from " + std::to_string(c.firstVertex));
    }
    void drawIndexed(const VelGpu::DrawIndexedCommand &c)
    {
        log.push_back("draw indexed " + std::to_string(c.indexCount) + " from " + std::to_string(c.firstIndex)
                      + " offset " + std::to_string(c.vertexOffset));
    }

    std::string name(const void *object) const
    {
        // An unknown object gives "?" instead of an error, so a test need name only the objects it
        // looks for.
        const auto found = names.find(object);
        return found == names.end() ? "?" : found->second;
    }

    // Keyed by the object's address, whatever its type; the map owns nothing, so a name holds as
    // long as the object stays where it is.
    std::map<const void *, std::string> names;
    std::vector<std::string> log;
    // The group each bind hands to the pass, in order.
    std::vector<VelGpu::Handle<VelGpu::BindGroup_t>> boundGroups;
    // Binds of a renderable's entity group taken ahead of recording.
    int entityGroupBinds = 0;
};

class StereoForwardRecordingTest : public StereoForwardFrameTest
{
protected:
    // Gives a reference into the algorithm's own list, so changes made through it reach the
    // algorithm. Removing a renderable moves later ones down the list, so look the renderable up
    // again after a removal.
    Renderable &renderableOf(const Brisel::MeshRenderer *meshRenderer)
    {
        for (Renderable &renderable : m_algorithm->renderables) {
            if (renderable.meshRenderer == meshRenderer)
                return renderable;
        }
        // A recorded failure does not end the test, so something must still be returned; the first
        // entry serves, which needs a list that is not empty.
        ADD_FAILURE() << "no renderable";
        return m_algorithm->renderables.front();
    }

    // The renderables' records with the algorithm's blocks, as the scene pass of frame 0 records them.
    Brisel::Private::RenderableRecording recording()
    {
        // The record points at the blocks and storages of the running algorithm and renderer, so
        // it is built anew for each recording and has to be used while they live. A test that
        // wants another frame than 0 sets it on the returned record.
        Brisel::Private::RenderableRecording r;
        r.entityBlocks = &m_algorithm->entityBindGroups.bindGroups;
        r.globalBlocks = &m_algorithm->globalBindGroups.bindGroups;
        r.meshStorage = &m_renderer->meshStorage();
        r.materialStorage = &m_renderer->materialStorage();
        // Matches the default stereo target of install({}), and is where the "viewport 8x6" and
        // "scissor 0,0 8x6" of the expected logs come from.
        r.extent = { 8, 6 };
        // Notes the set of each report it gets, without merging repeats, so a test can count the
        // renderables skipped.
        r.reportMissingSet = [this](const Brisel::Render::GraphicsPipeline &, uint32_t set) {
            m_missingSets.push_back(set);
        };
        return r;
    }

    // A block of its own in the material's record, so that material binds show in the log.
    void nameMaterialBlock(Brisel::Material *material, const std::string &name)
    {
        Brisel::DefaultMaterialStorage::MaterialResources *resources = m_renderer->materialStorage().resources(material);
        // The material must already have a record in the storage. A failure here leaves this
        // helper only; the calling test goes on.
        ASSERT_NE(resources, nullptr);
        resources->add(std::make_unique<Brisel::Private::BindGroupBlock>(Brisel::Render::BuildingBlocks::BindGroups::BindGroupOptions{ .set = 3 }));
        // The block has just been handed over to the record, so its address is read back from the
        // end of the record's list.
        m_pass.names[resources->bindGroups.back()] = name;
    }

    void nameGlobalBlocks()
    {
        m_pass.names[m_algorithm->globalBindGroups.cameraBindGroup.get()] = "camera";
        m_pass.names[m_algorithm->globalBindGroups.lightBindGroup.get()] = "lights";
    }

    WritingPass m_pass;
    // Grows over all recordings of a test; nothing clears it, so a check on it covers every
    // recording made so far.
    std::vector<uint32_t> m_missingSets;
};

// The five renderables are arranged so that each step changes one thing more or nothing: a to b
// nothing but the entity, b to c the material, c to d the pipeline and its layout, d to e again
// nothing but the entity. The full log then shows which binds each kind of change causes.
TEST_F(StereoForwardRecordingTest, OnlyWhatChangesIsBoundAgain)
{
    install({});
    Brisel::Material *first = addMaterial("entity.vert", "red.frag");
    Brisel::Material *second = addMaterial("entity.vert", "red.frag");
    Brisel::Material *withLights = addMaterial("entity.vert", "lights.frag");
    Brisel::MeshRenderer *a = addMeshRenderer(first, 3);
    Brisel::MeshRenderer *b = addMeshRenderer(first, 3);
    Brisel::MeshRenderer *c = addMeshRenderer(second, 3);
    Brisel::MeshRenderer *d = addMeshRenderer(withLights, 3);
    Brisel::MeshRenderer *e = addMeshRenderer(withLights, 3);
    // The frames build the pipelines and entity groups that the direct recording below reads.
    // Naming comes after them, since it needs the addresses of what they made.
    runFrames(2);

    nameGlobalBlocks();
    nameMaterialBlock(first, "first");
    nameMaterialBlock(second, "second");
    nameMaterialBlock(withLights, "with lights");
    std::vector<Renderable *> list;
    for (Brisel::MeshRenderer *meshRenderer : { a, b, c, d, e }) {
        Renderable &renderable = renderableOf(meshRenderer);
        list.push_back(&renderable);
        // All five entity blocks share one name: the log shows that an entity block was bound, not
        // whose it was.
        m_pass.names[renderable.entityBindGroup.get()] = "own";
    }
    // The two programs differ in their sets: two pipelines, two layouts.
    m_pass.names[list[0]->pipelines[0]] = "P";
    m_pass.names[list[3]->pipelines[0]] = "Q";
    // These two checks hold up the expected log: c must share a's pipeline so that its step shows
    // a change of material alone, and d must have another layout so that the camera and light
    // blocks have to be bound again.
    ASSERT_EQ(list[2]->pipelines[0], list[0]->pipelines[0]);
    ASSERT_NE(list[3]->pipelines[0]->layout, list[0]->pipelines[0]->layout);

    Brisel::Private::recordRenderableList(list, m_pass, recording());
    // ElementsAre compares the whole log in order, so one bind too many fails as surely as one
    // missing. The scissor is expected before each draw even when it stays the same.
    EXPECT_THAT(m_pass.log, ElementsAre(
            // The first draw binds everything.
            "pipeline P", "viewport 8x6", "bind camera", "bind lights", "bind first", "bind own", "scissor 0,0 8x6",
            "draw 3 from 0",
            // Same pipeline, same material: the renderable's own block only.
            "bind own", "scissor 0,0 8x6", "draw 3 from 0",
            // Another material: its blocks.
            "bind second", "bind own", "scissor 0,0 8x6", "draw 3 from 0",
            // Another layout: every shared block again.
            "pipeline Q", "viewport 8x6", "bind camera", "bind lights", "bind with lights", "bind own",
            "scissor 0,0 8x6", "draw 3 from 0",
            "bind own", "scissor 0,0 8x6", "draw 3 from 0"));
    EXPECT_TRUE(m_missingSets.empty());
}

TEST_F(StereoForwardRecordingTest, DrawCommandsTakeTheirScissorUnlessItIsEmptyAndOffsetOnlyIndices)
{
    install({});
    Brisel::Material *material = addMaterial("entity.vert", "red.frag");
    Brisel::MeshRenderer *meshRenderer = addMeshRenderer(material, 3);
    runFrames(2);
    // The first scissor has no width and the third no height, so both count as empty and give the
    // full target; the middle one is used as it stands. The offset of 5 must not move a draw
    // without indices: the first command starts at vertex 1, not 6.
    meshRenderer->drawCommands.set({ { .count = 3, .first = 1, .vertexOffset = 5, .scissor = { 0, 0, 0, 10 } },
                                     { .count = 6, .first = 2, .vertexOffset = 5, .scissor = { 1, 2, 3, 4 } },
                                     { .count = 9, .first = 0, .vertexOffset = 5, .scissor = { 4, 4, 10, 0 } } });
    std::vector<Renderable *> list = { &renderableOf(meshRenderer) };

    Brisel::Private::recordRenderableList(list, m_pass, recording());
    // IsSupersetOf looks at neither order nor the other lines, such as binds; the order of the
    // scissors is checked separately below.
    EXPECT_THAT(m_pass.log, testing::IsSupersetOf({ "scissor 0,0 8x6", "draw 3 from 1", "scissor 1,2 3x4",
                                                    "draw 6 from 2", "draw 9 from 0" }));
    const std::vector<std::string> scissors = [this] {
        std::vector<std::string> result;
        for (const std::string &line : m_pass.log) {
            if (line.starts_with("scissor"))
                result.push_back(line);
        }
        return result;
    }();
    // The third entry is the telling one: a command with an empty scissor goes back to the full
    // target and does not keep the 1,2 3x4 of the command before it.
    EXPECT_THAT(scissors, ElementsAre("scissor 0,0 8x6", "scissor 1,2 3x4", "scissor 0,0 8x6"));

    // With an index buffer the same commands draw indexed, offset included. The record is changed
    // here only: no frame draws with it.
    Brisel::MeshStorage::MeshResources *mesh = m_renderer->meshStorage().resources(&m_mesh);
    ASSERT_NE(mesh, nullptr);
    // Changes just the flag in the storage's record; the writing pass takes whatever handle comes
    // with it and uses no buffer.
    mesh->hasIndexBuffer = true;
    m_pass.log.clear();
    Brisel::Private::recordRenderableList(list, m_pass, recording());
    // Put back before the next recording, which expects a plain draw and not an indexed one.
    mesh->hasIndexBuffer = false;
    EXPECT_THAT(m_pass.log, testing::IsSupersetOf({ "index buffer", "draw indexed 3 from 1 offset 5",
                                                    "draw indexed 6 from 2 offset 5", "draw indexed 9 from 0 offset 5" }));

    // Without draw commands, the whole mesh once.
    meshRenderer->drawCommands.set({});
    // The count for a whole-mesh draw is read from the storage's record, so setting it there is
    // enough to make the expected "draw 12 from 0".
    mesh->vertexCount = 12;
    m_pass.log.clear();
    Brisel::Private::recordRenderableList(list, m_pass, recording());
    EXPECT_EQ(m_pass.log.back(), "draw 12 from 0");
    // The record keeps its 12 vertices, so an explicit command is set again and a later draw would
    // go by its 3 vertices instead.
    meshRenderer->drawCommands.set({ { .count = 3 } });
}

// Reporting has two levels: the recording calls reportMissingSet for each renderable it skips,
// while the algorithm writes a single log line for the same set over many frames. The test checks
// the log first and then the calls.
TEST_F(StereoForwardRecordingTest, ARenderableWhoseSetHasNoBindGroupIsSkippedAndReportedOnce)
{
    install({});
    Brisel::Material *drawn = addMaterial("entity.vert", "red.frag");
    Brisel::Material *unbound = addMaterial("entity.vert", "reserved_set.frag");
    // Made before the frames run, so that the first report is caught.
    LogCapture logs({ "render algorithm" });
    addMeshRenderer(unbound, 3);
    addMeshRenderer(unbound, 3);
    addMeshRenderer(drawn, 3);
    m_algorithm->compositingMode.set(5);
    runFrames(4);
    // Two renderables lack the group and four frames run, yet one line is expected.
    EXPECT_EQ(logs.count("its pipeline reads set 5, which has no bind group"), 1);

    std::vector<Renderable *> list;
    for (Renderable &renderable : m_algorithm->renderables)
        list.push_back(&renderable);
    // Index 2 is the renderable added last, the one that can be drawn; this counts on the list
    // keeping the order of adding.
    m_pass.names[list[2]->pipelines[0]] = "drawn";
    Brisel::Private::recordRenderableList(list, m_pass, recording());
    EXPECT_THAT(m_missingSets, ElementsAre(5u, 5u));
    EXPECT_EQ(std::count(m_pass.log.begin(), m_pass.log.end(), "draw 3 from 0"), 1);
    // Had a skipped renderable set its pipeline before being dropped, the log would begin with
    // "pipeline ?". A skip must therefore leave no command behind.
    EXPECT_EQ(m_pass.log.front(), "pipeline drawn");
}

// A renderable holds a copy of its entity groups for quick binding, while its block owns the
// current ones. The test follows the two through a removal, a rebuild behind the algorithm's back,
// a release and a proper rebuild, comparing what was bound with what the block holds.
TEST_F(StereoForwardRecordingTest, EachRenderableBindsTheEntityGroupItsBlockHoldsNow)
{
    install({});
    Brisel::Material *material = addMaterial("entity.vert", "red.frag");
    Brisel::MeshRenderer *removed = addMeshRenderer(material, 3);
    Brisel::MeshRenderer *kept = addMeshRenderer(material, 3);
    runFrames(2);
    // The later renderable moves down the list when the first goes.
    removeMeshRenderer(removed);
    runFrames(1);
    // Taken after the removal has moved the list; nothing is added or removed later, so the
    // reference serves the rest of the test.
    Renderable &renderable = renderableOf(kept);
    m_pass.names[renderable.entityBindGroup.get()] = "own";
    const VelGpu::Handle<VelGpu::BindGroupLayout_t> layout = renderable.pipelines.at(0)->bindGroupLayouts.at(0);
    // Asks the block anew at each call, so the answer follows every release and rebuild below. A
    // block without a collection for the layout gives an invalid handle.
    const auto currentGroup = [&renderable, &layout](uint32_t frame) {
        const Brisel::Render::BindGroupCollection *collection = renderable.entityBindGroup->collection(layout);
        return collection ? collection->bindGroups.at(frame).handle() : VelGpu::Handle<VelGpu::BindGroup_t>();
    };
    // Clears the log and the bound groups but neither m_missingSets nor the count of direct binds,
    // which run on through the test.
    const auto recordFrame = [this, &renderable](uint32_t frame) {
        m_pass.log.clear();
        m_pass.boundGroups.clear();
        Brisel::Private::RenderableRecording r = recording();
        r.frame = frame;
        Brisel::Private::recordRenderableList({ &renderable }, m_pass, r);
    };

    for (uint32_t frame : { 0u, 1u }) {
        recordFrame(frame);
        // Checked first because two invalid handles would compare equal and let the next line
        // pass. The entity group is the last one bound before the draw, hence back().
        ASSERT_TRUE(currentGroup(frame).isValid());
        EXPECT_EQ(m_pass.boundGroups.back(), currentGroup(frame));
    }
    // Shows that the groups held by the renderable were used at least once, and not the lookup
    // through the block each time.
    EXPECT_GT(m_pass.entityGroupBinds, 0);

    // The block's groups made again behind the algorithm's back: the new ones are bound, never the
    // ones the renderable took before (those are on their way to destruction).
    const VelGpu::Handle<VelGpu::BindGroup_t> oldGroup = currentGroup(0);
    renderable.entityBindGroup->releaseBindGroups(m_renderer->threadResourceDeleter());
    renderable.entityBindGroup->createBindGroups(layout, m_renderer, material);
    // If the new group had the old handle, the check below could not tell a stale bind from a
    // right one.
    ASSERT_NE(currentGroup(0), oldGroup);
    recordFrame(0);
    EXPECT_EQ(m_pass.boundGroups.back(), currentGroup(0));
    EXPECT_EQ(std::count(m_pass.log.begin(), m_pass.log.end(), "draw 3 from 0"), 1);

    // Released and not made again: the renderable has nothing at set 0 and is skipped.
    renderable.entityBindGroup->releaseBindGroups(m_renderer->threadResourceDeleter());
    recordFrame(0);
    // One entry in total, so the earlier recordings of this test reported no missing set.
    EXPECT_THAT(m_missingSets, ElementsAre(0u));
    EXPECT_EQ(std::count(m_pass.log.begin(), m_pass.log.end(), "draw 3 from 0"), 0);

    // The next rebuild of the renderable makes its groups and takes them again.
    m_algorithm->updateMeshRenderer(kept);
    runFrames(1);
    const int directBefore = m_pass.entityGroupBinds;
    recordFrame(1);
    ASSERT_TRUE(currentGroup(1).isValid());
    EXPECT_EQ(m_pass.boundGroups.back(), currentGroup(1));
    // The count going up by exactly one shows that the rebuilt renderable is bound from its own
    // list again, not just that the right group was reached.
    EXPECT_EQ(m_pass.entityGroupBinds, directBefore + 1);
}

TEST_F(StereoForwardRecordingTest, APhaseOfUnknownTypeDrawsNothing)
{
    install({});
    m_algorithm->clearColor.set({ 0.2f, 0.4f, 0.2f, 1.0f });
    addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));
    Phase unknown;
    // A value the algorithm has no drawing rule for; the phase's layer mask keeps its default, so
    // the type alone should keep the renderable out.
    unknown.type = 7;
    m_algorithm->renderPhases.set({ unknown });
    EXPECT_TRUE(matchesExpectedImage(capture(1), "Brisel/gui/render/algorithm/expected/compositing_clear.png",
                                     { .channel = 2 }));
    // The same renderable in a sorted phase is drawn.
    m_algorithm->renderPhases.set({ Phase() });
    // Counterpart to the empty image above: with the same renderable and a default phase something
    // is drawn, so the type was what stopped it.
    EXPECT_TRUE(matchesExpectedImage(capture(1), "Brisel/gui/render/algorithm/expected/compositing_side_by_side.png",
                                     { .channel = 2 }));
}

// Renderables that need no GPU: the orders and the culling look at matrices, spheres, meshes and
// materials only.
class RenderableOrder : public testing::Test
{
protected:
    // The renderable lives on the heap, so the returned reference stays good while further ones
    // are added and the vector grows.
    Renderable &add(Brisel::Mesh *mesh, Brisel::Material *material, const glm::vec3 &position = glm::vec3(0.0f))
    {
        auto meshRenderer = std::make_unique<Brisel::MeshRenderer>();
        meshRenderer->mesh.set(mesh);
        meshRenderer->material.set(material);
        auto renderable = std::make_unique<Renderable>();
        renderable->meshRenderer = meshRenderer.get();
        renderable->worldMatrix = glm::translate(glm::mat4(1.0f), position);
        // Centred on the local origin, so the sphere's world centre is the given position until a
        // test moves the centre.
        renderable->localBoundingSphere = { glm::vec3(0.0f), 0.5f };
        m_meshRenderers.push_back(std::move(meshRenderer));
        m_renderables.push_back(std::move(renderable));
        return *m_renderables.back();
    }

    std::vector<Renderable *> all() const
    {
        std::vector<Renderable *> list;
        for (const auto &renderable : m_renderables)
            list.push_back(renderable.get());
        return list;
    }

    // Declared before the renderables that point at them, and so destroyed after them.
    std::vector<std::unique_ptr<Brisel::MeshRenderer>> m_meshRenderers;
    std::vector<std::unique_ptr<Renderable>> m_renderables;
};

// Twelve renderables cover the four pairs of material and mesh three times each, and neighbours
// differ in material: i = 0, 1, 2, 3 gives materials 0, 1, 0, 1 and meshes 0, 0, 1, 1.
TEST_F(RenderableOrder, SortedGroupsByMaterialThenByMeshWithinAMaterial)
{
    Brisel::Mesh meshes[2];
    Brisel::Material materials[2];
    // Interleaved on purpose.
    for (int i = 0; i < 12; ++i)
        add(&meshes[(i / 2) % 2], &materials[i % 2]);
    std::vector<Renderable *> list = all();
    Brisel::Private::sortByMaterialThenMesh(list);

    // Each material's renderables follow each other, and within them each mesh's.
    std::vector<std::pair<const void *, const void *>> runs;
    for (const Renderable *renderable : list) {
        const std::pair<const void *, const void *> key{ renderable->meshRenderer->material.get(),
                                                         renderable->meshRenderer->mesh.get() };
        // Neighbours with the same pair fold into one run: unsorted, the list would give 12 runs,
        // fully grouped it gives 4.
        if (runs.empty() || runs.back() != key)
            runs.push_back(key);
    }
    ASSERT_EQ(runs.size(), 4u);
    // Checks that equal materials are side by side, without asking which material comes first.
    EXPECT_EQ(runs[0].first, runs[1].first);
    EXPECT_EQ(runs[2].first, runs[3].first);
    EXPECT_NE(runs[0].first, runs[2].first);
}

TEST_F(RenderableOrder, BackToFrontDrawsTheFarthestFirstAlongTheViewDirection)
{
    Brisel::Mesh mesh;
    Brisel::Material material;
    Renderable &near = add(&mesh, &material, { 5.0f, 0.0f, -2.0f });
    Renderable &far = add(&mesh, &material, { -3.0f, 1.0f, -20.0f });
    Renderable &middle = add(&mesh, &material, { 0.0f, -4.0f, -8.0f });
    Renderable &behind = add(&mesh, &material, { 0.0f, 0.0f, 6.0f });
    // The sphere's centre counts, placed by the world matrix.
    behind.localBoundingSphere.center = { 0.0f, 0.0f, -30.0f };
    std::vector<Renderable *> list = all();
    // Seen from z = 1 along -z the depths are 25 for behind (6 - 30 = -24), 21 for far, 9 for
    // middle and 3 for near. By its matrix alone behind would lie at z = 6, at the back of the
    // viewer, and come last.
    Brisel::Private::sortBackToFront(list, glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_THAT(list, ElementsAre(&behind, &far, &middle, &near));
}

TEST(RenderableCulling, ASphereIsCulledOnlyWhenEveryCameraHasItWhollyBehindAPlane)
{
    // One camera whose frustum is the half-space x >= 0 (its other planes far away).
    std::vector<glm::vec4> planes = { { 1, 0, 0, 0 },     { 0, 0, 1, 100 }, { 0, 0, -1, 100 },
                                      { 0, 1, 0, 100 },   { 0, -1, 0, 100 }, { -1, 0, 0, 100 } };
    // Tries a sphere of radius 1. Its distance to the first plane is its centre's x, so it is
    // culled once x is below -1: 0.5 and -1.0 stay, -1.001 goes.
    const auto visible = [&planes](const glm::vec3 &center) {
        return Brisel::Private::isVisible({ center, 1.0f }, planes);
    };
    EXPECT_TRUE(visible({ 0.5f, 0.0f, 0.0f }));
    // Touching the plane from outside: drawn.
    EXPECT_TRUE(visible({ -1.0f, 0.0f, 0.0f }));
    EXPECT_FALSE(visible({ -1.001f, 0.0f, 0.0f }));
    // No planes: no culling.
    EXPECT_TRUE(Brisel::Private::isVisible({ glm::vec3(-50.0f), 1.0f }, {}));
}

TEST(RenderableCulling, WhatOnlyTheRightEyeSeesIsDrawn)
{
    // Two eyes 2 apart looking down -z with a narrow field of view; a sphere straight ahead of the
    // right eye lies outside the left eye's frustum.
    const glm::mat4 projection = glm::perspectiveRH_ZO(glm::radians(20.0f), 1.0f, 0.1f, 100.0f);
    const glm::mat4 leftView = glm::lookAtRH(glm::vec3(-1, 0, 0), glm::vec3(-1, 0, -1), glm::vec3(0, 1, 0));
    const glm::mat4 rightView = glm::lookAtRH(glm::vec3(1, 0, 0), glm::vec3(1, 0, -1), glm::vec3(0, 1, 0));
    // Planes taken from projection times view are in world space, so the sphere can be tested
    // without moving it into either eye's space.
    const auto left = Brisel::Forward::BuildingBlocks::frustumPlanes(projection * leftView);
    const auto right = Brisel::Forward::BuildingBlocks::frustumPlanes(projection * rightView);
    // At depth 5 each frustum reaches 5 * tan(10 degrees), about 0.88, to either side: the right
    // eye sees x from 0.12 to 1.88, the left from -1.88 to -0.12. The sphere spans 1.3 to 1.7.
    const Brisel::MathUtils::Sphere sphere{ glm::vec3(1.5f, 0.0f, -5.0f), 0.2f };

    EXPECT_FALSE(Brisel::Private::isVisible(sphere, left));
    EXPECT_TRUE(Brisel::Private::isVisible(sphere, right));
    // Both cameras' planes go into one flat list, the left eye's first, with each camera's planes
    // kept together.
    std::vector<glm::vec4> both(left.begin(), left.end());
    both.insert(both.end(), right.begin(), right.end());
    // The left eye's planes alone reject this sphere, so a test that wanted it inside all the
    // planes of the list would cull it. One camera that sees it has to be enough.
    EXPECT_TRUE(Brisel::Private::isVisible(sphere, both));
    // Behind both eyes: culled.
    EXPECT_FALSE(Brisel::Private::isVisible({ glm::vec3(0.0f, 0.0f, 5.0f), 0.2f }, both));
}

} // namespace
} // namespace OkrelTest
