// The light storage: the 80-byte record the lights block of the forward shaders reads, the order of
// arrival that decides which lights the block holds, and lights it does not know.
#include <log_capture.h>

#include <Brisel/core/entity.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/render/light_storage.h>

#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::Light;
using Brisel::LightStorage;
using testing::ElementsAreArray;

// The record as the shader reads it: 20 little-endian words.
std::array<uint32_t, 20> words(const LightStorage::LightData &record)
{
    std::array<uint32_t, 20> result{};
    static_assert(sizeof(result) == sizeof(record));
    std::memcpy(result.data(), &record, sizeof(record));
    return result;
}

uint32_t bits(float value)
{
    uint32_t result = 0;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

struct RecordCase {
    std::string name;
    void (*configure)(Light &);
    std::array<float, 20> expected; // word 8 is the type, given as its integer value
};

TEST(LightStorageTest, EachLightPacksIntoEightyBytesWithAnIntegerTypeAtByte32)
{
    const std::vector<RecordCase> cases = {
        { "default light", [](Light &) {},
          { 1, 1, 1, 1, 0, -1, 0, 0.5f, 0, 1, 0, 0, 0, -1, 0, 45, 0, 0, 0, 0 } },
        { "type 1 with every property set",
          [](Light &light) {
              light.type.set(Light::Type{ 1 });
              light.color.set({ 0.25f, 0.5f, 0.75f, 0.125f });
              light.direction.set({ 3, 4, 5 }); // not normalised
              light.intensity.set(7.5f);
              light.parameter1.set(0.5f);
              light.parameter2.set(-2);
              light.parameter3.set(9);
              light.direction2.set({ -1, -2, -3 });
              light.angle.set(200); // degrees, unconverted and unclamped
          },
          { 0.25f, 0.5f, 0.75f, 0.125f, 3, 4, 5, 7.5f, 1, 0.5f, -2, 9, -1, -2, -3, 200, 0, 0, 0, 0 } },
        { "type 2", [](Light &light) { light.type.set(Light::Type{ 2 }); },
          { 1, 1, 1, 1, 0, -1, 0, 0.5f, 2, 1, 0, 0, 0, -1, 0, 45, 0, 0, 0, 0 } },
        { "type 3", [](Light &light) { light.type.set(Light::Type{ 3 }); },
          { 1, 1, 1, 1, 0, -1, 0, 0.5f, 3, 1, 0, 0, 0, -1, 0, 45, 0, 0, 0, 0 } },
    };
    for (const RecordCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        Light light;
        entry.configure(light);
        LightStorage storage(nullptr);
        storage.add(&light);
        LightStorage::LightData *record = storage.lightData(&light);
        ASSERT_NE(record, nullptr);
        // The frame's world position must not survive a repack: the packing writes it as zero.
        record->worldPosition = { 8, 9, 10 };
        record->padding = 11;
        storage.update(&light);

        std::array<uint32_t, 20> expected{};
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = i == 8 ? static_cast<uint32_t>(entry.expected[i]) : bits(entry.expected[i]);
        EXPECT_THAT(words(*record), ElementsAreArray(expected));
    }

    // The type is the integer itself: type 2 is the bytes 02 00 00 00, not the float 2.0.
    Light light;
    light.type.set(Light::Type{ 2 });
    LightStorage::LightData record;
    LightStorage::updateLightData(record, light);
    std::array<uint8_t, 80> bytes{};
    std::memcpy(bytes.data(), &record, bytes.size());
    EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 36), testing::ElementsAre(2, 0, 0, 0));
}

std::vector<Light *> order(const LightStorage &storage)
{
    std::vector<Light *> result;
    for (const LightStorage::Entry &entry : storage.lights()) {
        EXPECT_EQ(storage.lightData(entry.light), entry.data.get());
        result.push_back(entry.light);
    }
    return result;
}

TEST(LightStorageTest, LightsKeepTheirOrderOfArrivalOverAddsAndRemovals)
{
    std::array<Light, 10> lights;
    LightStorage storage(nullptr);
    std::vector<Light *> expected;
    for (Light &light : lights) {
        storage.add(&light);
        expected.push_back(&light);
    }
    // With ten lights, the first eight in this order are the ones the lights block takes.
    EXPECT_EQ(order(storage), expected);

    // Updates and repeated adds move nothing.
    lights[0].intensity.set(2);
    storage.update(&lights[0]);
    storage.add(&lights[3]);
    EXPECT_EQ(order(storage), expected);
    EXPECT_EQ(storage.lightData(&lights[0])->intensity, 2.0f);

    // A removal closes the gap and keeps the others in order; the ninth light moves into the block.
    storage.remove(&lights[2]);
    storage.remove(&lights[7]);
    expected.erase(expected.begin() + 7);
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(order(storage), expected);
    EXPECT_EQ(storage.lightData(&lights[2]), nullptr);

    // A light added again comes last.
    storage.add(&lights[2]);
    expected.push_back(&lights[2]);
    EXPECT_EQ(order(storage), expected);

    storage.releaseResources();
    EXPECT_TRUE(storage.lights().empty());
    EXPECT_EQ(storage.lightData(&lights[0]), nullptr);
}

TEST(LightStorageTest, UnknownLightsAreWarnedAboutAndChangeNothing)
{
    LogCapture log({ "light" });
    LightStorage storage(nullptr);
    Light known;
    storage.add(&known);

    Brisel::Entity entity;
    entity.objectName = "lamp";
    auto *attached = entity.createComponent<Light>();
    storage.update(attached);
    auto detached = std::make_unique<Light>();
    storage.update(detached.get());
    // A removal may come after the light is gone: only its address is printed.
    const void *address = detached.get();
    Light *key = detached.get();
    detached.reset();
    storage.remove(key);

    std::ostringstream expected;
    expected << "warning: Unable to find renderer resource for Light attached to lamp\n"
             << "warning: Unable to find renderer resource for Light " << address << "\n"
             << "warning: Unable to find renderer resource for Light " << address << "\n";
    EXPECT_EQ(log.text(), expected.str());
    EXPECT_EQ(order(storage), std::vector<Light *>{ &known });
}

} // namespace
} // namespace OkrelTest
