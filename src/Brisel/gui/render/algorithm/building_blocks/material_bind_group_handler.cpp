/*
 * Keeps a material's bind groups in step with the textures and buffers the material names.
 * Creating the groups goes through the reflected bindings and notes for each binding number what
 * was bound; the frame update compares those notes with the present state and rewrites the given
 * frame's groups where they differ. Recording uploads then copies the material's uniform bytes to
 * the buffers noted, so it should follow the frame update, which may have switched to a new
 * buffer. Textures without an image and blocks without a buffer are served by fallbacks owned here
 * until release.
 */
#include <Brisel/gui/render/algorithm/building_blocks/material_bind_group_handler.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/staging_buffer.h>
#include <Brisel/gui/render/upload_resources.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpuUtils/resource_deleter.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace Brisel::Render::BuildingBlocks::BindGroups {

namespace {

// Gives the key under which a message is logged once per program, or null when there is no
// renderer, material or record. The storage's lookup takes a non-const material, hence the cast.
ShaderProgramStorage::ShaderProgramResources *programRecord(Renderer *renderer, const Material *material)
{
    if (!renderer || !material)
        return nullptr;
    const DefaultMaterialStorage::MaterialResources *record =
            renderer->materialStorage().resources(const_cast<Material *>(material));
    return record ? record->shaderProgramResources : nullptr;
}

// Falls back to an empty name, so a message can be formatted even without a material or program.
std::string programName(const Material *material)
{
    const ShaderProgram *program = material ? material->shaderProgram.get() : nullptr;
    return program ? program->objectName : std::string();
}

} // namespace

// A 1x1 white image of one kind and layer count, standing in for a texture without an image.
struct MaterialBindGroupHandler::FallbackTexture {
    Texture::TextureType type = Texture::TextureType::TextureType2D;
    uint32_t layers = 1;
    // The texture's data property is given a raw pointer into this vector, so the bytes are kept
    // beside the texture.
    std::vector<uint8_t> texels;
    Texture2D texture;
    TextureStorage::TextureResources record;
};

// Empty when there is no material or no callback; recordUniformUploads takes an empty result as
// nothing to upload.
std::vector<uint8_t> materialUboData(const Material *material, uint32_t set, uint32_t binding)
{
    if (!material)
        return {};
    const Material::UboDataCallback callback = material->uboDataCallback();
    return callback ? callback(set, binding) : std::vector<uint8_t>();
}

// The selection holds pointers to bindings owned elsewhere, so the bindings are copied by value
// and the handler does not depend on how long the reflection data lives. Without a set the number
// falls back to 0 and there are no bindings.
MaterialBindGroupHandler::MaterialBindGroupHandler(const SelectedSet &resourceSet, const Material *material)
    : BindGroup({ .set = resourceSet.set ? resourceSet.set->set : 0,
                  .createBindGroups = {},
                  .updateFrame =
                          [this](uint32_t frame) {
                              rewriteChangedBuffers(frame);
                              rewriteChangedTextures(frame);
                          },
                  .bind = {},
                  .update = {},
                  .recordUploads = [this](VelGpu::CommandRecorder *recorder, Renderer *renderer,
                                          uint32_t frame) { recordUniformUploads(recorder, renderer, frame); },
                  .release = [this](VelGpuUtils::ResourceDeleter *deleter) { releaseOwnResources(deleter); } })
    , m_material(material)
{
    m_boundResources.max_load_factor(1.0f);
    if (resourceSet.set) {
        m_resourceSet.set = resourceSet.set->set;
        for (const ResourceBinding *binding : resourceSet.bindings)
            m_resourceSet.bindings.push_back(*binding);
    }
    m_options.createBindGroups = [this](BindGroupLayoutHandle, Renderer *renderer, const Material *material) {
        // Remembered because the frame update receives nothing but a frame index, yet has to look
        // up buffers and images through the renderer.
        m_renderer = renderer;
        return createBindGroupsFromReflection(
                renderer, material,
                [this](const std::vector<ResourceSet> &) {
                    // The sets passed in are ignored in favour of the handler's own copy. The
                    // selection points into m_resourceSet, whose bindings must therefore not be
                    // added to or removed while it is in use.
                    SelectedSet selection{ .set = &m_resourceSet, .bindings = {} };
                    for (const ResourceBinding &binding : m_resourceSet.bindings)
                        selection.bindings.push_back(&binding);
                    return std::optional<SelectedSet>(std::move(selection));
                },
                [this, material, renderer](const ResourceSet &set, const ResourceBinding &binding, uint32_t frame) {
                    return makeEntry(set, binding, frame, material, renderer);
                });
    };
}

