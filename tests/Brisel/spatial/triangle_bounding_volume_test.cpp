#include "triangle_mesh_fixture.h"

#include <wait_until.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/spatial/spatial_aspect.h>
#include <Brisel/spatial/triangle_bounding_volume.h>
#include <Brisel/spatial/triangle_octree.h>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>

namespace {

using Brisel::Entity;
using Brisel::SpatialAspect;
using Brisel::SrtTransform;
using Brisel::TriangleBoundingVolume;
using Brisel::MathUtils::Ray;
using OkrelTest::TriangleMeshResources;

const std::string shaderPath = OKREL_SPATIAL_TEST_SHADERS "/picking_position.vert.spv";

Ray rayBetween(const glm::vec3 &from, const glm::vec3 &to)
{
    return Ray{from, glm::normalize(to - from), glm::length(to - from)};
}

std::vector<float> distancesOf(std::vector<SpatialAspect::Hit> hits)
{
    std::vector<float> distances;
    for (const auto &hit : hits)
        distances.push_back(hit.distance);
    std::sort(distances.begin(), distances.end());
    return distances;
}

class TriangleBoundingVolumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<glm::vec3> positions;
        std::vector<uint32_t> indices;
        OkrelTest::unitCube(positions, indices);
        cube = std::make_unique<TriangleMeshResources>(shaderPath, positions, indices);
        renderer = cube->makeRenderer();
        ASSERT_GE(renderer->triangleParsingInfo().bindingIndex, 0) << "the test shader was not reflected";
        volume = std::make_unique<TriangleBoundingVolume>();
        volume->meshRenderer.set(renderer.get());
    }

    std::unique_ptr<TriangleMeshResources> cube;
    std::unique_ptr<Brisel::MeshRenderer> renderer;
    std::unique_ptr<TriangleBoundingVolume> volume;
};

TEST_F(TriangleBoundingVolumeTest, TakesItsBoundsFromTheMeshRenderer)
{
    EXPECT_EQ(volume->boundingBox.get(), (Brisel::MathUtils::AABB{glm::vec3(-1.0f), glm::vec3(1.0f)}));
    EXPECT_FLOAT_EQ(volume->boundingSphere.get().radius, std::sqrt(3.0f));
    EXPECT_EQ(volume->triangleOctree(), nullptr);
    volume->useTriangleOctree.set(true);
    ASSERT_NE(volume->triangleOctree(), nullptr);
    EXPECT_EQ(volume->triangleOctree()->triangles().size(), 12u);

    // New vertex data reach the volume through the mesh renderer's change signal.
    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;
    OkrelTest::unitCube(positions, indices);
    for (auto &p : positions)
        p *= 3.0f;
    cube->setPositions(positions);
    EXPECT_EQ(volume->boundingBox.get().max, glm::vec3(3.0f));
    ASSERT_NE(volume->triangleOctree(), nullptr);
    EXPECT_EQ(volume->triangleOctree()->bounds().max, glm::vec3(3.0f));
}

TEST_F(TriangleBoundingVolumeTest, SingleSidedVolumesAreHitOnTheRenderersFrontFacesOnly)
{
    for (bool octree : {false, true}) {
        SCOPED_TRACE(octree ? "octree" : "walk");
        volume->useTriangleOctree.set(octree);
        volume->singleSided.set(true);
        const Ray through = rayBetween({0.2f, 0.3f, 5.0f}, {0.2f, 0.3f, -5.0f});
        // From outside the near face faces the ray (counter-clockwise seen from its origin); the far
        // face turns its back.
        auto hits = volume->hitTest(through);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_FLOAT_EQ(hits[0].distance, 4.0f);
        EXPECT_NEAR(hits[0].worldIntersection.z, 1.0f, 1e-6f);
        EXPECT_EQ(hits[0].volume, volume.get());

        // From inside, every face turns its back.
        EXPECT_TRUE(volume->hitTest(rayBetween({0.2f, 0.3f, 0.0f}, {0.2f, 0.3f, -5.0f})).empty());

        // Both sides: the front and the back surface.
        volume->singleSided.set(false);
        EXPECT_EQ(distancesOf(volume->hitTest(through)), (std::vector<float>{4.0f, 6.0f}));
        EXPECT_EQ(distancesOf(volume->hitTest(rayBetween({0.2f, 0.3f, 0.0f}, {0.2f, 0.3f, -5.0f}))),
                  std::vector<float>{1.0f});
    }
}

