#pragma once

#include <VelGpu/format.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_options.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace VelGpu {
class Adapter;
class CommandRecorder;
} // namespace VelGpu

namespace Brisel {

class RenderAlgorithm;

namespace Render::BuildingBlocks::Algorithm {

// Hands the colour image of one of an algorithm's render targets back to the CPU, for screenshots.
// A request names a target by its list index; while the algorithm records a frame, the recorder
// records for each request a blit of every layer into a plain 8-bit RGBA image and a copy of the
// layers side by side, layer 0 leftmost, into a linear host-readable image. When the same frame
// slot comes round again its GPU work has completed, and the recorder maps that image and calls the
// request's callback with the pixels. The images of a delivered capture are kept for the next
// capture of the same size and format: a fresh host image of a large target costs a page fault per
// page when it is first written, many times the copy itself.
//
// Called by the algorithm on the engine's thread, in its frame: deliverCaptures first, before
// anything is recorded; recordCaptures when hasRequests, after the pass that finished the targets'
// images and before the command buffer is submitted. Captures still waiting when the recorder is
// destroyed or releaseImages is called are freed without a callback, with the kept images; the
// device must then be idle.
class CaptureRecorder
{
public:
    // data points at the first pixel of row 0; rows are layout.rowPitch bytes apart and hold
    // layers x width pixels of 4 bytes. width and height are those of one layer of the target;
    // layout describes the host image's only subresource.
    using CaptureCallback = std::function<void(const uint8_t *data, uint32_t width, uint32_t height,
                                               VelGpu::Format format, const VelGpu::SubresourceLayout &layout)>;

    struct CaptureRequest {
        uint32_t renderTargetIndex = 0;
        CaptureCallback callback;
    };

    // One recorded request, waiting for its frame slot to complete. Destroyed, it frees the host
    // image, then the blit image, then the callback.
    struct Capture {
        uint32_t renderTargetIndex = 0;
        CaptureCallback callback;
        VelGpu::Format format = VelGpu::Format::UNDEFINED;
        VelGpu::Texture blitTexture;
        VelGpu::Texture hostTexture;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t layers = 1;
        uint32_t frameIndex = 0;
    };

    // The images of a delivered capture, waiting for a capture of their size and format. They are
    // freed when a capture of another size or format is recorded.
    struct KeptImages {
        VelGpu::Format format = VelGpu::Format::UNDEFINED;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t layers = 1;
        // Invalid when the target was in the capture format already.
        VelGpu::Texture blitTexture;
        VelGpu::Texture hostTexture;
    };
    // Enough for one capture a frame with every frame slot busy.
    static constexpr size_t MaximumKeptImages = 2;

    explicit CaptureRecorder(RenderAlgorithm *algorithm);
    ~CaptureRecorder();
    CaptureRecorder(const CaptureRecorder &) = delete;
    CaptureRecorder &operator=(const CaptureRecorder &) = delete;

    void requestCapture(const CaptureRequest &request);
    bool hasRequests() const { return !requests.empty(); }
    // Records every queued request into the frame's command buffer and empties the queue. A request
    // whose index names no target, whose target has no pixels or cannot be read by transfer, or
    // whose colour format has no capture format, is dropped with a logged message and never calls
    // back.
    void recordCaptures(VelGpu::CommandRecorder *recorder, uint32_t frameIndex);
    // Calls back, in recording order, every capture recorded in that frame slot and frees it. An
    // exception from a callback propagates; its capture is freed all the same, and the slot's
    // remaining captures wait for the slot's next turn.
    void deliverCaptures(uint32_t frameIndex);
    // Drops the queued requests and frees the waiting captures, without a callback, and the kept
    // images: for an algorithm that releases its device resources.
    void releaseImages();

    // R8G8B8A8_UNORM for RGBA8, BGRA8 and A2B10G10R10 unsigned-normalised targets, R8G8B8A8_SNORM
    // for the signed RGBA8 and BGRA8 ones, each only when the adapter can blit the target's format
    // into it with optimal tiling on both sides; UNDEFINED otherwise.
    static VelGpu::Format captureFormat(const VelGpu::Adapter &adapter, VelGpu::Format colorFormat);

    RenderAlgorithm *algorithm = nullptr; // not owned
    std::vector<CaptureRequest> requests;
    std::vector<Capture> captures;
    std::vector<KeptImages> keptImages;
};

} // namespace Render::BuildingBlocks::Algorithm
} // namespace Brisel
