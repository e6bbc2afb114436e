/*
 * Checks a component that keeps a local sphere and box, derives their world versions from a world
 * matrix, and answers ray tests against the world sphere. Setting a local bound or the matrix
 * updates the world bounds and fires `changed`; the world bounds themselves can only be read. Most
 * tests share a fixture that counts those signals.
 */
#include <Brisel/core/entity.h>
#include <Brisel/spatial/bounding_volume.h>

#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "float_limits.h"

#include <limits>

using Brisel::BoundingVolume;
using Brisel::Entity;
using namespace Brisel::MathUtils;

namespace {

using OkrelTest::infinity;

// The entity creates the volume, and the tests keep a plain pointer to it.
struct BoundingVolumeTest : ::testing::Test {
    BoundingVolumeTest()
    {
        volume = entity.createComponent<BoundingVolume>();
        // Connected after the volume has joined its entity, because joining fires `changed` too;
        // this way `changes` starts at 0.
        volume->changed.connect([this](BoundingVolume *v) {
            EXPECT_EQ(v, volume);
            ++changes;
        });
    }

    Entity entity;
    BoundingVolume *volume = nullptr;
    int changes = 0;
};

} // namespace

TEST_F(BoundingVolumeTest, WorldBoundsFollowLocalBoundsAndTheWorldMatrix)
{
    // The world matrix is still the identity, so the world sphere equals the local one.
    volume->boundingSphere.set(Sphere{glm::vec3(1, 0, 0), 2.0f});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(volume->worldBoundingSphere.get(), (Sphere{glm::vec3(1, 0, 0), 2.0f}));

    volume->boundingBox.set(AABB{glm::vec3(-1, -1, 0), glm::vec3(1, 1, 0)});
    EXPECT_EQ(changes, 2);

    // Applied to a point from the inside out: scale, then rotation, then translation.
    const glm::mat4 world = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)),
                                                   glm::radians(45.0f), glm::vec3(0, 0, 1)),
                                       glm::vec3(3.0f));
    volume->worldMatrix.set(world);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(volume->worldBoundingSphere.get(), transformSphere(world, volume->boundingSphere.get()));
    // Corner (1, -1, 0) scales to (3, -3, 0) and turns to about (4.243, 0, 0), which is the half
    // width 3 * sqrt(2) expected in x.
    const AABB box = volume->worldBoundingBox.get();
    // The rotated square is held completely, all eight corners counted.
    EXPECT_NEAR(box.min.x, -3.0f * 1.4142135f, 1e-4f);
    EXPECT_NEAR(box.max.x, 3.0f * 1.4142135f, 1e-4f);
    EXPECT_NEAR(box.min.z, -5.0f, 1e-5f);
}

TEST_F(BoundingVolumeTest, AddingToAnEntityAndEqualValuesAnnounceAsExpected)
{
    BoundingVolume loose;
    int looseChanges = 0;
    loose.changed.connect([&](BoundingVolume *) { ++looseChanges; });
    Entity other;
    loose.setEntity(&other);
    EXPECT_EQ(looseChanges, 1);

    // Both values are the ones the volume starts with, and setting an equal value announces
    // nothing.
    volume->boundingSphere.set(Sphere{});
    volume->worldMatrix.set(glm::mat4(1.0f));
    EXPECT_EQ(changes, 0);
}

TEST_F(BoundingVolumeTest, WorldBoundsAreReadOnly)
{
    EXPECT_THROW(volume->worldBoundingSphere.set(Sphere{glm::vec3(1.0f), 1.0f}), VelBindings::ReadOnlyProperty);
    EXPECT_THROW(volume->worldBoundingBox.set(AABB{glm::vec3(-1.0f), glm::vec3(1.0f)}), VelBindings::ReadOnlyProperty);
}

TEST_F(BoundingVolumeTest, RayTestUsesTheWorldSphereWithinTheRayLength)
{
    volume->boundingSphere.set(Sphere{glm::vec3(0.0f), 1.0f});
    volume->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -10)));

    // The sphere spans z = -11 to -9, so the ray enters it after 9 units.
    const auto hits = volume->hitTest(Ray{glm::vec3(0.0f), glm::vec3(0, 0, -1), infinity});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].entity, &entity);
    EXPECT_EQ(hits[0].volume, volume);
    EXPECT_FLOAT_EQ(hits[0].distance, 9.0f);
    EXPECT_EQ(hits[0].worldIntersection, glm::vec3(0, 0, -9));

    // Unlike `intersectRaySphere`, the component respects the length of the ray, with the end
    // point included.
    EXPECT_EQ(volume->hitTest(Ray{glm::vec3(0.0f), glm::vec3(0, 0, -1), 9.0f}).size(), 1u); // exactly at the end
    EXPECT_TRUE(volume->hitTest(Ray{glm::vec3(0.0f), glm::vec3(0, 0, -1), 8.5f}).empty()); // too short
    EXPECT_TRUE(volume->hitTest(Ray{glm::vec3(0.0f), glm::vec3(0, 0, 1), infinity}).empty()); // away
    EXPECT_TRUE(volume->hitTest(Ray{glm::vec3(0.0f), glm::vec3(0.0f), infinity}).empty()); // the zero ray
}

TEST_F(BoundingVolumeTest, ARayFromInsideHitsAtItsOrigin)
{
    volume->boundingSphere.set(Sphere{glm::vec3(0.0f), 5.0f});
    // The origin lies sqrt(5), about 2.24, from the centre and so within the radius of 5. The
    // distance is 0, not that of the exit point.
    const auto hits = volume->hitTest(Ray{glm::vec3(1, 2, 0), glm::vec3(1, 0, 0), infinity});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].distance, 0.0f);
    EXPECT_EQ(hits[0].worldIntersection, glm::vec3(1, 2, 0));
}

TEST(BoundingVolume, DestructionAnnouncesItselfBeforeTheBoundsGo)
{
    auto volume = std::make_unique<BoundingVolume>();
    volume->boundingSphere.set(Sphere{glm::vec3(0.0f), 3.0f});
    float radiusSeen = 0.0f;
    // The handler reads a derived bound while the volume is being destroyed, so the signal must
    // fire while the properties still exist. `radiusSeen` starts at 0, so a 3 can only come from
    // here.
    volume->aboutToBeDestroyed.connect([&](BoundingVolume *v) { radiusSeen = v->worldBoundingSphere.get().radius; });
    volume.reset();
    EXPECT_EQ(radiusSeen, 3.0f);
}
