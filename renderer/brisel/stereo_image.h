#pragma once

#include <Brisel/core/entity.h>

#include <VelBindings/property.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Brisel {
class Material;
class Texture2D;
} // namespace Brisel

namespace tav::brisel {

class BriselWindow;

// The material's uniform block, as the "stereoimage" shaders read it at set 3, binding 0.
struct StereoImageUniforms {
    glm::vec2 fitScale{ 1.0f };
    uint32_t flipped = 0;
    uint16_t topBottom = 0;
    uint16_t sideBySide = 0;
    glm::vec2 translation{ 0.0f };
    float zoom = 0.0f;
    float evGain = 0.0f;
    float contrast = 0.5f;
    uint32_t padding[3] = {};
};
static_assert(sizeof(StereoImageUniforms) == 48);

// One stereo photograph on a full-view quad. Its shader shows each eye its half of the picture
// (side by side or top-bottom), fitted into the window with its aspect ratio kept, zoomed, panned
// and, when flipped, with the eyes swapped. The picture is loaded into one texture, made on the
// first path change and reused for every later one.
class StereoImage : public Brisel::Entity
{
public:
    StereoImage(const uint32_t &layerMask, BriselWindow *window);
    ~StereoImage() override;

    // Loads the file into the texture; on success aspectRatio becomes its width / height.
    void loadTexture(const std::filesystem::path &path);
    // Why the latest picture could not be loaded, as a sentence for the user; empty once it loaded.
    const std::string &loadFailure() const { return m_loadFailure; }
    // The 48-byte block, computed afresh from the window and the properties at every request. Before
    // any picture loaded the content has no size and the fit scale is (1, 1).
    std::vector<uint8_t> makeUniformData(uint32_t set, uint32_t binding);

    Brisel::Material *material() const { return m_material; }
    Brisel::Texture2D *texture() const { return m_texture; }

    VelBindings::Property<std::filesystem::path> path;
    VelBindings::Property<bool> flipped{ false };
    VelBindings::Property<bool> sideBySide{ false };
    VelBindings::Property<bool> topBottom{ false };
    // A side-by-side picture whose halves are each shown at the full picture width.
    VelBindings::Property<bool> stretch{ false };
    VelBindings::Property<float> zoom{ 0.0f };
    VelBindings::Property<glm::vec2> translation{ glm::vec2(0.0f) };
    VelBindings::Property<float> aspectRatio{ 1.0f };
    // The picture controls of the model materials: exposure in EV and contrast (0.5 leaves it).
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };

private:
    Brisel::Texture2D *m_texture = nullptr;
    BriselWindow *m_window = nullptr;
    Brisel::Material *m_material = nullptr;
    std::string m_loadFailure;
};

} // namespace tav::brisel
