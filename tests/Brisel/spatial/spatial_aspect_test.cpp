/*
 * Drives a spatial aspect through an engine on a small entity tree and checks what each frame
 * leaves behind. Changes to transforms, components or entities are gathered by the aspect's
 * trackers; processFrame then carries world matrices down the tree to transforms and volumes and
 * clears the dirty mask. Ray and screen casts read the resulting world spheres, so the tests run a
 * frame before casting. Write counters connected after the first frame show that later frames
 * write only the values that differ.
 */
#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/math_utils.h>
#include <Brisel/core/transform.h>
#include <Brisel/spatial/bounding_volume.h>
#include <Brisel/spatial/spatial_aspect.h>
#include <Brisel/spatial/spatial_trackers.h>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace {

using Brisel::BoundingVolume;
using Brisel::Entity;
using Brisel::SpatialAspect;
using Brisel::SrtTransform;
using Brisel::Transform;
using Brisel::MathUtils::Ray;

glm::mat4 translation(float x, float y, float z)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z));
}

glm::mat4 scaling(float s)
{
    return glm::scale(glm::mat4(1.0f), glm::vec3(s));
}

// Holds plain pointers into the tree for direct access. The engine takes ownership of the entities
// at the end of SetUp, so the pointers are good only as long as that tree is the engine's root.
class SpatialAspectTest : public ::testing::Test
{
protected:
    // root (T: x + 1)
    //   a (no transform, volume va)
    //     b (T: scale 2, volume vb)
    //       c (T: y + 1, volume vc)
    //   d (T: z + 5)
    //     e (T: x + 3, volume ve)
    void SetUp() override
    {
        aspect = static_cast<SpatialAspect *>(engine.registerAspect(std::make_unique<SpatialAspect>()));
        auto newRoot = std::make_unique<Entity>();
        // The pointer is taken now because newRoot is empty once it has been moved into the
        // engine.
        root = newRoot.get();
        rootTransform = root->createComponent<SrtTransform>();
        rootTransform->translation.set({1.0f, 0.0f, 0.0f});
        a = root->createChild<Entity>();
        va = a->createComponent<BoundingVolume>();
        b = a->createChild<Entity>();
        bTransform = b->createComponent<SrtTransform>();
        bTransform->scale.set(glm::vec3(2.0f));
        vb = b->createComponent<BoundingVolume>();
        c = b->createChild<Entity>();
        cTransform = c->createComponent<SrtTransform>();
        cTransform->translation.set({0.0f, 1.0f, 0.0f});
        vc = c->createComponent<BoundingVolume>();
        d = root->createChild<Entity>();
        dTransform = d->createComponent<SrtTransform>();
        dTransform->translation.set({0.0f, 0.0f, 5.0f});
        e = d->createChild<Entity>();
        eTransform = e->createComponent<SrtTransform>();
        eTransform->translation.set({3.0f, 0.0f, 0.0f});
        ve = e->createComponent<BoundingVolume>();
        // All local spheres are alike, so differences in world radius come from the matrices: 0.5
        // for va and ve, but 1 for vb and vc, which lie under b's scale of 2.
        for (BoundingVolume *volume : {va, vb, vc, ve})
            volume->boundingSphere.set({glm::vec3(0.0f), 0.5f});
        engine.setRootEntity(std::move(newRoot));
    }

    // Counts world-matrix writes that changed a value, per named entity.
    void countWrites()
    {
        // Entity a is absent because it has no transform; only its volume can be counted.
        const std::map<std::string, Transform *> transforms = {
            {"root", rootTransform}, {"b", bTransform}, {"c", cTransform}, {"d", dTransform}, {"e", eTransform}};
        // The name is captured by value, since the map it comes from is gone when this method
        // returns while the connection lives on.
        for (const auto &[name, transform] : transforms)
            transform->worldMatrix.valueChanged.connect([this, name] { ++writes[name]; });
        const std::map<std::string, BoundingVolume *> volumes = {{"va", va}, {"vb", vb}, {"vc", vc}, {"ve", ve}};
        for (const auto &[name, volume] : volumes)
            volume->worldMatrix.valueChanged.connect([this, name] { ++writes[name]; });
    }

