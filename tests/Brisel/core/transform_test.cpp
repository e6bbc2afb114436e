/*
 * Checks when Transform announces changes and how SrtTransform derives its local matrix from
 * translation, rotation and scale. Slots connected to the signals count or inspect the
 * announcements, and the matrices are compared with values worked out by hand or with GLM's own
 * product. The last test pins the memory order of quaternions.
 */
#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>

#include "matrix_expectations.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using Brisel::Entity;
using Brisel::SrtTransform;
using Brisel::Transform;

namespace {

using OkrelTest::expectMatrixWithin;

} // namespace

TEST(Transform, AnnouncesEntityAndLocalMatrixChangesButNotWorldMatrixChanges)
{
    Entity entity;
    auto owned = std::make_unique<Transform>();
    Transform *transform = owned.get();
    int changes = 0;
    transform->transformChanged.connect([&](Transform *t) {
        EXPECT_EQ(t, transform);
        ++changes;
    });

    entity.addComponent(std::move(owned));
    // Attaching the component to an entity is itself the first change.
    EXPECT_EQ(changes, 1);
    transform->localMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)));
    EXPECT_EQ(changes, 2);
    // Setting an equal matrix again must stay silent, so the count remains 2.
    transform->localMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)));
    EXPECT_EQ(changes, 2);
    transform->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(0, 5, 0)));
    EXPECT_EQ(changes, 2);
}

TEST(Transform, DestructionAnnouncesItselfFirst)
{
    bool localMatrixAlive = false;
    auto transform = std::make_unique<Transform>();
    // The slot reads a member during destruction, so the signal has to fire while localMatrix
    // still exists. The flag starts false, so a signal that never fires fails the test too.
    transform->aboutToBeDestroyed.connect([&](Transform *t) { localMatrixAlive = t->localMatrix.get() == glm::mat4(1.0f); });
    transform.reset();
    EXPECT_TRUE(localMatrixAlive);
}

TEST(SrtTransform, LocalMatrixComposesTranslationRotationAndScale)
{
    SrtTransform transform;
    EXPECT_EQ(transform.localMatrix.get(), glm::mat4(1.0f));

    int changes = 0;
    transform.transformChanged.connect([&](Transform *) { ++changes; });
    transform.translation.set(glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(changes, 1);
    // GLM matrices are indexed by column; column 3 holds the translation.
    EXPECT_EQ(transform.localMatrix.get()[3], glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));

    // Scaled first, then rotated, then translated: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0) -> (1, 2, 0).
    const float half = std::sqrt(0.5f);
    transform.scale.set(glm::vec3(2.0f));
    // With w = z = sqrt(0.5), about 0.7071, this is a quarter turn about z, which takes the x axis
    // to the y axis.
    transform.rotation.set(glm::quat(half, 0.0f, 0.0f, half));
    transform.translation.set(glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec4 mapped = transform.localMatrix.get() * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(mapped.x, 1.0f, 1e-6f);
    EXPECT_NEAR(mapped.y, 2.0f, 1e-6f);
    EXPECT_NEAR(mapped.z, 0.0f, 1e-6f);
}

TEST(SrtTransform, MatchesTheGlmProductForAnyInput)
{
    SrtTransform transform;
    const glm::vec3 scale(0.5f, 2.0f, -1.5f);
    const glm::quat rotation(0.3f, -0.6f, 0.2f, 0.7f); // deliberately not unit length: used as stored
    const glm::vec3 translation(-4.0f, 0.25f, 9.0f);
    transform.scale.set(scale);
    transform.rotation.set(rotation);
    transform.translation.set(translation);
    const glm::mat4 expected =
            glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) * glm::scale(glm::mat4(1.0f), scale);
    expectMatrixWithin(transform.localMatrix.get(), expected, 1e-5f);
}

TEST(SrtTransform, LocalMatrixIsReadOnly)
{
    SrtTransform transform;
    // The matrix is derived from the three parts, so a write must throw and leave the identity in
    // place.
    EXPECT_THROW(transform.localMatrix.set(glm::mat4(2.0f)), VelBindings::ReadOnlyProperty);
    EXPECT_EQ(transform.localMatrix.get(), glm::mat4(1.0f));
}

TEST(SrtTransform, QuaternionsAreStoredWxyz)
{
    const glm::quat q(1.0f, 2.0f, 3.0f, 4.0f); // w, x, y, z
    float stored[4];
    // Copying the raw bytes checks the layout itself, which GLM makes a build-time choice; reading
    // q.w would succeed with either order.
    std::memcpy(stored, &q, sizeof stored);
    EXPECT_EQ(stored[0], 1.0f);
    EXPECT_EQ(stored[1], 2.0f);
    EXPECT_EQ(stored[3], 4.0f);
}