TEST_F(TriangleBoundingVolumeTest, ClockwiseFrontFacesAndMirroringTurnTheTestedSideRound)
{
    const Ray through = rayBetween({0.2f, 0.3f, 5.0f}, {0.2f, 0.3f, -5.0f});
    Brisel::RenderStateSetOptions states;
    states.primitiveRasterizer.frontFace = VelGpu::FrontFace::Clockwise;
    renderer->renderStates.set(Brisel::RenderStateSet(states));
    EXPECT_EQ(distancesOf(volume->hitTest(through)), std::vector<float>{6.0f});

    // A mirroring world matrix turns it round again.
    volume->worldMatrix.set(glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)));
    EXPECT_EQ(distancesOf(volume->hitTest(through)), std::vector<float>{4.0f});
}

TEST_F(TriangleBoundingVolumeTest, DistancesAreWorldDistancesWhateverTheWorldScale)
{
    volume->singleSided.set(false);
    const Ray ray = rayBetween({0.5f, 0.25f, 20.0f}, {0.5f, 0.25f, -20.0f});
    for (bool octree : {false, true}) {
        SCOPED_TRACE(octree ? "octree" : "walk");
        volume->useTriangleOctree.set(octree);
        volume->worldMatrix.set(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f)), glm::vec3(4.0f)));
        // The cube now spans z from -3 to 5: the surfaces lie 15 and 23 units along the ray.
        auto hits = volume->hitTest(ray);
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(distancesOf(hits), (std::vector<float>{15.0f, 23.0f}));
        for (const auto &hit : hits) {
            EXPECT_NEAR(hit.worldIntersection.x, 0.5f, 1e-5f);
            EXPECT_NEAR(hit.worldIntersection.z, 20.0f - hit.distance, 1e-5f);
        }
        // A ray that ends between the two surfaces hits only the first.
        EXPECT_EQ(distancesOf(volume->hitTest(Ray{ray.origin, ray.direction, 16.0f})), std::vector<float>{15.0f});
        // An unbounded ray finds both.
        EXPECT_EQ(distancesOf(volume->hitTest(Ray{ray.origin, ray.direction, std::numeric_limits<float>::infinity()})),
                  (std::vector<float>{15.0f, 23.0f}));
    }
}

TEST_F(TriangleBoundingVolumeTest, ARayThroughTheSphereThatMissesEveryTriangleHitsNothing)
{
    // The sphere reaches beyond the cube's faces near its edges.
    const Ray nearCorner = rayBetween({1.2f, 1.2f, 5.0f}, {1.2f, 1.2f, -5.0f});
    ASSERT_FALSE(volume->BoundingVolume::hitTest(nearCorner).empty());
    EXPECT_TRUE(volume->hitTest(nearCorner).empty());
    volume->useTriangleOctree.set(true);
    EXPECT_TRUE(volume->hitTest(nearCorner).empty());
}

