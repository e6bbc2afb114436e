/*
 * Checks a light's starting values and the moments at which it announces itself: when a property
 * takes a different value, when it is added to an entity and just before it is destroyed. The
 * tests connect lambdas to the light's signals and count the calls or record what was readable
 * then. Counts run on through a test, so a step added in the middle shifts the numbers after it.
 */
#include <Brisel/core/entity.h>
#include <Brisel/gui/light.h>

#include <VelBindings/binding.h>

#include <gtest/gtest.h>

using namespace Brisel;

TEST(Light, Defaults)
{
    const Light light;
    EXPECT_EQ(static_cast<uint32_t>(light.type.get()), 0u);
    EXPECT_EQ(light.color.get(), glm::vec4(1.0f));
    EXPECT_EQ(light.intensity.get(), 0.5f);
    EXPECT_EQ(light.direction.get(), glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(light.parameter1.get(), 1.0f);
    EXPECT_EQ(light.parameter2.get(), 0.0f);
    EXPECT_EQ(light.parameter3.get(), 0.0f);
    EXPECT_EQ(light.direction2.get(), glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(light.angle.get(), 45.0f);
}

TEST(Light, EveryPropertyChangeIsAnnounced)
{
    Light light;
    int changes = 0;
    light.changed.connect([&](Light *l) {
        ++changes;
        EXPECT_EQ(l, &light);
    });
    // 0.5 is the default already, so setting it changes nothing and must stay silent.
    light.intensity.set(0.5f);
    EXPECT_EQ(changes, 0);
    light.intensity.set(0.75f);
    EXPECT_EQ(changes, 1);

    light.type.set(Light::Type{ 1 });
    light.color.set(glm::vec4(0.5f));
    light.direction.set(glm::vec3(0.0f, 0.0f, 2.0f));
    light.parameter1.set(2.0f);
    light.parameter2.set(0.5f);
    light.parameter3.set(3.0f);
    light.direction2.set(glm::vec3(1.0f, 0.0f, 0.0f));
    light.angle.set(30.0f);
    // One from the intensity above plus one for each of the eight properties just set.
    EXPECT_EQ(changes, 9);
    EXPECT_EQ(light.direction.get(), glm::vec3(0.0f, 0.0f, 2.0f)); // stored as given, not normalised

    // A binding feeding the intensity announces too, and the bound property is read-only.
    VelBindings::Property<float> setting{ 1.0f };
    light.intensity.setUpdater(VelBindings::makeBinding(setting));
    // The binding yields 1.0 at once in place of 0.75, which is a change in itself.
    EXPECT_EQ(changes, 10);
    setting.set(2.0f);
    EXPECT_EQ(light.intensity.get(), 2.0f);
    EXPECT_EQ(changes, 11);
    EXPECT_THROW(light.intensity.set(0.1f), VelBindings::ReadOnlyProperty);
}

TEST(Light, AddingItToAnEntityIsAnnounced)
{
    Entity entity;
    auto light = std::make_unique<Light>();
    // The entity takes over the unique_ptr, so this pointer is the test's way to reach the light
    // afterwards.
    Light *raw = light.get();
    int changes = 0;
    raw->changed.connect([&] { ++changes; });
    entity.addComponent(std::move(light));
    EXPECT_EQ(raw->entity.get(), &entity);
    EXPECT_EQ(changes, 1);
}

TEST(Light, DestructionIsAnnouncedFirst)
{
    auto light = std::make_unique<Light>();
    // Starts at a value other than the default, so 0.5 at the end proves that the slot ran.
    float intensitySeen = 0.0f;
    light->aboutToBeDestroyed.connect([&](Light *l) { intensitySeen = l->intensity.get(); });
    light.reset();
    EXPECT_EQ(intensitySeen, 0.5f);
}