    Brisel::AspectEngine engine;
    SpatialAspect *aspect = nullptr;
    Entity *root = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr;
    SrtTransform *rootTransform = nullptr, *bTransform = nullptr, *cTransform = nullptr, *dTransform = nullptr,
                 *eTransform = nullptr;
    BoundingVolume *va = nullptr, *vb = nullptr, *vc = nullptr, *ve = nullptr;
    // A name enters the map with its first counted write. Comparing the whole map therefore also
    // proves that no other transform or volume was written.
    std::map<std::string, int> writes;
};

TEST_F(SpatialAspectTest, FirstFrameBringsWorldTransformsAndBoundsUpToDate)
{
    EXPECT_EQ(aspect->objectName, "Spatial Aspect");
    // The mask starts with its three lowest bits set, before any frame has run, so the first frame
    // does its full work without a change having to be made.
    EXPECT_EQ(aspect->dirtyMask(), 7u);
    engine.processFrame();
    EXPECT_EQ(aspect->dirtyMask(), 0u);

    EXPECT_EQ(rootTransform->worldMatrix.get(), translation(1, 0, 0));
    EXPECT_EQ(bTransform->worldMatrix.get(), translation(1, 0, 0) * scaling(2));
    // The parent's matrix stands on the left, so a point goes through c's own transform first and
    // the root's last.
    EXPECT_EQ(cTransform->worldMatrix.get(), translation(1, 0, 0) * scaling(2) * translation(0, 1, 0));
    EXPECT_EQ(eTransform->worldMatrix.get(), translation(1, 0, 5) * translation(3, 0, 0));
    // An entity without a transform passes the matrix above it on, to its volumes and children.
    EXPECT_EQ(va->worldMatrix.get(), translation(1, 0, 0));
    EXPECT_EQ(vc->worldMatrix.get(), cTransform->worldMatrix.get());
    // The local centre (0, 0, 0) moves to (0, 1, 0) by c, doubles to (0, 2, 0) by b, and shifts to
    // (1, 2, 0) by the root.
    EXPECT_EQ(vc->worldBoundingSphere.get().center, glm::vec3(1.0f, 2.0f, 0.0f));
    // The radius follows the scale too: 0.5 * 2 = 1.
    EXPECT_EQ(vc->worldBoundingSphere.get().radius, 1.0f);
    // Three translations add up: 3 in x from e, 5 in z from d and 1 in x from the root.
    EXPECT_EQ(ve->worldBoundingSphere.get().center, glm::vec3(4.0f, 0.0f, 5.0f));
}

TEST_F(SpatialAspectTest, FrameWithNothingReportedTouchesNothing)
{
    engine.processFrame();
    // Connected only after the first frame, whose initial writes would otherwise be counted.
    countWrites();
    // The volumes written in the first frame reported a change, but the mask is 0: nothing runs.
    engine.processFrame();
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(aspect->dirtyMask(), 0u);
}

TEST_F(SpatialAspectTest, MovingADeepTransformRewritesOnlyItsSubtree)
{
    engine.processFrame();
    countWrites();
    bTransform->translation.set({0.0f, 0.0f, 1.0f});
    engine.processFrame();
    // Everything from b downwards is written exactly once; the root, va and the branch under d
    // stay out.
    EXPECT_EQ(writes, (std::map<std::string, int>{{"b", 1}, {"c", 1}, {"vb", 1}, {"vc", 1}}));
    // b's translation applies after its scale, so z moves by 1 and not by 2.
    EXPECT_EQ(vc->worldBoundingSphere.get().center, glm::vec3(1.0f, 2.0f, 1.0f));

    // The volumes written stay reported with the mask at 0 and join the next frame with work
    // without effect.
    EXPECT_EQ(aspect->dirtyMask(), 0u);
    // The comparison depends on order: vb comes before vc, the parent's volume before the child's.
    EXPECT_EQ(aspect->tracker<BoundingVolume>()->changedObjects(), (std::vector<BoundingVolume *>{vb, vc}));
    writes.clear();
    eTransform->translation.set({3.0f, 1.0f, 0.0f});
    engine.processFrame();
    // vb and vc were still reported, but their matrices come out equal to the stored ones, so no
    // change is signalled for them.
    EXPECT_EQ(writes, (std::map<std::string, int>{{"e", 1}, {"ve", 1}}));
}