TEST_F(TriangleBoundingVolumeTest, OctreeAndWalkReturnTheSameHitsOverATableOfRays)
{
    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;
    OkrelTest::uvSphere(24, 32, 2.0f, positions, indices);
    TriangleMeshResources sphere(shaderPath, positions, indices);
    auto sphereRenderer = sphere.makeRenderer();
    TriangleBoundingVolume walk, cached;
    walk.meshRenderer.set(sphereRenderer.get());
    cached.meshRenderer.set(sphereRenderer.get());
    cached.useTriangleOctree.set(true);

    const glm::mat4 matrices[] = {
        glm::mat4(1.0f),
        glm::scale(glm::mat4(1.0f), glm::vec3(3.0f)),
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, -2.0f, 0.5f)), 0.7f, glm::vec3(1.0f, 2.0f, 3.0f)),
        glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 2.0f, 0.5f)),
    };
    const Ray rays[] = {
        rayBetween({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -10.0f}), // through the centre
        rayBetween({0.0f, 10.0f, 0.0f}, {0.0f, -10.0f, 0.0f}), // through both poles
        rayBetween({1.9f, -8.0f, 0.1f}, {1.9f, 8.0f, 0.1f}), // grazing the side
        rayBetween({-6.0f, 0.5f, 0.7f}, {6.0f, 0.3f, -0.2f}),
        rayBetween({0.3f, 0.2f, 0.1f}, {8.0f, 9.0f, 7.0f}), // from inside
        rayBetween({-5.0f, -5.0f, -5.0f}, {5.0f, 5.0f, 5.0f}),
        rayBetween({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 2.5f}), // ends before the surface
        rayBetween({0.0f, 1.0f, 0.0f}, glm::vec3(0.0f, 1.0f, 0.0f) + glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f)) * 8.0f),
    };
    for (bool singleSided : {true, false}) {
        walk.singleSided.set(singleSided);
        cached.singleSided.set(singleSided);
        for (size_t m = 0; m < std::size(matrices); ++m) {
            walk.worldMatrix.set(matrices[m]);
            cached.worldMatrix.set(matrices[m]);
            for (size_t r = 0; r < std::size(rays); ++r) {
                SCOPED_TRACE("single sided " + std::to_string(singleSided) + ", matrix " + std::to_string(m) +
                             ", ray " + std::to_string(r));
                auto walked = walk.hitTest(rays[r]);
                auto found = cached.hitTest(rays[r]);
                ASSERT_EQ(found.size(), walked.size());
                const auto byDistance = [](const auto &a, const auto &b) { return a.distance < b.distance; };
                std::sort(walked.begin(), walked.end(), byDistance);
                std::sort(found.begin(), found.end(), byDistance);
                for (size_t i = 0; i < found.size(); ++i) {
                    EXPECT_EQ(found[i].distance, walked[i].distance);
                    EXPECT_EQ(found[i].worldIntersection, walked[i].worldIntersection);
                }
            }
        }
    }
    // The table must exercise hits: the centre ray meets the sphere twice from both sides.
    walk.worldMatrix.set(glm::mat4(1.0f));
    EXPECT_EQ(walk.hitTest(rays[0]).size(), 2u);
}

