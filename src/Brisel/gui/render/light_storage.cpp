/*
 * Copies each light's properties into a record laid out for the shaders and keeps the records in
 * order of arrival. The vector owns the records and sets the order, while the map only finds a
 * record by its light, so both must change together. add and update rewrite a whole record with a
 * zero world position, so updateLightPositions has to run after them and before the records are
 * read.
 */
#include <Brisel/gui/render/light_storage.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/render/algorithm/building_blocks/world_matrix.h>

#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>

namespace Brisel {

LightStorage::LightStorage(Renderer *renderer)
    : m_logger(VelUtils::Logger::logger("light", spdlog::level::debug))
    , m_renderer(renderer)
{
}

LightStorage::~LightStorage() = default;

void LightStorage::add(Light *light)
{
    // A reference to the map's slot, null for a new light. A light added twice keeps its record
    // and its place in the order, and only its values are refreshed.
    LightData *&record = m_records[light];
    if (!record) {
        m_lights.push_back({ light, std::make_unique<LightData>() });
        // The map can hold this plain pointer because the data lives on the heap: growing the
        // vector or closing a gap in it moves the entries, not the data.
        record = m_lights.back().data.get();
    }
    updateLightData(*record, *light);
}

void LightStorage::updateLightPositions()
{
    for (Entry &entry : m_lights) {
        const Transform *transform = Forward::BuildingBlocks::nearestTransform(entry.light->entity.get());
        // Column 3 of the world matrix is its translation: for an entity moved to (1, 2, 3) it is
        // (1, 2, 3, 1), and vec3 drops the last component.
        entry.data->worldPosition = transform ? glm::vec3(transform->worldMatrix.get()[3]) : glm::vec3(0.0f);
    }
}

void LightStorage::remove(Light *light)
{
    if (m_records.erase(light) == 0) {
        // The light may be destroyed by now: only its address is safe to print.
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Light {}", static_cast<const void *>(light));
        return;
    }
    // Frees the record, whose map pointer is already gone. The search is linear, but the remaining
    // lights keep their order.
    std::erase_if(m_lights, [light](const Entry &entry) { return entry.light == light; });
}

void LightStorage::update(Light *light)
{
    if (LightData *record = lightData(light)) {
        updateLightData(*record, *light);
        return;
    }
    if (const Entity *entity = light->entity.get())
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Light attached to {}", entity->objectName);
    else
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Light {}", static_cast<const void *>(light));
}

void LightStorage::releaseResources()
{
    m_records.clear();
    m_lights.clear();
}

LightStorage::LightData *LightStorage::lightData(Light *light) const
{
    const auto found = m_records.find(light);
    return found == m_records.end() ? nullptr : found->second;
}

void LightStorage::updateLightData(LightData &record, const Light &light)
{
    // Assigning a whole new value leaves nothing of the old record behind, the padding field
    // included.
    record = LightData{ .color = light.color.get(),
                        .direction = light.direction.get(),
                        .intensity = light.intensity.get(),
                        .type = static_cast<uint32_t>(light.type.get()),
                        .parameter1 = light.parameter1.get(),
                        .parameter2 = light.parameter2.get(),
                        .parameter3 = light.parameter3.get(),
                        .direction2 = light.direction2.get(),
                        .angle = light.angle.get(),
                        .worldPosition = glm::vec3(0.0f),
                        .padding = 0.0f };
}

} // namespace Brisel