TEST_F(SpatialAspectTest, ChangesInTwoBranchesAreBothApplied)
{
    engine.processFrame();
    countWrites();
    // c and e lie in different branches that meet only at the root.
    cTransform->translation.set({0.0f, 2.0f, 0.0f});
    eTransform->translation.set({4.0f, 0.0f, 0.0f});
    engine.processFrame();
    // The whole tree under the root is recomputed, but only changed values are written.
    EXPECT_EQ(writes, (std::map<std::string, int>{{"c", 1}, {"e", 1}, {"vc", 1}, {"ve", 1}}));
}

TEST_F(SpatialAspectTest, CommonAncestorOfEntities)
{
    // This tree never joins the engine, so the parent chains of stray and c have no entity in
    // common.
    Entity otherRoot;
    Entity *stray = otherRoot.createChild<Entity>();
    struct Case {
        std::string name;
        std::vector<Entity *> entities;
        Entity *expected;
    };
    // The second argument of commonAncestor is the answer for entities without a shared ancestor,
    // as in the last case. A list with no entity in it gives null instead, not that fallback.
    const std::vector<Case> cases = {
        {"empty", {}, nullptr},
        {"one entity", {c}, c},
        {"one null", {nullptr}, nullptr},
        {"nulls are skipped", {nullptr, c, nullptr}, c},
        {"ancestor and descendant", {c, a}, a},
        {"siblings' children", {c, e}, root},
        {"same depth", {b, e}, root},
        {"the same entity", {b, b}, b},
        {"separate trees", {c, stray}, root},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(SpatialAspect::commonAncestor(test.entities, root), test.expected);
    }
}

TEST_F(SpatialAspectTest, ATransformAddedLaterIsTrackedAndApplied)
{
    engine.processFrame();
    auto *aTransform = a->createComponent<SrtTransform>();
    aTransform->translation.set({0.0f, 0.0f, -1.0f});
    // The new component is listed as soon as it is created, before a frame runs.
    EXPECT_EQ(aspect->tracker<Transform>()->addedObjects(), std::vector<Transform *>{aTransform});
    engine.processFrame();
    // a now adds its own -1 in z to the root's 1 in x, and b below it inherits both.
    EXPECT_EQ(va->worldMatrix.get(), translation(1, 0, -1));
    EXPECT_EQ(bTransform->worldMatrix.get(), translation(1, 0, -1) * scaling(2));
}

TEST_F(SpatialAspectTest, EntitiesAddedLaterAreTrackedAndUpdated)
{
    engine.processFrame();
    Entity *f = c->createChild<Entity>();
    auto *fTransform = f->createComponent<SrtTransform>();
    auto *vf = f->createComponent<BoundingVolume>();
    engine.processFrame();
    // f's transform keeps its default values, which change nothing, so its world matrix equals its
    // parent's.
    EXPECT_EQ(fTransform->worldMatrix.get(), cTransform->worldMatrix.get());
    EXPECT_EQ(vf->worldMatrix.get(), cTransform->worldMatrix.get());

    // Removed entities are dropped without work and their volumes are no longer cast against.
    std::unique_ptr<Entity> taken = c->removeChild(f);
    // The removed entity is still owned by taken during this frame, so vf points to a living
    // object when it is looked up below.
    engine.processFrame();
    const auto &tracked = aspect->tracker<BoundingVolume>()->trackedObjects();
    EXPECT_EQ(std::count(tracked.begin(), tracked.end(), vf), 0);
}