// Defined here, where FallbackTexture is complete, because deleting one through its unique_ptr
// needs the full type.
MaterialBindGroupHandler::~MaterialBindGroupHandler() = default;

std::optional<VelGpu::BindGroupEntry> MaterialBindGroupHandler::makeEntry(const ResourceSet &set,
                                                                          const ResourceBinding &binding,
                                                                          uint32_t frame, const Material *material,
                                                                          Renderer *renderer)
{
    switch (static_cast<VelGpu::ResourceBindingType>(binding.type)) {
    case VelGpu::ResourceBindingType::CombinedImageSampler:
        return makeTextureEntry(set.set, binding, material, renderer);
    case VelGpu::ResourceBindingType::UniformBuffer:
        return makeBufferEntry(set.set, binding, frame, material, renderer);
    default:
        // The same binding can come by for several frames and materials, so the message is limited
        // to one per program.
        logOncePerProgram(programRecord(renderer, material),
                          fmt::format("Shader program {} declares binding {} of material set {} with descriptor type "
                                      "{}, which materials cannot bind: it stays unwritten",
                                      programName(material), binding.binding, set.set, binding.type));
        return std::nullopt;
    }
}

// Finds the texture the material names for this binding, follows its change signal and returns an
// entry with its image or a fallback. The bound record it fills is what rewriteChangedTextures
// works from later.
std::optional<VelGpu::BindGroupEntry> MaterialBindGroupHandler::makeTextureEntry(uint32_t set,
                                                                                 const ResourceBinding &binding,
                                                                                 const Material *material,
                                                                                 Renderer *renderer)
{
    Texture *texture = nullptr;
    if (material) {
        // The first entry with this set and binding wins; without one the texture stays null and a
        // plain 2D fallback is bound.
        for (const Material::BindingAndTexture &entry : material->textures.get()) {
            if (entry.set == set && entry.binding == binding.binding) {
                texture = entry.texture;
                break;
            }
        }
    }
    // textureBinding reads the renderer from this member, so it has to be set before the call
    // below.
    m_renderer = renderer;

    BoundResource &bound = m_boundResources[binding.binding];
    bound.binding = binding.binding;
    // An invalid buffer handle makes recordUniformUploads pass over this binding.
    bound.buffer = {};
    // This runs again for the other frames' groups. An unchanged texture with a live connection is
    // left alone, which avoids reconnecting and keeps a pending rewrite; another texture starts
    // with clean flags and a new connection.
    if (bound.texture != texture || !bound.textureChanged.handle().isActive()) {
        bound.texture = texture;
        bound.dirty = false;
        bound.countdown = 0;
        bound.textureChanged.disconnect();
        // Connected even while the texture has no image: its arrival is a change like any other.
        if (texture) {
            const uint32_t number = binding.binding;
            // The slot just marks the record, and the descriptors are rewritten in the frame
            // update. It looks the record up by number instead of keeping a reference, so a signal
            // that finds no record does nothing.
            bound.textureChanged = texture->changed.connect([this, number]() {
                const auto found = m_boundResources.find(number);
                if (found != m_boundResources.end())
                    found->second.dirty = true;
            });
        }
    }
    const VelGpu::TextureViewSamplerBinding resource = textureBinding(texture, bound.textureResources);
    return VelGpu::BindGroupEntry{ .binding = binding.binding, .resource = resource, .arrayElement = 0 };
}

