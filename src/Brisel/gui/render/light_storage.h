#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel {

class Renderer;
class Light;

// Keeps the shader-visible record of every tracked light, on behalf of the renderer, which routes
// the render aspect's add, remove and update calls of that kind here. The storage owns no GPU
// object: the lights block of the forward shaders is packed from these records.
//
// The lights keep the order in which they were first added, and a removal keeps the order of the
// others: that order decides which lights the lights block holds when the scene has more than it
// takes, so it must not change with a hash map's layout.
//
// GUI thread only. update and remove may receive destroyed objects: remove uses the pointer as a
// key only.
class LightStorage
{
public:
    // The light as the lights block of the forward shaders reads it: five rows of 16 bytes.
    struct LightData {
        glm::vec4 color{ 0.0f };
        glm::vec3 direction{ 0.0f };
        float intensity = 0.0f;
        uint32_t type = 0; // the light's type as an integer, never converted to float
        float parameter1 = 0.0f;
        float parameter2 = 0.0f;
        float parameter3 = 0.0f;
        glm::vec3 direction2{ 0.0f };
        float angle = 0.0f; // degrees, as the light holds it
        // Written once per frame from the light's entity's world matrix.
        glm::vec3 worldPosition{ 0.0f };
        float padding = 0.0f;
    };

    struct Entry {
        Light *light = nullptr;
        std::unique_ptr<LightData> data;
    };

    explicit LightStorage(Renderer *renderer);
    ~LightStorage();
    LightStorage(const LightStorage &) = delete;
    LightStorage &operator=(const LightStorage &) = delete;

    void add(Light *light);
    void remove(Light *light);
    void update(Light *light);
    // Lets go of everything the storage holds.
    void releaseResources();

    // Every known light with its record, in the order of arrival.
    const std::vector<Entry> &lights() const { return m_lights; }
    // The record of a light, or null when the storage does not know it.
    LightData *lightData(Light *light) const;

    // Once per frame: each record's world position from the nearest transform up its light's
    // entity's ancestry (its translation), or the origin when there is none.
    void updateLightPositions();

    // Writes every byte of the record from the light's properties, the world position as zero.
    static void updateLightData(LightData &record, const Light &light);

private:
    std::shared_ptr<spdlog::logger> m_logger;
    [[maybe_unused]] Renderer *m_renderer = nullptr;
    std::vector<Entry> m_lights;
    std::unordered_map<Light *, LightData *> m_records;
};

static_assert(sizeof(LightStorage::LightData) == 80);
static_assert(offsetof(LightStorage::LightData, direction) == 16);
static_assert(offsetof(LightStorage::LightData, intensity) == 28);
static_assert(offsetof(LightStorage::LightData, type) == 32);
static_assert(offsetof(LightStorage::LightData, direction2) == 48);
static_assert(offsetof(LightStorage::LightData, angle) == 60);
static_assert(offsetof(LightStorage::LightData, worldPosition) == 64);

} // namespace Brisel
