#pragma once

#include <renderer/brisel/picture_decoding.h>
#include <renderer/brisel/stereo_image_uniforms.h>

#include <Brisel/core/entity.h>

#include <VelBindings/property.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brisel {
class Material;
class Texture;
class Texture2D;
namespace Render {
class TextureFill;
}
} // namespace Brisel

namespace tav::brisel {

class BriselWindow;

namespace Private {
struct PictureDecode;
class PictureWorker;
} // namespace Private

// One stereo photograph on a full-view quad. Its shader shows each eye its half of the picture
// (side by side or top-bottom), fitted into the window with its aspect ratio kept, zoomed, panned
// and, when flipped, with the eyes swapped. Each picture is decoded into a texture of its own on the
// image's worker thread, one at a time, the latest asked for; the picture shown stays until the
// next one is ready, then its texture replaces it, or, of the same size and format, its texels
// replace those of the texture shown. With an image preparation (setImagePreparation) every
// picture gets a GPU image of the size its header gives, made before it is decoded, into whose
// memory the worker decodes it: the window's thread neither copies the texels nor faults in the
// pages of a large picture, and no page is written twice. The worker also frees the texels of
// the pictures replaced.
class StereoImage : public Brisel::Entity
{
public:
    // Called on the window's thread with a picture whose size and format are known: makes its GPU
    // image and returns the fill through which the decode's thread writes the texels in place
    // (Brisel::TextureStorage::prepareInPlace), or null, and the picture is decoded into texels of
    // its own, which go up when it is first drawn. The picture is shown once the fill is done, or
    // cancelled when the decode is dropped.
    using ImagePreparation = std::function<std::shared_ptr<Brisel::Render::TextureFill>(Brisel::Texture &)>;

    StereoImage(const uint32_t &layerMask, BriselWindow *window);
    // A decode still running is abandoned and the worker joined: it stops at its next band of rows,
    // but a file's read already begun ends first.
    ~StereoImage() override;

    // Loads the file and waits for it (startLoad, then finishLoad): the handler of path changes.
    void loadTexture(const std::filesystem::path &path);
    // Decodes the file on the worker once the decode it runs ended; the decode asked for before is
    // abandoned and its picture never shown (never decoded when it had not started yet). wake is
    // called on the worker's thread once the decode ended, whichever way.
    void startLoad(const std::filesystem::path &path, std::function<void()> wake = {});
    // The started decode ended: finishLoad has something to take. A decode waiting for its GPU
    // image gets it here (and in finishLoad and waitForLoad).
    bool loadFinished();
    bool loadPending() const { return m_decode != nullptr; }
    // Blocks until the started decode ended; nothing when none runs.
    void waitForLoad();
    // Once the started decode ended: on success its picture replaces the one shown, and path and
    // aspectRatio follow it; on failure loadFailure says why and the picture shown stays. Returns
    // true then; false while the decode runs or when none was started.
    bool finishLoad();
    // Drops the started decode, if any, and cancels the fill of its GPU image; what is shown stays.
    void abandonLoad();
    // The largest picture the device shows; a larger one is refused from its header. Taken by the
    // next startLoad.
    void setPictureLimit(const Private::PictureLimit &limit) { m_pictureLimit = limit; }
    // None by default: every picture's texels go up when it is first drawn.
    void setImagePreparation(ImagePreparation preparation) { m_prepareImage = std::move(preparation); }
    // Why the latest picture could not be loaded, as a sentence for the user; empty once it loaded.
    const std::string &loadFailure() const { return m_loadFailure; }
    // The 48-byte block, computed afresh from the window and the properties at every request. Before
    // any picture loaded the content has no size and the fit scale is (1, 1).
    std::vector<uint8_t> makeUniformData(uint32_t set, uint32_t binding);
    // The same block as a structure.
    StereoImageUniforms uniforms() const;

    Brisel::Material *material() const { return m_material; }
    // The texture of the picture shown; null before the first picture loaded.
    Brisel::Texture2D *texture() const { return m_texture.get(); }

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
    std::unique_ptr<Brisel::Texture2D> m_texture;
    // The decoded picture whose texels m_texture shows, when it took them over from a picture of
    // the same size; null when m_texture holds its own.
    std::unique_ptr<Brisel::Texture2D> m_texelOwner;
    BriselWindow *m_window = nullptr;
    Brisel::Material *m_material = nullptr;
    std::string m_loadFailure;
    // Shared with the worker, which may hold it for a while once abandoned.
    std::shared_ptr<Private::PictureDecode> m_decode;
    // Set while finishLoad writes path: the path it writes is already loaded.
    bool m_takingDecode = false;
    ImagePreparation m_prepareImage;
    // Until the renderer gives the device's: any side, 4 GiB of texels.
    Private::PictureLimit m_pictureLimit{ UINT32_MAX, uint64_t(4) << 30 };
    std::unique_ptr<Private::PictureWorker> m_worker;

    // Hands a decode that waits for its GPU image the fill of one; nothing otherwise.
    void prepareImage();
};

} // namespace tav::brisel