// Binds the buffer the material names when it has a GPU buffer, and otherwise a zero-filled
// fallback. Both paths note where uploads go and which handle this frame's group names;
// rewriteChangedBuffers compares against that handle later.
std::optional<VelGpu::BindGroupEntry> MaterialBindGroupHandler::makeBufferEntry(uint32_t set,
                                                                                const ResourceBinding &binding,
                                                                                uint32_t frame,
                                                                                const Material *material,
                                                                                Renderer *renderer)
{
    uint32_t namedOffset = 0;
    const BufferStorage::BufferResources *record = namedBufferRecord(set, binding.binding, material, renderer, &namedOffset);

    BoundResource &bound = m_boundResources[binding.binding];
    bound.binding = binding.binding;
    bound.texture = nullptr;
    bound.textureResources = nullptr;
    bound.textureChanged.disconnect();
    bound.blockSize = binding.block.size;

    if (record && record->buffer.isValid()) {
        const uint64_t region = BufferStorage::regionSize(*record);
        // A host-visible buffer holds one copy per frame in flight: each frame reads its own.
        const bool perFrame = region != record->options.size;
        bound.buffer = record->buffer.handle();
        // Counted from the start of one frame's region: the offset given by the material plus the
        // block's own offset in the binding.
        bound.uploadBase = uint64_t(namedOffset) + binding.block.offset;
        // A stride of 0 makes all frames read and upload to the same copy.
        bound.frameStride = perFrame ? region : 0;
        // Uploads need a transfer destination and a block that fits in its region. With a region
        // of 1024 bytes, a 256-byte block at 896 would end at 1152, inside the next frame's copy,
        // so it is bound but not uploaded to.
        bound.uploadable = static_cast<bool>(record->options.usage & VelGpu::BufferUsageFlagBits::TransferDstBit)
                && bound.uploadBase + binding.block.size <= region;
        // With a base of 256 and a stride of 1024, frame 0 reads at 256 and frame 1 at 1280.
        const uint64_t offset = bound.uploadBase + frame * bound.frameStride;
        if (frame < bound.frameBuffers.size())
            bound.frameBuffers[frame] = bound.buffer;
        return VelGpu::BindGroupEntry{ .binding = binding.binding,
                                       .resource = VelGpu::UniformBufferBinding{ .buffer = record->buffer.handle(),
                                                                                 .offset = uint32_t(offset),
                                                                                 .size = binding.block.size },
                                       .arrayElement = 0 };
    }

    // No buffer (yet): zeros of the block's size, which still take the material's uploads.
    VelGpu::Buffer &fallback = m_fallbackBuffers[binding.binding];
    // Made once per binding and then reused by all frames, which is why the stride below is 0. A
    // block of size 0 gets no buffer, and the invalid handle then turns uploads off.
    if (!fallback.isValid() && renderer && binding.block.size != 0) {
        const std::vector<uint8_t> zeros(binding.block.size, 0);
        fallback = createUniformBuffer(*renderer->device(), *renderer->queue(), zeros);
    }
    bound.buffer = fallback.handle();
    bound.uploadBase = 0;
    bound.frameStride = 0;
    bound.uploadable = fallback.isValid();
    if (frame < bound.frameBuffers.size())
        bound.frameBuffers[frame] = bound.buffer;
    return VelGpu::BindGroupEntry{ .binding = binding.binding,
                                   .resource = VelGpu::UniformBufferBinding{ .buffer = fallback.handle(),
                                                                             .offset = 0,
                                                                             .size = binding.block.size },
                                   .arrayElement = 0 };
}

// Gives the texture's own view and sampler once both are valid, otherwise those of a fallback. The
// record parameter is an output: it ends up null whenever the texture's own image is not used.
VelGpu::TextureViewSamplerBinding MaterialBindGroupHandler::textureBinding(Texture *texture,
                                                                         TextureStorage::TextureResources *&record)
{
    record = texture && m_renderer ? m_renderer->textureResource(texture) : nullptr;
    if (record && record->view.isValid() && record->sampler.isValid())
        return { .textureView = record->view.handle(),
                 .sampler = record->sampler.handle(),
                 .layout = VelGpu::TextureLayout::ShaderReadOnlyOptimal };
    record = nullptr;
    const FallbackTexture *fallback = fallbackTexture(texture);
    // With no fallback available the result is an empty binding without view or sampler.
    if (!fallback)
        return {};
    return { .textureView = fallback->record.view.handle(),
             .sampler = fallback->record.sampler.handle(),
             .layout = VelGpu::TextureLayout::ShaderReadOnlyOptimal };
}

