/*
 * Takes a render algorithm into and out of a renderer, makes the null shader program and records
 * the uploads that start a frame. Installation and removal mirror each other: semaphores come
 * first and go last, and the renderers are registered after initialize and unregistered before
 * releaseResources. Both use renderer without a check, so it must be set for the whole time
 * between them. The adapter's sample mask read at installation serves twice, first to lower
 * samples and then to refuse later changes. recordBufferUploads works on the renderer's buffer and
 * texture storages and brackets the copies with barriers, so it belongs before the frame's draws.
 */
#include <Brisel/gui/render/algorithm/algorithm.h>

#include <Brisel/core/entity.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/embedded_file_system.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/texture_storage.h>
#include <Brisel/gui/render/upload_resources.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/command_recorder_options.h>
#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace Brisel {

namespace {

constexpr const char *NullVertexShaderPath = "shaders/null.vert.spv";
constexpr const char *NullFragmentShaderPath = "shaders/null.frag.spv";

// Synchronization-2 stage and access bits the GPU layer names no constant for.
constexpr VelGpu::PipelineStageFlags DrawIndirectStage = 0x2;
constexpr VelGpu::PipelineStageFlags VertexInputStage = 0x4;
constexpr VelGpu::PipelineStageFlags ComputeShaderStage = 0x800;
// Bit 36, which exists only in the 64-bit flags of synchronization 2: a 32-bit mask would lose it,
// hence the ull suffix.
constexpr VelGpu::PipelineStageFlags IndexInputStage = 0x1000000000ull;
constexpr VelGpu::AccessFlags IndirectCommandReadAccess = 0x1;
constexpr VelGpu::AccessFlags IndexReadAccess = 0x2;
constexpr VelGpu::AccessFlags VertexAttributeReadAccess = 0x4;
constexpr VelGpu::AccessFlags UniformReadAccess = 0x8;
constexpr VelGpu::AccessFlags ShaderStorageReadAccess = 0x200000000ull;

} // namespace

RenderAlgorithm::RenderAlgorithm()
    : logger(VelUtils::Logger::logger("render algorithm", spdlog::level::debug))
    , timingsLogger(VelUtils::Logger::logger("render algorithm - timings", spdlog::level::debug))
{
    objectName = "Render Algorithm";
}

RenderAlgorithm::~RenderAlgorithm() = default;

bool RenderAlgorithm::supportsSamples(uint32_t adapterSampleCounts, SamplesCount count)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, so 8 passes, while 6 & 5 is
    // 4, so 6 is refused.
    const auto bit = static_cast<uint32_t>(count);
    // A value that is not one sample-count bit is no count at all.
    if (bit == 0 || (bit & (bit - 1)) != 0)
        return false;
    // The enumerators are the mask's own bits: a mask of 0x5 admits 1 and 4 but neither 2 nor 8.
    // One sample passes whatever the mask says, even 0.
    return count == SamplesCount::Samples1 || (adapterSampleCounts & bit) != 0;
}

RenderAlgorithm::SamplesCount RenderAlgorithm::supportedSamples(uint32_t adapterSampleCounts, SamplesCount requested)
{
    // Sorted from large to small, so the first match is the largest. With a request of 8 and a
    // mask of 0x5, the counts 64 to 16 exceed the request, 8 is not in the mask, and 4 is
    // returned.
    static constexpr std::array Counts = { SamplesCount::Samples64, SamplesCount::Samples32, SamplesCount::Samples16,
                                           SamplesCount::Samples8,  SamplesCount::Samples4,  SamplesCount::Samples2 };
    for (const SamplesCount count : Counts) {
        if (static_cast<uint32_t>(count) <= static_cast<uint32_t>(requested)
            && supportsSamples(adapterSampleCounts, count))
            return count;
    }
    return SamplesCount::Samples1;
}

void RenderAlgorithm::createFrameSemaphores()
{
    // The loop appends, so the list has to be empty on entry for entry and frame slot to agree;
    // destroyFrameSemaphores empties it at removal.
    renderFinishedSemaphores.reserve(FramesInFlight);
    for (uint32_t frame = 0; frame < FramesInFlight; ++frame)
        renderFinishedSemaphores.push_back(renderer->device()->createGpuSemaphore({}));
}

void RenderAlgorithm::destroyFrameSemaphores()
{
    renderFinishedSemaphores.clear();
}

void RenderAlgorithm::install()
{
    createFrameSemaphores();
    m_adapterSampleCounts = renderer->device()->adapter()->properties().limits.framebufferColorSampleCounts;
    if (samples.get() != SamplesCount::Samples1) {
        const SamplesCount supported = supportedSamples(m_adapterSampleCounts, samples.get());
        // Setting only on a difference lets a bound property through as long as its count is
        // supported; writing to it would throw.
        if (supported != samples.get())
            samples.set(supported);
    }
    // Only now: the lowering above must not be checked against the mask it comes from.
    m_samplesConnection = samples.valueAboutToChange.connect(
            [this](const SamplesCount &current, const SamplesCount &requested) {
                onSamplesAboutToChange(current, requested);
            });
    // Runs with the final sample count, and before registration so that whatever a subclass
    // prepares here is ready when the renderers are registered.
    initialize();
    renderer->registerMeshRenderers();
    renderer->registerRayTracingRenderers();
}