TEST_F(SpatialAspectTest, RayCastReturnsEveryVolumesHitsNearestFirst)
{
    engine.processFrame();
    // Along +x at y = z = 0 from x = -10: va (at x 1) and vb (at x 1) share a centre, e is elsewhere.
    const Ray ray{{-10.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 100.0f};
    vb->boundingSphere.set({glm::vec3(0.0f), 0.5f}); // radius 1 in the world through b's scale
    const auto hits = aspect->rayCast(ray);
    // vc is missed as well: its centre (1, 2, 0) lies 2 units from the ray and its world radius is
    // 1.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].volume, vb); // surface at x = 0
    EXPECT_FLOAT_EQ(hits[0].distance, 10.0f);
    EXPECT_EQ(hits[1].volume, va); // surface at x = 0.5
    EXPECT_FLOAT_EQ(hits[1].distance, 10.5f);
    EXPECT_EQ(hits[1].entity, a);
    EXPECT_EQ(hits[1].worldIntersection, glm::vec3(0.5f, 0.0f, 0.0f));

    // Equally near hits keep the order in which their volumes were tracked.
    vb->boundingSphere.set({glm::vec3(0.0f), 0.25f});
    // A local radius of 0.25 becomes 0.5 in the world, the same as va's, so both surfaces lie at
    // distance 10.5. No frame runs in between: the world sphere follows the local one directly.
    const auto tied = aspect->rayCast(ray);
    ASSERT_EQ(tied.size(), 2u);
    // va was second in the cast above, so its place here comes from the tracking order, not from
    // the earlier result.
    EXPECT_EQ(tied[0].volume, va);
    EXPECT_EQ(tied[1].volume, vb);

    // With a length of 5 the ray ends at x = -5, short of the first surface at x = 0.
    EXPECT_TRUE(aspect->rayCast(Ray{{-10.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 5.0f}).empty());
}

TEST_F(SpatialAspectTest, ScreenCastThroughAViewport)
{
    engine.processFrame();
    // A camera at (4, 0, 15) looking down -z at e's volume (world centre (4, 0, 5), radius 0.5).
    const glm::mat4 view = glm::lookAt(glm::vec3(4.0f, 0.0f, 15.0f), glm::vec3(4.0f, 0.0f, 0.0f), glm::vec3(0, 1, 0));
    const glm::mat4 projection = Brisel::MathUtils::perspectiveMatrix(45.0f, 1.0f, 0.1f, 100.0f, true);
    const glm::vec4 viewport(0.0f, 0.0f, 200.0f, 200.0f);

    // The middle of the 200 by 200 viewport gives a ray along the camera's axis, at x = 4 and y =
    // 0.
    const auto hits = aspect->screenCast({100.0f, 100.0f}, viewport, view, projection);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].volume, ve);
    // The sphere's near surface is at z = 5 + 0.5 = 5.5, which is 9.5 from the eye at z = 15.
    EXPECT_NEAR(hits[0].distance, 9.5f - 0.1f, 1e-3f); // the ray starts on the near plane
    EXPECT_NEAR(hits[0].worldIntersection.z, 5.5f, 1e-3f);

    // Rays through the middles of the four edges lean too far from the axis to meet a sphere. The
    // last position lies outside the viewport.
    for (glm::vec2 edge : {glm::vec2(0.0f, 100.0f), glm::vec2(100.0f, 0.0f), glm::vec2(200.0f, 100.0f),
                           glm::vec2(100.0f, 200.0f), glm::vec2(-5.0f, 100.0f)})
        EXPECT_TRUE(aspect->screenCast(edge, viewport, view, projection).empty());
    // A zero view matrix has no inverse, so no ray can be formed, and the cast must come back
    // empty.
    EXPECT_TRUE(aspect->screenCast({100.0f, 100.0f}, viewport, glm::mat4(0.0f), projection).empty());
}

TEST_F(SpatialAspectTest, ReplacingTheRootStartsAfresh)
{
    engine.processFrame();
    auto newRoot = std::make_unique<Entity>();
    auto *transform = newRoot->createComponent<SrtTransform>();
    transform->translation.set({0.0f, 7.0f, 0.0f});
    // The child has no transform, so its volume can get the translation only from the new root.
    Entity *child = newRoot->createChild<Entity>();
    auto *volume = child->createComponent<BoundingVolume>();
    // The fixture's entity, transform and volume pointers belong to the replaced tree and are not
    // used from here on.
    engine.setRootEntity(std::move(newRoot));
    // The old tree went without a report.
    EXPECT_TRUE(aspect->tracker<Entity>()->removedObjects().empty());
    // The new root and its child, and nothing left over from the old tree.
    EXPECT_EQ(aspect->tracker<Entity>()->addedObjects().size(), 2u);
    engine.processFrame();
    EXPECT_EQ(volume->worldMatrix.get(), translation(0, 7, 0));
    // The four volumes of the old tree are no longer tracked, although no removal was reported.
    EXPECT_EQ(aspect->tracker<BoundingVolume>()->trackedObjects(), std::vector<BoundingVolume *>{volume});
}

} // namespace
