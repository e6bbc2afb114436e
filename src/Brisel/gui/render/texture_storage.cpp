/*
 * Keeps a GPU image, view and sampler for each added texture and renews them as the texture
 * changes. Texels reach an image in one of two ways: createTexture uploads them in a submission of
 * its own, or prepareImage hands out a fill that another thread writes into mapped memory. A
 * completed fill's image is adopted by takePreparedImage and then waits as an arrival, until
 * recordPreparedImages records its copy or layout change, or settleArrival submits it early.
 * Replaced objects go to the thread's resource deleter, because a frame may still use them. The
 * functions in Render derive the options that decide whether an image or sampler can be kept.
 */
#include <Brisel/gui/render/texture_storage.h>

#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/staging_buffer.h>
#include <Brisel/gui/render/texture_fill.h>
#include <Brisel/gui/render/texture_layout_transition.h>
#include <Brisel/gui/render/texture_upload.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/adapter.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/device.h>
#include <VelGpuUtils/resource_deleter.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>

namespace Brisel {

namespace {

using VelGpu::TextureLayout;

// Exported memory is handed on as the platform's opaque handle: a Win32 handle there, a file
// descriptor elsewhere (Vulkan's external memory handle type bits), as for buffers.
#if defined(_WIN32)
constexpr uint32_t ExportHandleType = 0x2;
#else
constexpr uint32_t ExportHandleType = 0x1;
#endif

// An upper bound, not a demand: a device whose limit is 8 gets 8, one whose limit is 64 gets 16.
constexpr float WantedAnisotropy = 16.0f;

VelGpu::FilterMode filterMode(Texture::Filter filter)
{
    // 2 is no filter of the texture's, but samples as nearest all the same.
    return filter == Texture::Nearest || static_cast<uint32_t>(filter) == 2 ? VelGpu::FilterMode::Nearest
                                                                              : VelGpu::FilterMode::Linear;
}

VelGpu::AddressMode addressMode(Texture::AddressMode mode)
{
    // The cast relies on both enums numbering their modes 0 to 4 alike; a value of 5 or more
    // becomes Repeat instead of reaching the GPU layer.
    const auto value = static_cast<uint32_t>(mode);
    return value <= 4 ? static_cast<VelGpu::AddressMode>(value) : VelGpu::AddressMode::Repeat;
}

// The aspect for views, as a Vulkan aspect bit. Unlike the mask of a layout barrier it names a
// single aspect, since a view that shaders sample may not name depth and stencil together:
// D24_UNORM_S8_UINT gives 0x2 here but 0x6 in the barrier. prepareImage also uses it to tell
// colour formats (0x1) from the rest.
uint32_t aspectMask(VelGpu::Format format)
{
    switch (static_cast<uint32_t>(format)) {
    case 124: // D16_UNORM
    case 125: // X8_D24_UNORM_PACK32
    case 126: // D32_SFLOAT
    case 128: // D16_UNORM_S8_UINT
    case 129: // D24_UNORM_S8_UINT
    case 130: // D32_SFLOAT_S8_UINT
        return 0x2;
    case 127: // S8_UINT
        return 0x4;
    default:
        return 0x1;
    }
}

// Decides whether an existing or prepared image still fits its texture. The comparison goes field
// by field, so an option that textureOptions starts to vary must be added here too, or a change of
// it would leave the old image in use.
bool sameImage(const VelGpu::TextureOptions &a, const VelGpu::TextureOptions &b)
{
    return a.type == b.type && a.format == b.format && a.extent.width == b.extent.width
            && a.extent.height == b.extent.height && a.extent.depth == b.extent.depth && a.mipLevels == b.mipLevels
            && a.arrayLayers == b.arrayLayers && a.samples == b.samples && a.tiling == b.tiling && a.usage == b.usage
            && a.memoryUsage == b.memoryUsage && a.sharingMode == b.sharingMode
            && a.queueTypeIndices == b.queueTypeIndices && a.initialLayout == b.initialLayout
            && a.externalMemoryHandleType == b.externalMemoryHandleType;
}

// The same test for samplers; here too a newly varied option has to be listed to have an effect.
bool sameSampler(const VelGpu::SamplerOptions &a, const VelGpu::SamplerOptions &b)
{
    return a.magFilter == b.magFilter && a.minFilter == b.minFilter && a.mipmapFilter == b.mipmapFilter && a.u == b.u
            && a.v == b.v && a.w == b.w && a.lodMinClamp == b.lodMinClamp && a.lodMaxClamp == b.lodMaxClamp
            && a.anisotropyEnabled == b.anisotropyEnabled && a.maxAnisotropy == b.maxAnisotropy
            && a.compareEnabled == b.compareEnabled && a.compare == b.compare
            && a.normalizedCoordinates == b.normalizedCoordinates && a.yCbCrConversion == b.yCbCrConversion;
}

// For other types, 1D among them, the record stays empty, although textureOptions and
// textureViewOptions do map the 1D type.
bool hasGpuObjects(Texture::TextureType type)
{
    return type == Texture::TextureType::TextureType2D || type == Texture::TextureType::TextureType3D
            || type == Texture::TextureType::TextureTypeCube;
}

// The bytes the texture's image needs, and whether its loader produced fewer: the upload must
// never read past them.
bool lacksTexels(const Texture &texture, const VelGpu::TextureOptions &options, uint64_t &needed)
{
    // Written whatever the result, so that the caller can log it.
    needed = Render::textureUploadLayout(options.format, options.extent, options.mipLevels, options.arrayLayers)
                     .totalSize;
    const uint64_t known = texture.dataSize.get();
    // A size of 0 means that the loader stated none and counts as enough. If the layout needs 64
    // bytes, a stated 60 lacks texels, while 64 and 0 do not.
    return known != 0 && known < needed;
}

void logMissingTexels(const Texture &texture, uint64_t needed)
{
    const auto logger = VelUtils::Logger::logger("texture", spdlog::level::debug);
    VEL_LOG_ERROR(logger, "Texture {} holds {} bytes of texel data where its size and format need {}; none are copied",
                  texture.objectName, texture.dataSize.get(), needed);
}

// Vulkan's format feature bits a linear image written by the host needs to be sampled as the
// texture is and copied into later.
constexpr uint32_t SampledImageFeature = 0x1;
constexpr uint32_t LinearFilterFeature = 0x1000;
constexpr uint32_t TransferSourceFeature = 0x4000;
constexpr uint32_t TransferDestinationFeature = 0x8000;

// Moves a GPU object into a deleter's list, which keeps it alive past this call; an invalid object
// is not listed.
template<typename Object>
void deferRelease(Object &object, std::vector<Object> &list)
{
    if (object.isValid())
        list.push_back(std::move(object));
    // Assigned rather than left as the move leaves it, so that later isValid checks see an empty
    // object.
    object = {};
}

} // namespace

TextureStorage::TextureStorage(Renderer *renderer)
    : m_logger(VelUtils::Logger::logger("texture", spdlog::level::debug))
    , m_renderer(renderer)
{
}

// Cancel returns only after the piece in progress, or a running produce, has ended; the members
// and their mapped memory are destroyed after that. The writer's shared pointer keeps the fill
// object alive, but not the memory its rows point to.
TextureStorage::~TextureStorage()
{
    // A writer may still hold a fill of memory that goes with the storage.
    for (auto &[texture, prepared] : m_prepared)
        prepared.fill->cancel();
}

void TextureStorage::add(Texture *texture)
{
    // The map owns the record through a pointer, so the record's address stays the same while the
    // map changes. Arrivals rely on that, as they refer to records by address.
    std::unique_ptr<TextureResources> &record = m_resources[texture];
    if (!record)
        record = std::make_unique<TextureResources>();
    createTextureResources(texture, record.get());
}

void TextureStorage::remove(Texture *texture)
{
    // Done before the lookup, because a texture can be prepared without having been added and its
    // preparation must go in that case too. Here the pointer serves as a key and is not
    // dereferenced.
    dropPreparation(texture);
    const auto found = m_resources.find(texture);
    if (found == m_resources.end()) {
        // The texture may be destroyed by now: only its address is safe to print.
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Texture {}", static_cast<const void *>(texture));
        return;
    }
    // Held until the function returns: releaseTextureResources still needs the record to empty it
    // and to find the arrivals that refer to it.
    const std::unique_ptr<TextureResources> record = std::move(found->second);
    m_resources.erase(found);
    releaseTextureResources(record.get());
}

// Rebuilds everything when an object is missing or the image no longer fits, for example after the
// width went from 256 to 512. Otherwise the image and view stay, and only the texels and, if its
// options differ, the sampler are renewed. A texture added before it had a format gets its image
// here, since its record is still empty.
void TextureStorage::update(Texture *texture)
{
    const auto found = m_resources.find(texture);
    if (found == m_resources.end()) {
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Texture {}", texture->objectName);
        return;
    }
    TextureResources *record = found->second.get();
    if (!record->texture.isValid() || !record->view.isValid() || !record->sampler.isValid()
        || !sameImage(Render::textureOptions(*texture), record->options)) {
        // This also drops the record's pending arrival, which would otherwise be recorded later
        // against the new image.
        releaseTextureResources(record);
        createTextureResources(texture, record);
        return;
    }

    if (texture->data.get()) {
        // An adopted image may still wait for its copy or layout change. The upload below starts
        // from ShaderReadOnlyOptimal, and a copy recorded after it would put the older texels
        // back.
        settleArrival(record);
        uint64_t needed = 0;
        if (lacksTexels(*texture, record->options, needed))
            logMissingTexels(*texture, needed);
        else
            Render::uploadTextureData(*m_renderer->device(), *m_renderer->queue(), staging(),
                                      Render::textureData(*texture), record->texture,
                                      TextureLayout::ShaderReadOnlyOptimal, TextureLayout::ShaderReadOnlyOptimal);
    }
    // A change of addressing announces the texture's change but leaves its image as it is: without
    // a new sampler it would never reach the GPU.
    const float anisotropy = Render::samplerAnisotropy(*m_renderer->device());
    // The anisotropy has to come from the same function that createSampler uses; with a different
    // value the options would never match and each update would replace the sampler.
    if (!sameSampler(Render::samplerOptions(*texture, anisotropy), record->samplerOptions)) {
        if (VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter())
            deferRelease(record->sampler, deleter->currentBin().samplers);
        Render::createSampler(*m_renderer->device(), *texture, *record);
    }
}

void TextureStorage::releaseResources()
{
    // Clearing the map frees the mapped memory, so the writers have to be stopped first.
    for (auto &[texture, prepared] : m_prepared)
        prepared.fill->cancel();
    m_prepared.clear();
    for (auto &[texture, record] : m_resources)
        releaseTextureResources(record.get());
    m_resources.clear();
    // staging() makes a new buffer if an upload needs one later.
    m_staging.reset();
}

// For texels the texture already holds: the writer passes them to the fill's write. A null result
// means that the image cannot be prepared, and creating the resources then takes the ordinary
// upload path.
std::shared_ptr<Render::TextureFill> TextureStorage::prepare(Texture *texture)
{
    return prepareImage(texture, false);
}

// For texels that are produced straight into the mapped memory through writeInPlace, so the
// texture needs no data yet.
std::shared_ptr<Render::TextureFill> TextureStorage::prepareInPlace(Texture *texture)
{
    return prepareImage(texture, true);
}

// Creates the image, maps the memory to be filled and files both under the texture, until
// takePreparedImage or dropPreparation removes them. A null result leaves no entry for the
// texture, and an earlier preparation of it is gone in either case.
std::shared_ptr<Render::TextureFill> TextureStorage::prepareImage(Texture *texture, bool inPlace)
{
    dropCancelledPreparations();
    // The emplace at the end does not replace an existing entry: with an old one left in place,
    // the new image would be freed on return while the caller held a fill that points into it.
    dropPreparation(texture);
    const VelGpu::TextureOptions options = Render::textureOptions(*texture);
    uint64_t needed = 0;
    // Exported images and depth or stencil formats are left to createTexture, as are textures that
    // have no image at all or no format yet.
    if (!hasGpuObjects(texture->type.get()) || options.format == VelGpu::Format::UNDEFINED
        || options.externalMemoryHandleType != 0 || aspectMask(options.format) != 0x1)
        return {};
    // In place, the texels must form one run of plain rows: a single 2D level and layer with
    // blocks one texel wide, which rules out block-compressed formats. Otherwise the texels must
    // be there already, and enough of them.
    if (inPlace ? options.type != VelGpu::TextureType::TextureType2D || options.mipLevels != 1
                    || options.arrayLayers != 1 || Render::texelBlockSize(options.format).width != 1
                : !texture->data.get() || lacksTexels(*texture, options, needed))
        return {};

    VelGpu::Device &device = *m_renderer->device();
    PreparedImage prepared;
    prepared.options = options;
    prepared.layout = Render::textureUploadLayout(options.format, options.extent, options.mipLevels, options.arrayLayers);
    std::vector<Render::TextureFill::Rows> rows;
    if (Render::writesImageDirectly(device, options)) {
        // Only this copy is changed. prepared.options keeps the texture's own options, so that
        // sameImage can match them against textureOptions when the image is taken.
        VelGpu::TextureOptions linear = options;
        linear.tiling = VelGpu::TextureTiling::Linear;
        linear.memoryUsage = VelGpu::MemoryUsage::CpuToGpu;
        linear.initialLayout = TextureLayout::Preinitialized;
        prepared.image = device.createTexture(linear);
        auto *memory = static_cast<std::byte *>(prepared.image.map());
        if (!memory)
            return {};
        // The driver may pad the rows of a linear image. At 100 texels of 4 bytes a row holds 400
        // bytes, yet the pitch may be 512: the source then advances by 400 and the destination by
        // 512.
        const VelGpu::SubresourceLayout subresource = prepared.image.getSubresourceLayout();
        const uint64_t rowSize = uint64_t(options.extent.width) * Render::texelBlockSize(options.format).bytes;
        rows.push_back({ .sourceOffset = 0,
                         .destination = memory + subresource.offset,
                         .rowSize = rowSize,
                         .rowCount = options.extent.height,
                         .destinationPitch = subresource.rowPitch });
    } else {
        prepared.image = device.createTexture(options);
        prepared.staging = device.createBuffer({ .size = prepared.layout.totalSize,
                                                 .usage = VelGpu::BufferUsageFlagBits::TransferSrcBit,
                                                 .memoryUsage = VelGpu::MemoryUsage::CpuOnly });
        // A failure of either the image or the mapping ends up as null here, and both objects are
        // then released with prepared.
        auto *memory = static_cast<std::byte *>(prepared.image.isValid() ? prepared.staging.map() : nullptr);
        if (!memory)
            return {};
        // Made in place, the rows are packed as they go up: one run.
        if (inPlace) {
            // The pitch equals the row size because the later copy reads the staging buffer as
            // packed texels.
            const uint64_t rowSize = uint64_t(options.extent.width) * Render::texelBlockSize(options.format).bytes;
            rows.push_back({ .sourceOffset = 0,
                             .destination = memory,
                             .rowSize = rowSize,
                             .rowCount = options.extent.height,
                             .destinationPitch = rowSize });
        }
        // Packed as the texels are: rows of one piece, so that cancel waits for one at most.
        for (uint64_t offset = 0; !inPlace && offset < prepared.layout.totalSize;
             offset += Render::TextureFill::PieceSize) {
            // A total of 2.5 MiB gives rows of 1, 1 and 0.5 MiB. One huge row would be a single
            // memcpy under the fill's lock, and cancel would have to wait for all of it.
            rows.push_back({ .sourceOffset = offset,
                             .destination = memory + offset,
                             .rowSize = std::min(Render::TextureFill::PieceSize, prepared.layout.totalSize - offset),
                             .rowCount = 1,
                             .destinationPitch = 0 });
        }
    }
    // In place there is no source to read, hence the size of 0.
    prepared.fill = std::make_shared<Render::TextureFill>(std::move(rows), inPlace ? 0 : prepared.layout.totalSize);
    // Copied before prepared is moved into the map: the storage and the writer share the fill from
    // here on.
    std::shared_ptr<Render::TextureFill> fill = prepared.fill;
    m_prepared.emplace(texture, std::move(prepared));
    return fill;
}

// Hands a finished preparation over to the record. False means that there was none to use, and the
// caller creates the image itself.
bool TextureStorage::takePreparedImage(Texture *texture, TextureResources *record)
{
    const auto found = m_prepared.find(texture);
    if (found == m_prepared.end())
        return false;
    PreparedImage prepared = std::move(found->second);
    // The entry goes whatever the outcome, so a preparation is tried once.
    m_prepared.erase(found);
    // The texture may have changed since prepare, for example in size, and the memory was laid out
    // for the old options. Cancelling before the return stops a writer that is still busy, as
    // prepared frees the memory on the way out.
    if (!prepared.fill->complete() || !sameImage(prepared.options, Render::textureOptions(*texture))) {
        prepared.fill->cancel();
        return false;
    }
    // A valid staging buffer marks the staged path, where the buffer was mapped; on the direct
    // path it was the image.
    if (prepared.staging.isValid())
        prepared.staging.unmap();
    else
        prepared.image.unmap();
    record->options = prepared.options;
    record->hostReadable = !prepared.staging.isValid();
    record->texture = std::move(prepared.image);
    // The image is not ready for sampling yet: on the staged path it holds no texels, on the
    // direct path it is still in the Preinitialized layout.
    m_arrivals.push_back({ .record = record, .staging = std::move(prepared.staging), .layout = std::move(prepared.layout) });
    return true;
}

void TextureStorage::dropPreparation(Texture *texture)
{
    const auto found = m_prepared.find(texture);
    if (found == m_prepared.end())
        return;
    // Cancel has to come before the erase, which frees the memory the writer may be filling.
    found->second.fill->cancel();
    m_prepared.erase(found);
}

void TextureStorage::dropCancelledPreparations()
{
    // cancelled() turns true only once cancel has had the fill's lock, not when it is merely
    // requested, so no writer is still in the memory that this frees.
    std::erase_if(m_prepared, [](const auto &entry) { return entry.second.fill->cancelled(); });
}

void TextureStorage::recordArrival(VelGpu::CommandRecorder &recorder, const Arrival &arrival)
{
    const TextureResources &record = *arrival.record;
    // With a staging buffer the texels still have to be copied. Without one they are in the image
    // already, and only its layout changes.
    if (arrival.staging.isValid())
        Render::recordStagedTextureCopy(recorder, arrival.staging.handle(), arrival.layout, record.options.format,
                                        record.texture.handle());
    else
        Render::recordTextureLayoutTransition(recorder, record.texture.handle(), record.options.format,
                                              TextureLayout::Preinitialized, TextureLayout::ShaderReadOnlyOptimal);
}

// Takes the waiting images along in a frame's own commands instead of a submission for each.
// Commands that sample these images must come later than the ones recorded here.
void TextureStorage::recordPreparedImages(VelGpu::CommandRecorder &recorder)
{
    VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
    for (Arrival &arrival : m_arrivals) {
        recordArrival(recorder, arrival);
        // The frame reads the staging buffer: it goes once the frame is done.
        if (deleter)
            deferRelease(arrival.staging, deleter->currentBin().buffers);
    }
    m_arrivals.clear();
}

// Brings one record's waiting image up to date at once, for update, which cannot wait for the next
// frame. Does nothing when no arrival refers to the record.
void TextureStorage::settleArrival(const TextureResources *record)
{
    const auto found = std::find_if(m_arrivals.begin(), m_arrivals.end(),
                                    [record](const Arrival &arrival) { return arrival.record == record; });
    if (found == m_arrivals.end())
        return;
    // Moved out of the list but kept to the end of the function: the staging buffer must outlive
    // the submission, and submitOnce returns once the queue is idle.
    const Arrival arrival = std::move(*found);
    m_arrivals.erase(found);
    Render::Private::submitOnce(*m_renderer->device(), *m_renderer->queue(),
                                [&](VelGpu::CommandRecorder &recorder) { recordArrival(recorder, arrival); });
}

// Drops what waits for a record without recording it. An arrival refers to its record by address,
// so this has to happen before the record or its image goes.
void TextureStorage::forgetArrival(const TextureResources *record)
{
    VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
    for (Arrival &arrival : m_arrivals) {
        if (arrival.record == record && deleter)
            deferRelease(arrival.staging, deleter->currentBin().buffers);
    }
    std::erase_if(m_arrivals, [record](const Arrival &arrival) { return arrival.record == record; });
}

Render::StagingBuffer &TextureStorage::staging()
{
    // Made on first use, so a storage that never uploads this way allocates none.
    if (!m_staging)
        m_staging = std::make_unique<Render::StagingBuffer>(*m_renderer->device());
    return *m_staging;
}

// Null for a texture that was never added or has been removed. A record that is found may still be
// empty, for instance before the texture has a format.
TextureStorage::TextureResources *TextureStorage::textureResource(Texture *texture) const
{
    const auto found = m_resources.find(texture);
    return found == m_resources.end() ? nullptr : found->second.get();
}

void TextureStorage::createTextureResources(Texture *texture, TextureResources *record)
{
    // The handle belongs to an earlier image; createTexture sets a new one if the texture is
    // exportable.
    if (texture->externalMemoryHandle.get() != VelGpu::MemoryHandle{})
        texture->externalMemoryHandle.set(VelGpu::MemoryHandle{});
    // A texture that has not loaded yet has no format: it gets its image once it has one.
    if (!hasGpuObjects(texture->type.get()) || texture->format.get() == VelGpu::Format::UNDEFINED)
        return;
    VelGpu::Device &device = *m_renderer->device();
    dropCancelledPreparations();
    // An exportable texture does not come in this way: prepareImage refuses it, and sameImage
    // compares the handle type should the setting change later.
    if (!takePreparedImage(texture, record)) {
        // takePreparedImage sets the flag itself, but createTexture does not touch it.
        record->hostReadable = false;
        Render::createTexture(device, *m_renderer->queue(), staging(), *texture, *record);
    }
    // A failed creation was logged by the GPU layer; the next update tries again.
    if (!record->texture.isValid())
        return;
    record->view = record->texture.createView(Render::textureViewOptions(*texture));
    Render::createSampler(device, *texture, *record);
}

void TextureStorage::releaseTextureResources(TextureResources *record)
{
    // Comes first, while the record is intact and its image still exists.
    forgetArrival(record);
    // Without a deleter this thread never recorded a frame of the renderer: no frame can use them.
    if (VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter()) {
        VelGpuUtils::ResourceDeleter::Bin &bin = deleter->currentBin();
        deferRelease(record->sampler, bin.samplers);
        deferRelease(record->view, bin.textureViews);
        deferRelease(record->texture, bin.textures);
    }
    // With a deleter these are empty already. Without one the objects are destroyed here, the view
    // before the image it was made from.
    record->sampler = {};
    record->view = {};
    record->texture = {};
    record->hostReadable = false;
}

namespace Render {

// Depends on nothing but the texture's properties, so that update and takePreparedImage can
// compare a fresh result with stored options.
VelGpu::TextureOptions textureOptions(const Texture &texture)
{
    VelGpu::TextureOptions options;
    switch (texture.type.get()) {
    case Texture::TextureType::TextureType1D:
        options.type = VelGpu::TextureType::TextureType1D;
        break;
    case Texture::TextureType::TextureType3D:
        options.type = VelGpu::TextureType::TextureType3D;
        break;
    case Texture::TextureType::TextureTypeCube:
        options.type = VelGpu::TextureType::TextureTypeCube;
        break;
    default:
        options.type = VelGpu::TextureType::TextureType2D;
        break;
    }
    options.format = texture.format.get();
    // Unset sizes count as 1: a texture of 640 x 480 with depth 0 and 0 mip levels becomes 640 x
    // 480 x 1 with one level.
    options.extent = { std::max(texture.width.get(), 1u), std::max(texture.height.get(), 1u),
                       std::max(texture.depth.get(), 1u) };
    options.mipLevels = std::max(texture.mipLevels.get(), 1u);
    options.arrayLayers = std::max(texture.arrayLayers.get(), 1u);
    options.samples = 1;
    options.tiling = VelGpu::TextureTiling::Optimal;
    options.usage = texture.usage.get();
    options.memoryUsage = VelGpu::MemoryUsage::GpuOnly;
    options.sharingMode = 0;
    options.initialLayout = TextureLayout::Undefined;
    options.externalMemoryHandleType = texture.exportable.get() ? ExportHandleType : 0;
    return options;
}

// Tells whether the host may write a linear image and have it sampled as it is, with no staging
// copy. This is for adapters that run on the CPU. Vulkan promises linear images for little more
// than 2D with one level and one layer, hence the shape tests.
bool writesImageDirectly(const VelGpu::Device &device, const VelGpu::TextureOptions &options)
{
    const VelGpu::Adapter *adapter = device.adapter();
    if (!adapter || adapter->properties().deviceType != VelGpu::AdapterDeviceType::Cpu)
        return false;
    if (options.type != VelGpu::TextureType::TextureType2D || options.mipLevels != 1 || options.arrayLayers != 1
        || texelBlockSize(options.format).width != 1)
        return false;
    const VelGpu::TextureUsageFlags allowed = VelGpu::TextureUsageFlagBits::TransferSrcBit
            | VelGpu::TextureUsageFlagBits::TransferDstBit | VelGpu::TextureUsageFlagBits::SampledBit;
    // Another usage, such as a colour attachment, would need format features that the test below
    // does not ask for.
    if ((options.usage.toInt() & ~allowed.toInt()) != 0)
        return false;
    uint32_t needed = SampledImageFeature | LinearFilterFeature;
    if (options.usage.testFlag(VelGpu::TextureUsageFlagBits::TransferSrcBit))
        needed |= TransferSourceFeature;
    if (options.usage.testFlag(VelGpu::TextureUsageFlagBits::TransferDstBit))
        needed |= TransferDestinationFeature;
    // All the bits must be present. With both transfer usages needed is 0xD001, and a format that
    // offers 0x5001 fails for want of the copy destination bit.
    return (adapter->formatProperties(options.format).linearTilingFeatures & needed) == needed;
}

VelGpu::TextureViewOptions textureViewOptions(const Texture &texture)
{
    VelGpu::TextureViewOptions options;
    switch (texture.type.get()) {
    case Texture::TextureType::TextureType1D:
        options.viewType = VelGpu::ViewType::ViewType1D;
        break;
    case Texture::TextureType::TextureType3D:
        options.viewType = VelGpu::ViewType::ViewType3D;
        break;
    case Texture::TextureType::TextureTypeCube:
        options.viewType = VelGpu::ViewType::ViewTypeCube;
        break;
    default:
        options.viewType = VelGpu::ViewType::ViewType2D;
        break;
    }
    options.format = texture.format.get();
    // Levels and layers have the same floor of 1 as in textureOptions, so the view spans exactly
    // the image's range.
    options.range = { .aspectMask = aspectMask(texture.format.get()),
                      .baseMipLevel = 0,
                      .levelCount = std::max(texture.mipLevels.get(), 1u),
                      .baseArrayLayer = 0,
                      .layerCount = std::max(texture.arrayLayers.get(), 1u) };
    return options;
}

float samplerAnisotropy(const VelGpu::Device &device)
{
    // Zero stands for no anisotropic filtering; a supported device yields at least 1, so
    // samplerOptions can tell the two apart by comparing with 0.
    if (!device.enabledFeatures().samplerAnisotropy || !device.adapter())
        return 0.0f;
    return std::clamp(device.adapter()->properties().limits.maxSamplerAnisotropy, 1.0f, WantedAnisotropy);
}

VelGpu::SamplerOptions samplerOptions(const Texture &texture, float maxAnisotropy)
{
    VelGpu::SamplerOptions options;
    options.magFilter = filterMode(texture.magFilter.get());
    options.minFilter = filterMode(texture.minFilter.get());
    // The odd filter value 2, which filterMode treats as nearest, counts as linear here.
    options.mipmapFilter = texture.mipmapFilter.get() == Texture::Nearest ? VelGpu::MipmapFilterMode::Nearest
                                                                          : VelGpu::MipmapFilterMode::Linear;
    options.u = addressMode(texture.addressModeU.get());
    options.v = addressMode(texture.addressModeV.get());
    options.w = addressMode(texture.addressModeW.get());
    options.lodMinClamp = 0.0f;
    options.lodMaxClamp = VelGpu::NoLodClamp;
    options.anisotropyEnabled = maxAnisotropy != 0.0f;
    options.maxAnisotropy = maxAnisotropy != 0.0f ? maxAnisotropy : 1.0f;
    options.compareEnabled = false;
    options.normalizedCoordinates = true;
    return options;
}

void createTexture(VelGpu::Device &device, VelGpu::Queue &queue, StagingBuffer &staging, Texture &texture,
                   TextureStorage::TextureResources &record)
{
    // Stored even when the creation fails; update then tries again because the image is invalid,
    // whatever the options say.
    record.options = textureOptions(texture);
    record.texture = device.createTexture(record.options);
    if (!record.texture.isValid())
        return;
    if (record.options.externalMemoryHandleType != 0) {
        const VelGpu::MemoryHandle exported = record.texture.externalMemoryHandle();
        if (texture.externalMemoryHandle.get() != exported)
            texture.externalMemoryHandle.set(exported);
    }
    uint64_t needed = 0;
    // Without data the second test is not evaluated and needed stays 0, which is why the data is
    // checked again before the log.
    if (texture.data.get() && !lacksTexels(texture, record.options, needed)) {
        uploadTextureData(device, queue, staging, textureData(texture), record.texture, record.options.initialLayout,
                          TextureLayout::ShaderReadOnlyOptimal);
        return;
    }
    if (texture.data.get())
        logMissingTexels(texture, needed);
    // With no usable texels the image still has to leave its initial layout: both paths end in
    // ShaderReadOnlyOptimal, which update takes as the starting point of its uploads.
    transitionTextureLayout(device, queue, record.texture, record.options.format, record.options.initialLayout,
                            TextureLayout::ShaderReadOnlyOptimal);
}

void createSampler(VelGpu::Device &device, const Texture &texture, TextureStorage::TextureResources &record)
{
    // Kept in the record as what the next update compares against.
    record.samplerOptions = samplerOptions(texture, samplerAnisotropy(device));
    record.sampler = device.createSampler(record.samplerOptions);
}

} // namespace Render

} // namespace Brisel