void RenderAlgorithm::uninstall()
{
    // From here on samples takes any count again; the next installation lowers it against the mask
    // of its own adapter.
    m_samplesConnection.disconnect();
    renderer->unregisterMeshRenderers();
    renderer->unregisterRayTracingRenderers();
    // After the unregistering, so a subclass still has its resources while its renderers are being
    // taken away.
    releaseResources();
    destroyFrameSemaphores();
}

void RenderAlgorithm::onSamplesAboutToChange(const SamplesCount &, const SamplesCount &requested)
{
    // Thrown before the property stores the value, so a refused count is never seen by anyone.
    if (!supportsSamples(m_adapterSampleCounts, requested))
        throw std::invalid_argument(
                fmt::format("The adapter cannot render with {} samples", static_cast<uint32_t>(requested)));
}

void RenderAlgorithm::createSceneResources()
{
    createNullShaderProgram(shaderResources());
}

void RenderAlgorithm::releaseSceneResources()
{
    nullShaderProgram = nullptr;
}

void RenderAlgorithm::createNullShaderProgram(const EmbeddedFileSystem &files)
{
    Entity *root = renderer ? renderer->rootEntity() : nullptr;
    if (!root) {
        VEL_LOG_ERROR(logger, "No root entity to hold the null shader program: the algorithm is not installed in a "
                              "renderer with a scene");
        return;
    }
    // An object child, not a child entity: the scene owns it, the entity tree does not list it.
    auto *program = root->VelFoundation::Object::addChild(std::make_unique<SpirVSourceShaderProgram>());
    nullShaderProgram = program;
    program->objectName = "Forward Algorithm Null Shader";
    // Both files are opened before either source is set: if the second one is missing, the program
    // keeps both sources unset rather than ending up with a vertex shader alone.
    const EmbeddedFile vertex = files.open(NullVertexShaderPath);
    const EmbeddedFile fragment = files.open(NullFragmentShaderPath);
    program->vertexShaderSource.set(spirvWords(vertex));
    program->fragmentShaderSource.set(spirvWords(fragment));
    // Comes last so that the renderer receives a program with both sources filled in; an exception
    // above skips it.
    renderer->addShaderProgram(program);
}

void RenderAlgorithm::recordBufferUploads(VelGpu::CommandRecorder &recorder, uint32_t frame)
{
    namespace Stage = VelGpu::PipelineStage;
    namespace Access = VelGpu::Access;

    // Earlier frames' reads and writes of these buffers finish before the copies overwrite them.
    recorder.memoryBarrier({ .srcStages = Stage::AllGraphics | Stage::Transfer | ComputeShaderStage,
                             .dstStages = Stage::Transfer,
                             .memoryBarriers = { { .srcMask = Access::MemoryRead | Access::MemoryWrite,
                                                   .dstMask = Access::TransferWrite } } });

    BufferStorage &storage = renderer->bufferStorage();
    // A mapper writes its buffer every frame, whatever changed.
    if (!storage.pendingUploads.empty() || !storage.pendingHostWrites.empty() || !storage.mappedBuffers.empty()
        || renderer->textureStorage().hasPreparedImages())
        renderer->markSceneDataChanged();
    // Without staging memory only the recorded uploads are left out: the host writes, the mappers
    // and the image transitions below still take place.
    Render::UploadResources *uploads = renderer->threadUploadResources();
    if (uploads)
        storage.recordPendingUploads(recorder, *uploads);
    else
        VEL_LOG_ERROR(logger, "Buffer uploads recorded on a thread the renderer does not know: the pending uploads "
                              "wait for a later frame");

    storage.writePendingHostData(frame);

    // A copy: a mapper may change its buffer, and with it the list.
    const std::vector<BufferStorage::Entry> mapped = storage.mappedBuffers;
    for (const auto &[buffer, record] : mapped) {
        // A mapper cleared after the buffer was listed has nothing to write.
        const Buffer::Mapper mapper = buffer->mapper.get();
        if (!mapper.callback)
            continue;
        auto *base = static_cast<uint8_t *>(record->buffer.map());
        // A buffer that cannot be mapped is passed over for this frame, and the remaining mappers
        // still run.
        if (!base)
            continue;
        // The regions of the frame slots lie one after another. With regions of 256 bytes, slot 1
        // is written from byte 256 on, which leaves slot 0 alone while the GPU may still be
        // reading it for the previous frame.
        mapper.callback(base + frame * BufferStorage::regionSize(*record));
        record->buffer.unmap();
    }

    if (uploads)
        uploads->closeCurrentBlock();

    // Images whose texels another thread wrote reach the shader-read layout before anything draws.
    renderer->textureStorage().recordPreparedImages(recorder);

    // Indirect arguments, indices and vertices, then uniform and storage reads, see the copies.
    recorder.memoryBarrier(
            { .srcStages = Stage::Transfer,
              .dstStages = DrawIndirectStage | VertexInputStage | Stage::VertexShader | IndexInputStage,
              .memoryBarriers = { { .srcMask = Access::TransferWrite,
                                    .dstMask = IndirectCommandReadAccess | IndexReadAccess
                                            | VertexAttributeReadAccess } } });
    // Separate from the barrier above because uniform and storage reads may happen in every
    // graphics stage and in compute; merging the two would make all those stages wait for the
    // vertex and index accesses as well.
    recorder.memoryBarrier({ .srcStages = Stage::Transfer,
                             .dstStages = Stage::AllGraphics | ComputeShaderStage,
                             .memoryBarriers = { { .srcMask = Access::TransferWrite,
                                                   .dstMask = UniformReadAccess | ShaderStorageReadAccess } } });
}

} // namespace Brisel
