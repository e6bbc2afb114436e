#pragma once

#include <renderer/brisel/frame_queue.h>

#include <VelGpu/bind_group.h>
#include <VelGpu/buffer.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/format.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/handle.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/sampler.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>
#include <VelGpu/ycbcr_conversion.h>

#include <glm/vec2.hpp>
#include <glm/ext/vector_int2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;

namespace spdlog {
class logger;
}

namespace VelGpu {
class CommandRecorder;
class Device;
class RenderPassCommandRecorder;
} // namespace VelGpu

namespace tav::brisel::Private {

// Bytes of the video quad's push constants (VideoRenderer::PushConstants), read by both stages.
constexpr uint32_t videoPushConstantsSize = 40;

// What the video's texture is made for: the size, planes and colours of a decoded frame.
struct VideoFrameFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    int pixelFormat = -1; // AVPixelFormat: yuv420p, yuvj420p or nv12
    bool fullRange = false; // else limited (studio) range
    bool bt601 = false; // else BT.709
    friend bool operator==(const VideoFrameFormat &, const VideoFrameFormat &) = default;

    static VideoFrameFormat of(const AVFrame &frame);
    bool isNv12() const;
    uint32_t planeCount() const { return isNv12() ? 2 : 3; }
    // Chroma planes have half the luma size, rounded up as FFmpeg lays them out.
    uint32_t chromaWidth() const { return (width + 1) / 2; }
    uint32_t chromaHeight() const { return (height + 1) / 2; }
};

// Whether a picture of content pixels (one eye's part of the frame), covering scale of the
// target's extent about its centre moved by translation (both in normalized device units), puts each
// of its texels on one pixel's centre.
bool mapsOneToOne(VelGpu::Extent2D extent, glm::vec2 scale, glm::vec2 translation, glm::vec2 content);

struct VideoTargetFormat {
    VelGpu::Format color = VelGpu::Format::UNDEFINED;
    VelGpu::Format depth = VelGpu::Format::UNDEFINED;
    uint32_t samples = 1;
    // The picture converted on the processor into one texel a pixel (see VideoTexture).
    bool packPlanes = false;
};

// How a frame's colours become the picture's: its range and matrix, and the picture controls as
// one multiply and add of each channel (VideoRenderer::PushConstants).
struct PictureConversion {
    bool fullRange = false;
    bool bt601 = false;
    float exposureScale = 1.0f;
    float exposureOffset = 0.0f;
    // Blue first in each texel, as the target keeps it.
    bool blueFirst = false;
    friend bool operator==(const PictureConversion &, const PictureConversion &) = default;
};

// Writes a 4:2:0 frame (planar or NV12) as the shader would draw it, one 8-bit RGBA texel a pixel
// (BGRA where blueFirst), rows tightly packed: the chroma of each pixel filtered from the four
// nearest chroma samples (midpoint siting, clamped at the edges) with the weights a linear filter
// gives them, 9, 3, 3 and 1 sixteenths, then converted and exposed.
void packPicture(uint8_t *texels, const AVFrame &frame, const PictureConversion &conversion);

// Where the quad of a picture lands in each eye's layer, as VideoRenderer::PushConstants place it:
// the picture covers scale of the layer about its centre, moved by translation (normalized device
// units, y down); each eye reads its half of a side-by-side or top-bottom frame, flipped swaps them.
struct PicturePlacement {
    glm::vec2 scale{ 1.0f, 1.0f };
    glm::vec2 translation{ 0.0f, 0.0f };
    bool sideBySide = false;
    bool topBottom = false;
    bool flipped = false;
    // The photo's quad instead, which covers the whole layer while its fragment stage places the
    // picture (the stereoimage shaders): scale is the fit scale, which zoom multiplies. A pixel
    // shows the picture where the coordinate its centre finds lies within the picture, edges
    // included; the coordinate is clamped to the picture before filtering, and the filter's taps
    // beyond an edge wrap around to the other, as repeat addressing reads them.
    bool fullView = false;
    float zoom = 1.0f;
    // Full view, each eye's picture one to one on its layer: every pixel takes its own texel.
    bool fetch = false;
};

// The texels placePicture reads: width x height 8-bit RGBA texels, rows rowBytes apart.
struct PictureTexels {
    const uint8_t *texels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::size_t rowBytes = 0;
};

// What becomes of each pixel placePicture filtered: every colour channel through the same table of
// its 256 values (the picture controls), red and blue swapped for a target that keeps blue first.
struct PixelMapping {
    std::array<uint8_t, 256> levels{};
    bool swapRedBlue = false;
};

// The table of the photo shader's picture controls for 8-bit channels: each value times 2^evGain,
// its distance from mid-grey times 2 contrast, clamped, in the shader's order of operations.
std::array<uint8_t, 256> pictureControlLevels(float evGain, float contrast);

// Writes both eye layers, each extent's pixels with rows tightly packed, one layer after the
// other, as the quad's draw of the picture shows them: each pixel whose centre the quad covers
// filtered linearly from the four texels nearest its picture coordinate (clamped at the picture's
// edges, or wrapped for a full-view quad), the others opaque black; then mapped, when a mapping is
// given. On a device that shades on the processor this costs a fraction of the draw, and the
// layers are then only copied.
void placePicture(uint8_t *layers, VelGpu::Extent2D extent, const PictureTexels &picture,
                  const PicturePlacement &placement, const PixelMapping *mapping = nullptr);

// A buffer of a frame slot that the processor writes and transfers read, made anew when it has
// another size.
VelGpu::Buffer &sizedTransferBuffer(VelGpu::Device &device, VelGpu::Buffer &buffer, std::size_t &bufferSize,
                                    std::size_t size, const char *label);