// Returns a white image of the same kind and layer count as the given texture, making it on first
// need. Fallbacks are shared between bindings that want the same type and layers, and a null
// texture gets a single-layer 2D one.
const MaterialBindGroupHandler::FallbackTexture *MaterialBindGroupHandler::fallbackTexture(Texture *like)
{
    // The view must be of the kind the shader samples: a texture that is still loading tells it.
    Texture::TextureType type = like ? like->type.get() : Texture::TextureType::TextureType2D;
    if (type == Texture::TextureType::TextureType1D)
        type = Texture::TextureType::TextureType2D;
    uint32_t layers = like ? std::max(like->arrayLayers.get(), 1u) : 1u;
    // Cube views need whole groups of six faces, so the count is rounded down to a multiple of
    // six, with six as the least: 1 and 8 both become 6, and 13 becomes 12.
    if (type == Texture::TextureType::TextureTypeCube)
        layers = std::max(layers, 6u) / 6u * 6u;
    // A 3D image has depth instead of array layers.
    if (type == Texture::TextureType::TextureType3D)
        layers = 1;
    for (const std::unique_ptr<FallbackTexture> &fallback : m_fallbackTextures) {
        if (fallback->type == type && fallback->layers == layers)
            return fallback.get();
    }
    if (!m_renderer)
        return nullptr;

    auto fallback = std::make_unique<FallbackTexture>();
    fallback->type = type;
    fallback->layers = layers;
    // One texel of four bytes per layer, 24 bytes for a cube; 0xff in a UNORM channel reads as
    // 1.0, so every layer is opaque white.
    fallback->texels.assign(size_t(4) * layers, 0xff);
    Texture &texture = fallback->texture;
    texture.objectName = "material fallback texture";
    texture.type.set(type);
    texture.width.set(1);
    texture.height.set(1);
    texture.depth.set(1);
    texture.arrayLayers.set(layers);
    texture.format.set(VelGpu::Format::R8G8B8A8_UNORM);
    texture.data.set(fallback->texels.data());
    VelGpu::Device &device = *m_renderer->device();
    // The upload waits for the queue: its staging memory may go right after.
    StagingBuffer staging(device);
    createTexture(device, *m_renderer->queue(), staging, texture, fallback->record);
    // A failed image is not added to the list, so the next request tries again.
    if (!fallback->record.texture.isValid())
        return nullptr;
    fallback->record.view = fallback->record.texture.createView(textureViewOptions(texture));
    createSampler(device, texture, fallback->record);
    // The list holds pointers, so the address returned here stays valid when more fallbacks are
    // added.
    return m_fallbackTextures.emplace_back(std::move(fallback)).get();
}

// Looks up the GPU record of the buffer the material names for a binding. The first matching entry
// decides, even if its buffer is null. The offset is written just when an entry matches, so
// callers initialise it to 0.
const BufferStorage::BufferResources *MaterialBindGroupHandler::namedBufferRecord(uint32_t set, uint32_t binding,
                                                                                 const Material *material,
                                                                                 Renderer *renderer,
                                                                                 uint32_t *offset) const
{
    if (!material || !renderer)
        return nullptr;
    for (const Material::BindingAndUBO &entry : material->uniformBuffers.get()) {
        if (entry.set == set && entry.binding == binding) {
            *offset = entry.offset;
            return entry.buffer ? renderer->bufferStorage().resources(entry.buffer) : nullptr;
        }
    }
    return nullptr;
}

// Compares, for each uniform block, the handle this frame's group was written with to the one that
// would be bound now, and rewrites the group when they differ. This also catches a named buffer
// that arrives after the fallback was bound.
void MaterialBindGroupHandler::rewriteChangedBuffers(uint32_t frame)
{
    if (frame >= Renderer::FramesInFlight)
        return;
    for (const ResourceBinding &binding : m_resourceSet.bindings) {
        if (static_cast<VelGpu::ResourceBindingType>(binding.type) != VelGpu::ResourceBindingType::UniformBuffer)
            continue;
        const auto bound = m_boundResources.find(binding.binding);
        if (bound == m_boundResources.end())
            continue;
        // The buffer storage makes a GPU buffer again without telling the materials that name it;
        // the old one goes once no frame in flight can read it, by when each slot names the new one.
        uint32_t offset = 0;
        const BufferStorage::BufferResources *record =
                namedBufferRecord(m_resourceSet.set, binding.binding, m_material, m_renderer, &offset);
        // Chosen in the same order as in makeBufferEntry, named buffer first and then fallback; if
        // the two disagreed, the group would be rewritten on every frame.
        VelGpu::Handle<VelGpu::Buffer_t> current;
        if (record && record->buffer.isValid()) {
            current = record->buffer.handle();
        } else if (const auto fallback = m_fallbackBuffers.find(binding.binding); fallback != m_fallbackBuffers.end()) {
            current = fallback->second.handle();
        }
        // The handles are kept per frame slot. After a buffer is replaced, rewriting slot 0 leaves
        // slot 1 with the old handle, so the call for slot 1 still sees the difference and
        // rewrites its own group.
        if (current == bound->second.frameBuffers[frame])
            continue;
        // Besides building the entry, this stores the new handle for the frame, which ends the
        // rewriting for this slot, and redirects uploads to the new buffer.
        const std::optional<VelGpu::BindGroupEntry> entry =
                makeBufferEntry(m_resourceSet.set, binding, frame, m_material, m_renderer);
        if (!entry)
            continue;
        // The groups exist once per layout, so each collection needs the entry. Other frames'
        // groups are left alone because the GPU may still be using them.
        for (auto &[layout, collection] : m_collections) {
            if (frame < collection.bindGroups.size())
                collection.bindGroups[frame].update(*entry);
        }
    }
}