TEST_F(TriangleBoundingVolumeTest, ATriangleOnACellBoundaryIsTestedOnce)
{
    // One triangle lying in the plane x = 0, the middle of its box, shared by many leaves.
    TriangleMeshResources flat(shaderPath, {{0.0f, -1.0f, -1.0f}, {0.0f, 1.0f, -1.0f}, {0.0f, 0.0f, 1.0f},
                                            {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}});
    auto flatRenderer = flat.makeRenderer();
    TriangleBoundingVolume flatVolume;
    flatVolume.meshRenderer.set(flatRenderer.get());
    flatVolume.useTriangleOctree.set(true);
    flatVolume.singleSided.set(false);
    const auto hits = flatVolume.hitTest(rayBetween({-5.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 5.0f);
}

TEST_F(TriangleBoundingVolumeTest, DestroyingTheMeshRendererEmptiesTheVolume)
{
    volume->useTriangleOctree.set(true);
    renderer.reset();
    EXPECT_EQ(volume->meshRenderer.get(), nullptr);
    EXPECT_EQ(volume->boundingSphere.get(), Brisel::MathUtils::Sphere{});
    EXPECT_EQ(volume->boundingBox.get(), Brisel::MathUtils::AABB{});
    EXPECT_EQ(volume->triangleOctree(), nullptr);
    EXPECT_TRUE(volume->hitTest(rayBetween({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -5.0f})).empty());
}

TEST_F(TriangleBoundingVolumeTest, AVolumeDestroyedFirstIsNeverCalledByItsMeshRenderer)
{
    volume.reset();
    renderer->drawCommands.set({Brisel::MeshRenderer::DrawCommand{3, 1, 0, 0, 0, {}}});
    renderer.reset();
}

TEST_F(TriangleBoundingVolumeTest, PositionsThatCannotBeFoundGiveNoHits)
{
    renderer->geometryParsingEnabled.set(false);
    renderer->drawCommands.set({}); // any handled change takes the new setting
    renderer->material.set(nullptr);
    volume->rebuild();
    EXPECT_TRUE(volume->hitTest(rayBetween({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -5.0f})).empty());
}

// No draw command reads a vertex: the volume has no extent, so nothing picks it, whatever its world
// matrix, and a frustum test rejects its sphere.
TEST_F(TriangleBoundingVolumeTest, AMeshRendererWithNoReadableVertexHasEmptyBounds)
{
    for (bool octree : {false, true}) {
        SCOPED_TRACE(octree ? "octree" : "walk");
        volume->useTriangleOctree.set(octree);
        renderer->drawCommands.set({Brisel::MeshRenderer::DrawCommand{0}});
        volume->worldMatrix.set(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::vec3(2.0f)));
        EXPECT_TRUE(volume->boundingBox.get().isEmpty());
        EXPECT_TRUE(volume->worldBoundingBox.get().isEmpty());
        const Brisel::MathUtils::Sphere world = volume->worldBoundingSphere.get();
        EXPECT_TRUE(world.isEmpty());
        EXPECT_TRUE(-world.radius > 1e30f) << "a frustum plane test must reject it";
        for (const Ray &ray : {rayBetween({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -5.0f}),
                               Ray{glm::vec3(1, 2, 3), glm::vec3(0, 0, -1), std::numeric_limits<float>::infinity()}})
            EXPECT_TRUE(volume->hitTest(ray).empty());

        renderer->drawCommands.set({}); // every vertex again
        EXPECT_FALSE(volume->worldBoundingSphere.get().isEmpty());
        EXPECT_EQ(volume->hitTest(rayBetween({2.2f, 2.3f, 10.0f}, {2.2f, 2.3f, -10.0f})).size(), 1u);
        volume->worldMatrix.set(glm::mat4(1.0f));
    }
}

// Like every other change of what the cache holds, a change of sides rebuilds the bounds and the
// cache at once; bounds that the mesh renderer did not announce are taken up too.
// A large mesh's octree built beside the caller: while it is built a ray test finds nothing rather
// than wait, and once it is, the volume answers as a triangle walk does and the build says so once.
// A volume changed or destroyed during the build stops it, and the stopped build says nothing. A
// build left for later waits for its start, finding nothing meanwhile.
TEST_F(TriangleBoundingVolumeTest, AnOctreeBuiltInTheBackgroundFindsNothingUntilReadyThenWhatTheWalkFinds)
{
    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;
    OkrelTest::uvSphere(200, 250, 2.0f, positions, indices); // 100,000 triangles: a build that takes a while
    TriangleMeshResources sphere(shaderPath, positions, indices);
    auto sphereRenderer = sphere.makeRenderer();
    TriangleBoundingVolume walk, background;
    walk.meshRenderer.set(sphereRenderer.get());
    background.useTriangleOctree.set(true);
    background.singleSided.set(false);
    background.meshRenderer.set(sphereRenderer.get());
    walk.singleSided.set(false);
    const Ray rays[] = {
        rayBetween({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -10.0f}),
        rayBetween({-6.0f, 0.5f, 0.7f}, {6.0f, 0.3f, -0.2f}),
        rayBetween({0.3f, 0.2f, 0.1f}, {8.0f, 9.0f, 7.0f}),
    };

    // A small mesh's tree is built at once.
    volume->useTriangleOctree.set(true);
    volume->prepareOctree();
    EXPECT_TRUE(volume->octreeReady());
    EXPECT_EQ(distancesOf(volume->hitTest(rayBetween({0.2f, 0.3f, 5.0f}, {0.2f, 0.3f, -5.0f}))),
              (std::vector<float>{4.0f}));

    EXPECT_TRUE(background.octreeReady()) << "nothing is being built before it is asked for";
    std::atomic<int> built{0};
    EXPECT_TRUE(background.prepareOctree([&built] { ++built; }));
    const auto early = background.hitTest(rays[0]);
    // The test looks at readiness before it tests anything: not ready afterwards means not ready then.
    if (!background.octreeReady()) {
        EXPECT_TRUE(early.empty());
    }
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return built.load() != 0; }, std::chrono::seconds(60)))
        << "the build never said it was done";
    ASSERT_EQ(built.load(), 1);
    EXPECT_TRUE(background.octreeReady());
    for (const Ray &ray : rays) {
        const std::vector<float> expected = distancesOf(walk.hitTest(ray));
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(distancesOf(background.hitTest(ray)), expected);
    }

    // A change during the build (the sides) stops it and starts the octree over.
    EXPECT_FALSE(background.prepareOctree()); // built already: nothing to do
    background.singleSided.set(true);
    std::atomic<int> stopped{0};
    background.prepareOctree([&stopped] { ++stopped; });
    background.singleSided.set(false);
    EXPECT_EQ(distancesOf(background.hitTest(rays[0])), distancesOf(walk.hitTest(rays[0])));

    // Left for later, the build waits for its start: ray tests meanwhile find nothing, and build
    // nothing on the caller's thread. A small mesh's tree is never left.
    EXPECT_FALSE(volume->prepareOctreeForLater());
    EXPECT_TRUE(volume->octreeReady());
    TriangleBoundingVolume later;
    later.useTriangleOctree.set(true);
    later.singleSided.set(false);
    later.meshRenderer.set(sphereRenderer.get());
    EXPECT_TRUE(later.prepareOctreeForLater());
    EXPECT_TRUE(later.hitTest(rays[0]).empty());
    EXPECT_TRUE(later.octreeBuildWaiting()) << "a ray test started the build";
    EXPECT_FALSE(later.octreeReady());
    std::atomic<int> laterBuilt{0};
    EXPECT_TRUE(later.startOctreeBuild([&laterBuilt] { ++laterBuilt; }));
    EXPECT_FALSE(later.octreeBuildWaiting());
    EXPECT_FALSE(later.startOctreeBuild()) << "a build was started twice";
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return laterBuilt.load() != 0; }, std::chrono::seconds(60)))
        << "the build left for later never said it was done";
    EXPECT_TRUE(later.octreeReady());
    EXPECT_EQ(distancesOf(later.hitTest(rays[1])), distancesOf(walk.hitTest(rays[1])));

    // Destroyed during its build: the volume stops the build instead of leaving it running.
    auto discarded = std::make_unique<TriangleBoundingVolume>();
    discarded->useTriangleOctree.set(true);
    discarded->meshRenderer.set(sphereRenderer.get());
    discarded->prepareOctree([&stopped] { ++stopped; });
    discarded.reset();
}

