#pragma once

#include <Brisel/gui/render/texture_upload.h>

#include <VelGpu/buffer.h>
#include <VelGpu/sampler.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_options.h>
#include <VelGpu/texture_view.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGpu {
class CommandRecorder;
class Device;
class Queue;
} // namespace VelGpu

namespace Brisel {

class Renderer;
class Texture;

namespace Render {
class StagingBuffer;
class TextureFill;
} // namespace Render

// Keeps the GPU image, its view over every level and layer, and its sampler for every tracked
// texture, on behalf of the renderer, which routes the render aspect's add, remove and update calls
// of that kind here, before the materials of the same frame. Bind-group code binds a record's view
// and sampler (Renderer::textureResource).
//
// A texture gets its objects anew when its format, size, levels, layers, usage or export change,
// and only its texels again when it keeps them; a change of its addressing or filtering alone
// makes a new sampler. Replaced and removed objects go to the calling thread's deferred release, so
// a frame in flight never loses what it samples. Uploads finish before they return, so a texture
// update stalls the GUI thread for the copy. They all go through one staging buffer the storage
// keeps, as large as the largest texture's texels, until releaseResources. Textures of type 1D, and textures without a format (not
// loaded yet), get no GPU objects.
//
// A large texture need not stall it: prepare makes the image of a texture not tracked yet and
// hands out a fill through which another thread writes the texels into mapped memory (the image
// itself, linear, on a device that draws on the processor; a staging buffer elsewhere). When add
// or update then finds the fill complete, the texture takes that image, and the next frame
// records its move to the shader-read layout (after the copy from the staging buffer) before it
// draws: nothing waits for the queue.
//
// GUI thread only. update and remove may receive destroyed objects: remove uses the pointer as a
// key only.
class TextureStorage
{
public:
    // The GPU objects of one texture; all null while the texture has none (type 1D, no format, or
    // a failed creation), tried again at every update.
    struct TextureResources {
        VelGpu::Texture texture;
        VelGpu::TextureView view;
        VelGpu::Sampler sampler;
        // What the texture asked for; a prepared image may be linear and host-visible instead.
        VelGpu::TextureOptions options;
        // What the sampler was made with.
        VelGpu::SamplerOptions samplerOptions;
        // The image is a prepared one, linear in host-visible memory: the processor may read its
        // texels through a mapping (Texture::map, at getSubresourceLayout's offset and pitch).
        bool hostReadable = false;
    };

    explicit TextureStorage(Renderer *renderer);
    ~TextureStorage();
    TextureStorage(const TextureStorage &) = delete;
    TextureStorage &operator=(const TextureStorage &) = delete;

    void add(Texture *texture);
    void remove(Texture *texture);
    void update(Texture *texture);
    // Lets go of everything the storage holds, cancelling the fills of prepared images.
    void releaseResources();

    // The image of a texture that add or update will make, made now, with the fill through which
    // another thread writes its texels (the texture's data, which must not change until then).
    // The texture takes it if the fill is complete by then; a texture prepared again, a fill
    // cancelled by its writer's owner, or one not complete at add, lets the image go. Null when the
    // texture has no texels, is not a colour texture of type 2D, 3D or cube, is exportable, or the
    // image or its memory cannot be had: the texels then go up at add, as for any texture.
    std::shared_ptr<Render::TextureFill> prepare(Texture *texture);
    // The same for a texture whose texels are not made yet, of one level and one layer (its data
    // is not read): the fill is of one run of rows, which its writer produces in place
    // (TextureFill::writeInPlace), a decoder straight into the memory the image is drawn from.
    std::shared_ptr<Render::TextureFill> prepareInPlace(Texture *texture);
    // Called by the render algorithm before a frame draws: the layout changes and staging copies of
    // the prepared images taken since the last frame.
    void recordPreparedImages(VelGpu::CommandRecorder &recorder);
    // Whether prepared images wait for recordPreparedImages.
    bool hasPreparedImages() const { return !m_arrivals.empty(); }

    // The record of that texture, or null when the storage does not know it.
    TextureResources *textureResource(Texture *texture) const;

private:
    void createTextureResources(Texture *texture, TextureResources *record);
    void releaseTextureResources(TextureResources *record);
    Render::StagingBuffer &staging();
    std::shared_ptr<Render::TextureFill> prepareImage(Texture *texture, bool inPlace);
    // Gives record the prepared image of texture when its fill is complete; lets it go otherwise.
    bool takePreparedImage(Texture *texture, TextureResources *record);
    void dropPreparation(Texture *texture);
    void dropCancelledPreparations();
    // Submits the texture's pending arrival at once, for an upload that follows before any frame.
    void settleArrival(const TextureResources *record);
    void forgetArrival(const TextureResources *record);

    // An image made by prepare, not taken yet. Never in a frame: it goes at once.
    struct PreparedImage {
        VelGpu::TextureOptions options; // the texture's own
        VelGpu::Texture image;
        VelGpu::Buffer staging; // invalid when the fill writes into the image
        Render::TextureUploadLayout layout;
        std::shared_ptr<Render::TextureFill> fill;
    };
    // A taken image whose move to the shader-read layout the next frame records.
    struct Arrival {
        const TextureResources *record = nullptr;
        VelGpu::Buffer staging;
        Render::TextureUploadLayout layout;
    };
    void recordArrival(VelGpu::CommandRecorder &recorder, const Arrival &arrival);

    std::shared_ptr<spdlog::logger> m_logger;
    Renderer *m_renderer = nullptr;
    std::unordered_map<Texture *, std::unique_ptr<TextureResources>> m_resources;
    std::unique_ptr<Render::StagingBuffer> m_staging; // made at the first upload
    std::unordered_map<Texture *, PreparedImage> m_prepared;
    std::vector<Arrival> m_arrivals;
};

namespace Render {

// The GPU image options of a texture: its kind, format, size, levels and layers (0 counts as 1),
// usage, and export of its memory; GPU-only, optimal tiling, one sample, undefined first layout.
VelGpu::TextureOptions textureOptions(const Texture &texture);
// Whether prepare has the texels written straight into a linear, host-visible image: on a device
// that draws on the processor, where all memory is the host's, for a single-level 2D colour image
// that is only sampled and copied, of a format that can be sampled and copied linear. Elsewhere
// they go through staging memory into the optimal image the texture asks for.
bool writesImageDirectly(const VelGpu::Device &device, const VelGpu::TextureOptions &options);
// A view of the whole image, with the depth aspect for depth formats and the stencil aspect for
// stencil-only ones.
VelGpu::TextureViewOptions textureViewOptions(const Texture &texture);
// The anisotropy a sampler of the device may ask for: 16, clamped to the adapter's limit; 0 when
// the device was made without the feature.
float samplerAnisotropy(const VelGpu::Device &device);
// The sampler of a texture's addressing and filtering; anisotropic when maxAnisotropy is not 0.
VelGpu::SamplerOptions samplerOptions(const Texture &texture, float maxAnisotropy);

// Makes the record's image from the texture's options (replacing any earlier one), publishes its
// memory when the texture is exportable, and brings the image into the shader-read layout with
// the texture's texels in it (copied through the staging buffer), or without texels when it has
// none or fewer than it needs (logged as an error). Returns once the queue is idle.
void createTexture(VelGpu::Device &device, VelGpu::Queue &queue, StagingBuffer &staging, Texture &texture,
                   TextureStorage::TextureResources &record);
// Replaces the record's sampler with one for the texture; the previous one is destroyed at once.
void createSampler(VelGpu::Device &device, const Texture &texture, TextureStorage::TextureResources &record);

} // namespace Render

} // namespace Brisel