// Spreads a texture change over the frame slots, one slot per call. With two frames in flight, a
// change sets the countdown to 2: this call rewrites one slot's groups and leaves 1, the next
// rewrites the other's and leaves 0. That relies on the slots being passed in turn.
void MaterialBindGroupHandler::rewriteChangedTextures(uint32_t frame)
{
    for (auto &[number, bound] : m_boundResources) {
        // A change arriving during a countdown starts it again, so slots already rewritten pick up
        // the newer image too.
        if (bound.dirty)
            bound.countdown = Renderer::FramesInFlight;
        if (bound.countdown <= 0)
            continue;
        // Cleared before the lookup, so a change signalled while textureBinding runs marks the
        // record again and is handled by the next call.
        bound.dirty = false;
        --bound.countdown;
        const VelGpu::TextureViewSamplerBinding resource = textureBinding(bound.texture, bound.textureResources);
        const VelGpu::BindGroupEntry entry{ .binding = number, .resource = resource, .arrayElement = 0 };
        for (auto &[layout, collection] : m_collections) {
            if (frame < collection.bindGroups.size())
                collection.bindGroups[frame].update(entry);
        }
    }
}

// Asks the material for the bytes of each uploadable block and records copies from staging memory
// into this frame's region. It just records, so the copies take effect when the command buffer
// runs. Bindings for which the material gives no bytes keep their contents.
void MaterialBindGroupHandler::recordUniformUploads(VelGpu::CommandRecorder *recorder, Renderer *renderer,
                                                    uint32_t frame)
{
    UploadResources *uploads = renderer ? renderer->threadUploadResources() : nullptr;
    if (!recorder || !uploads)
        return;
    for (const auto &[number, bound] : m_boundResources) {
        if (!bound.buffer.isValid() || !bound.uploadable)
            continue;
        const std::vector<uint8_t> bytes = materialUboData(m_material, m_resourceSet.set, number);
        if (bytes.empty())
            continue;
        // The block ends where the entry ends: more bytes would reach the other frame's copy.
        const uint64_t size = std::min<uint64_t>(bytes.size(), bound.blockSize);
        if (size == 0)
            continue;
        const UploadResources::StagedData staged = uploads->stage(bytes.data(), size);
        // When staging fails this block is skipped for the frame, and the remaining blocks are
        // still tried.
        if (!staged.buffer.isValid())
            continue;
        // The destination offset is worked out as in makeBufferEntry, so the bytes land where this
        // frame's group reads them.
        recorder->copyBuffer({ .src = staged.buffer,
                               .srcOffset = staged.offset,
                               .dst = bound.buffer,
                               .dstOffset = bound.uploadBase + frame * bound.frameStride,
                               .byteSize = size });
    }
}

// Lets go of the signal connections, the bound records and the fallbacks. Afterwards the frame
// update and the uploads find no records and do nothing until bind groups are created again.
void MaterialBindGroupHandler::releaseOwnResources(VelGpuUtils::ResourceDeleter *deleter)
{
    // The slots capture this, so they are disconnected before the records holding their connection
    // handles are cleared.
    for (auto &[number, bound] : m_boundResources)
        bound.textureChanged.disconnect();
    m_boundResources.clear();
    // Submitted frames may still read the fallbacks, so they move into the deleter's current bin.
    if (deleter) {
        VelGpuUtils::ResourceDeleter::Bin &bin = deleter->currentBin();
        for (auto &[number, buffer] : m_fallbackBuffers)
            bin.buffers.push_back(std::move(buffer));
        for (const std::unique_ptr<FallbackTexture> &fallback : m_fallbackTextures) {
            bin.samplers.push_back(std::move(fallback->record.sampler));
            bin.textureViews.push_back(std::move(fallback->record.view));
            bin.textures.push_back(std::move(fallback->record.texture));
        }
    }
    // With a deleter this removes emptied shells; without one it destroys the buffers and images
    // right here, so the GPU must no longer be using them.
    m_fallbackBuffers.clear();
    m_fallbackTextures.clear();
}

} // namespace Brisel::Render::BuildingBlocks::BindGroups
