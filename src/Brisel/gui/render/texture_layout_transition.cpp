/*
 * Turns a pair of old and new texture layouts into the memory barrier that performs the move, by
 * looking the pair up in a fixed table of pipeline stages and accesses. The barrier function does
 * the lookup and the two others build on it: one records the barrier into a recorder the caller
 * already has, the other records and submits it by itself. The aspect part of the barrier comes
 * from the texture's format rather than from the table. A pair without a row ends in an exception,
 * so a new kind of move needs a new row first.
 */
#include <Brisel/gui/render/texture_layout_transition.h>

#include <Brisel/gui/render/one_shot_submission.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/texture_options.h>

#include <array>
#include <stdexcept>

namespace Brisel::Render {

namespace {

using VelGpu::TextureLayout;
namespace Stage = VelGpu::PipelineStage;
namespace Access = VelGpu::Access;

// One supported move. The source half names the work that must finish and the writes to make
// available; the destination half names the work that waits and the accesses that then see those
// writes.
struct Transition {
    TextureLayout oldLayout;
    TextureLayout newLayout;
    VelGpu::PipelineStageFlags srcStages;
    VelGpu::AccessFlags srcAccess;
    VelGpu::PipelineStageFlags dstStages;
    VelGpu::AccessFlags dstAccess;
};

// Rows that start from Undefined wait for nothing and let the old contents be discarded, so they
// suit images whose texels are about to be replaced or do not matter. The array's size is spelled
// out: adding a row means raising the 11 as well, and a size left too large would add zeroed rows
// that the lookup could match.
constexpr std::array<Transition, 11> Transitions{ {
    { TextureLayout::Undefined, TextureLayout::TransferDstOptimal, Stage::TopOfPipe, Access::None, Stage::Transfer,
      Access::TransferWrite },
    { TextureLayout::Undefined, TextureLayout::TransferSrcOptimal, Stage::TopOfPipe, Access::None, Stage::Transfer,
      Access::TransferRead },
    { TextureLayout::Undefined, TextureLayout::DepthStencilAttachmentOptimal, Stage::TopOfPipe, Access::None,
      Stage::EarlyFragmentTests, Access::DepthStencilAttachmentRead | Access::DepthStencilAttachmentWrite },
    { TextureLayout::Undefined, TextureLayout::ColorAttachmentOptimal, Stage::TopOfPipe, Access::None,
      Stage::ColorAttachmentOutput, Access::ColorAttachmentRead | Access::ColorAttachmentWrite },
    // A copy may still be reading the image: the attachment writes wait for the transfers.
    { TextureLayout::TransferSrcOptimal, TextureLayout::ColorAttachmentOptimal, Stage::Transfer, Access::None,
      Stage::ColorAttachmentOutput, Access::ColorAttachmentRead | Access::ColorAttachmentWrite },
    { TextureLayout::Undefined, TextureLayout::ShaderReadOnlyOptimal, Stage::TopOfPipe, Access::None,
      Stage::FragmentShader, Access::ShaderRead },
    { TextureLayout::TransferDstOptimal, TextureLayout::ShaderReadOnlyOptimal, Stage::Transfer, Access::TransferWrite,
      Stage::FragmentShader, Access::ShaderRead },
    { TextureLayout::TransferDstOptimal, TextureLayout::General, Stage::Transfer, Access::TransferWrite,
      Stage::Transfer, Access::MemoryRead },
    { TextureLayout::ColorAttachmentOptimal, TextureLayout::ShaderReadOnlyOptimal, Stage::ColorAttachmentOutput,
      Access::ColorAttachmentWrite, Stage::FragmentShader, Access::ShaderRead },
    { TextureLayout::ShaderReadOnlyOptimal, TextureLayout::TransferDstOptimal, Stage::FragmentShader, Access::ShaderRead,
      Stage::Transfer, Access::TransferWrite },
    // A linear image the host wrote its texels into: the preinitialized layout keeps them.
    { TextureLayout::Preinitialized, TextureLayout::ShaderReadOnlyOptimal, Stage::Host, Access::HostWrite,
      Stage::FragmentShader, Access::ShaderRead },
} };

// Vulkan's image aspect bits, which may be combined: a D24_UNORM_S8_UINT image gets 0x2 | 0x4 =
// 0x6.
constexpr uint32_t ColorAspect = 0x1;
constexpr uint32_t DepthAspect = 0x2;
constexpr uint32_t StencilAspect = 0x4;

// A depth or stencil image is always named by its depth and stencil aspects, whatever the layout:
// Vulkan refuses the colour aspect for it, in a move to the shader-read layout too.
uint32_t aspectMask(VelGpu::Format format, TextureLayout newLayout)
{
    switch (format) {
    case VelGpu::Format::S8_UINT: // a stencil-only format has no depth aspect to name
        return StencilAspect;
    case VelGpu::Format::D16_UNORM_S8_UINT:
    case VelGpu::Format::D24_UNORM_S8_UINT:
    case VelGpu::Format::D32_SFLOAT_S8_UINT:
        return DepthAspect | StencilAspect;
    case VelGpu::Format::D16_UNORM:
    case VelGpu::Format::X8_D24_UNORM_PACK32:
    case VelGpu::Format::D32_SFLOAT:
        return DepthAspect;
    default:
        // For a format not listed above, the target layout decides: a move to the depth attachment
        // layout names depth, everything else colour.
        return newLayout == TextureLayout::DepthStencilAttachmentOptimal ? DepthAspect : ColorAspect;
    }
}

} // namespace

VelGpu::TextureMemoryBarrierOptions textureLayoutTransitionBarrier(const VelGpu::Handle<VelGpu::Texture_t> &texture,
                                                                   VelGpu::Format format, TextureLayout oldLayout,
                                                                   TextureLayout newLayout)
{
    // Both layouts must match exactly and the direction counts: TransferDstOptimal to
    // ShaderReadOnlyOptimal has a row, while ShaderReadOnlyOptimal to itself has none and falls
    // through to the exception.
    for (const Transition &transition : Transitions) {
        if (transition.oldLayout != oldLayout || transition.newLayout != newLayout)
            continue;
        // The range names no first level or layer, so those keep their defaults, and the two
        // Remaining counts stretch it to the last one without the caller passing the texture's
        // size.
        return { .srcStages = transition.srcStages,
                 .srcMask = transition.srcAccess,
                 .dstStages = transition.dstStages,
                 .dstMask = transition.dstAccess,
                 .oldLayout = oldLayout,
                 .newLayout = newLayout,
                 .texture = texture,
                 .range = { .aspectMask = aspectMask(format, newLayout),
                            .levelCount = VelGpu::RemainingMipLevels,
                            .layerCount = VelGpu::RemainingArrayLayers } };
    }
    throw std::invalid_argument("unsupported layout transition!");
}

void recordTextureLayoutTransition(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Texture_t> &texture,
                                   VelGpu::Format format, TextureLayout oldLayout, TextureLayout newLayout)
{
    recorder.textureMemoryBarrier(textureLayoutTransitionBarrier(texture, format, oldLayout, newLayout));
}

void transitionTextureLayout(VelGpu::Device &device, VelGpu::Queue &queue,
                             const VelGpu::Handle<VelGpu::Texture_t> &texture, VelGpu::Format format,
                             TextureLayout oldLayout, TextureLayout newLayout)
{
    // Built before submitOnce is entered, not inside the lambda: an unsupported pair then throws
    // while no command recording has begun.
    const VelGpu::TextureMemoryBarrierOptions barrier =
            textureLayoutTransitionBarrier(texture, format, oldLayout, newLayout);
    Private::submitOnce(device, queue, [&](VelGpu::CommandRecorder &recorder) { recorder.textureMemoryBarrier(barrier); });
}

} // namespace Brisel::Render