TEST_F(TriangleBoundingVolumeTest, ChangingTheSidesRebuildsTheCache)
{
    volume->useTriangleOctree.set(true);
    const TriangleBoundingVolume::TriangleOctree *before = volume->triangleOctree();
    ASSERT_NE(before, nullptr);
    renderer->extentMin.set(glm::vec3(-4.0f)); // announces nothing
    renderer->extentMax.set(glm::vec3(4.0f));
    volume->singleSided.set(false);
    EXPECT_EQ(volume->boundingBox.get().max, glm::vec3(4.0f));
    ASSERT_NE(volume->triangleOctree(), nullptr);
    EXPECT_EQ(volume->triangleOctree()->bounds().max, glm::vec3(4.0f));
    EXPECT_EQ(distancesOf(volume->hitTest(rayBetween({0.2f, 0.3f, 5.0f}, {0.2f, 0.3f, -5.0f}))),
              (std::vector<float>{4.0f, 6.0f}));
}

TEST(TrianglePickingTest, NearestSurfaceWinsAcrossVolumesOfDifferentScales)
{
    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;
    OkrelTest::unitCube(positions, indices);
    OkrelTest::TriangleMeshResources cube(shaderPath, positions, indices);
    Brisel::AspectEngine engine; // after the mesh: the scene goes first
    auto *aspect = static_cast<SpatialAspect *>(engine.registerAspect(std::make_unique<SpatialAspect>()));
    engine.setRootEntity(std::make_unique<Entity>());
    Entity *root = engine.rootEntity();

    // A small cube whose near face is 20 units down the ray, and a cube scaled by 10 whose near
    // face is 30 units down it.
    const auto addCube = [&](const glm::vec3 &centre, float scale) {
        Entity *entity = root->createChild<Entity>();
        auto *transform = entity->createComponent<SrtTransform>();
        transform->translation.set(centre);
        transform->scale.set(glm::vec3(scale));
        auto *renderer = static_cast<Brisel::MeshRenderer *>(entity->addComponent(cube.makeRenderer()));
        auto *volume = entity->createComponent<Brisel::TriangleBoundingVolume>();
        volume->meshRenderer.set(renderer);
        volume->useTriangleOctree.set(true);
        return volume;
    };
    auto *small = addCube({40.0f, 0.0f, -21.0f}, 1.0f);
    auto *large = addCube({40.0f, 0.0f, -40.0f}, 10.0f);
    engine.processFrame();

    const auto hits = aspect->rayCast(Ray{{40.0f, 0.2f, 0.0f}, {0.0f, 0.0f, -1.0f}, 100.0f});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].volume, small);
    EXPECT_FLOAT_EQ(hits[0].distance, 20.0f);
    EXPECT_NEAR(hits[0].worldIntersection.z, -20.0f, 1e-4f);
    EXPECT_EQ(hits[1].volume, large);
    EXPECT_FLOAT_EQ(hits[1].distance, 30.0f);
    EXPECT_NEAR(hits[1].worldIntersection.z, -30.0f, 1e-4f);
}

} // namespace