// Places the picture in both layers of layers (a frame slot's buffer, sized here) and records
// their copy over every pixel of target, which it leaves in the colour-attachment layout. False,
// with nothing recorded, when the buffer cannot be mapped.
bool recordPlacedPicture(VelGpu::CommandRecorder &recorder, VelGpu::Device &device, VelGpu::Buffer &layers,
                         std::size_t &layersSize, VelGpu::Extent2D extent, const PictureTexels &picture,
                         const PicturePlacement &placement, const PixelMapping *mapping,
                         const VelGpu::Handle<VelGpu::Texture_t> &target);

// The GPU side of one frame format: the picture's texture and the pipeline that draws it into both
// eye layers. Where the device converts YCbCr while sampling (a multi-planar texture read through a
// conversion sampler), that does the colour conversion; otherwise each plane goes into a texture of
// its own and the fragment shader converts. Packed, the processor converts the frame and applies
// the picture controls into one RGBA texture in the target's own format: on a device that shades
// on the processor every fragment costs, and a picture that falls one to one onto the target's
// pixels is then copied, not drawn.
class VideoTexture
{
public:
    // Throws std::runtime_error when a shader file cannot be read.
    VideoTexture(VelGpu::Device &device, const VideoTargetFormat &target, const VideoFrameFormat &format,
                 spdlog::logger &logger);
    ~VideoTexture();
    VideoTexture(const VideoTexture &) = delete;
    VideoTexture &operator=(const VideoTexture &) = delete;

    const VideoFrameFormat &format() const { return m_format; }
    bool packsPlanes() const { return m_packed; }
    // The texture's format: packed, the target's where it can be copied there.
    VelGpu::Format pictureFormat() const { return m_pictureFormat; }
    // Packed: how the picture uploaded last was converted.
    const PictureConversion &pictureConversion() const { return m_conversionMade; }
    bool convertsWithSampler() const { return m_conversion.isValid(); }
    // Made completely: a draw shows the picture.
    bool isValid() const { return m_pipeline.isValid() && m_bindGroup.isValid(); }
    // A frame was uploaded: the texture holds a picture, in the shader-read layout.
    bool hasPicture() const { return m_hasPicture; }

    // Staging bytes for a frame's planes; 0 when the frame does not fit this texture.
    std::size_t stagingSize(const FrameQueue::Entry &entry) const;
    // Copies the frame's planes one after the other, or packs its picture with the given picture
    // controls; staging holds stagingSize(entry) bytes.
    void writeStaging(uint8_t *staging, const FrameQueue::Entry &entry, float exposureScale, float exposureOffset);
    // Copies the staged planes into the texture; the draw of the other frame slot may still read it.
    void recordUpload(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Buffer_t> &staging,
                      const FrameQueue::Entry &entry);
    // oneToOne: each texel of the picture falls on one pixel's centre, so that reading texels
    // shows what filtering would.
    void recordDraw(VelGpu::RenderPassCommandRecorder &pass, const VelGpu::Handle<VelGpu::Buffer_t> &quad,
                    const void *pushConstants, bool oneToOne) const;
    // Packed: copies each layer's part of the picture, from its origin on, over every pixel of that
    // layer of target (of pictureFormat()), and leaves target in the colour-attachment layout.
    void recordCopy(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Texture_t> &target,
                    VelGpu::Extent2D extent, const std::array<glm::ivec2, 2> &origin) const;
    // Copies both layers placePicture wrote into staging over every pixel of target (of
    // pictureFormat()), and leaves target in the colour-attachment layout.
    static void recordLayerCopy(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Buffer_t> &staging,
                                const VelGpu::Handle<VelGpu::Texture_t> &target, VelGpu::Extent2D extent);

private:
    // Both layers of the target, whatever they held, to be written by transfers; then to be drawn
    // over and sampled.
    static void recordTargetForTransfer(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Texture_t> &target);
    static void recordTargetForDrawing(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Texture_t> &target);

    struct Plane {
        VelGpu::Texture texture;
        VelGpu::TextureView view;
    };

    bool canConvertWithSampler(VelGpu::Device &device, VelGpu::Format format) const;
    void createPlanes(VelGpu::Device &device, bool convertWithSampler);
    uint32_t planeLayout() const;
    void recordPlaneCopies(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Buffer_t> &staging,
                           const AVFrame &frame, const std::array<std::size_t, 4> &planeSize) const;
    void createPipeline(VelGpu::Device &device, const VideoTargetFormat &target);

    VideoFrameFormat m_format;
    bool m_packed = false;
    VelGpu::Format m_pictureFormat = VelGpu::Format::UNDEFINED;
    PictureConversion m_conversionMade;
    VelGpu::Format m_textureFormat = VelGpu::Format::UNDEFINED;
    // Declared first so that the views and the sampler made with it go before it.
    VelGpu::YCbCrConversion m_conversion;
    // One multi-planar texture with the sampler conversion, else one texture per plane.
    std::vector<Plane> m_planes;
    VelGpu::Sampler m_sampler;
    VelGpu::BindGroupLayout m_bindGroupLayout;
    VelGpu::PipelineLayout m_pipelineLayout;
    VelGpu::GraphicsPipeline m_pipeline;
    // Made for the planes of their own only.
    VelGpu::GraphicsPipeline m_oneToOnePipeline;
    VelGpu::BindGroup m_bindGroup;
    bool m_hasPicture = false;
};

} // namespace tav::brisel::Private
