/*
 * Keeps the current picture of a video in GPU textures and records the commands that show it in
 * both eye layers. The constructor settles one of three paths for good: the processor packs
 * finished RGBA texels, a YCbCr sampler converts a multi-planar texture, or the fragment shader
 * converts one texture per plane. For each new frame, stagingSize decides whether the frame fits
 * this object, writeStaging fills a mapped buffer, and recordUpload copies that buffer into the
 * textures. Only then may recordDraw or, on the packed path, recordCopy use the picture. Between
 * these steps the textures rest in the shader-read layout, which each recording step expects and
 * restores.
 */
#include "video_texture_internal.h"

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/logger.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/shader_module.h>
#include <VelUtils/dir.h>
#include <VelUtils/file.h>

#include <spdlog/spdlog.h>

// FFmpeg's headers need the C99 integer macros first.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tav::brisel::Private {

namespace {

using namespace VelGpu;

constexpr uint32_t vertexStage = 0x1; // VkShaderStageFlagBits
constexpr uint32_t fragmentStage = 0x10;

// VkFormatFeatureFlagBits the sampler conversion needs of the multi-planar format.
constexpr uint32_t sampledImageFeature = 0x1;
constexpr uint32_t linearFilterFeature = 0x1000;
constexpr uint32_t transferDestinationFeature = 0x4000;
constexpr uint32_t midpointChromaFeature = 0x20000;
constexpr uint32_t conversionLinearFilterFeature = 0x40000;
constexpr uint32_t cositedChromaFeature = 0x800000;

// The fragment shader's plane layouts (its first specialization constant).
constexpr uint32_t convertedBySampler = 0;
constexpr uint32_t threePlanes = 1;
constexpr uint32_t lumaAndInterleavedChroma = 2;
constexpr uint32_t packedPlanes = 3;

// Four 8-bit channels; packPicture, stagingSize and the packed texture formats all count on this
// size.
constexpr uint32_t packedTexelBytes = 4;

// A shader file beside the working directory when there is one, else beside the executable.
const auto readSpirvFile = [](const std::string &path) -> std::vector<uint32_t> {
    VelUtils::File file(VelUtils::File(path).exists() ? path : VelUtils::Dir::applicationDir().absoluteFilePath(path));
    // The throw passes through createPipeline and the constructor, so a missing shader means that
    // no VideoTexture comes into being.
    if (!file.open(std::ios::in | std::ios::binary)) {
        VelGpu::Logger::logger()->critical("Failed to open file {}", path);
        throw std::runtime_error("Failed to open file");
    }
    // SPIR-V is a stream of 32-bit words. The division drops trailing bytes that fill no word (10
    // bytes give 2 words), and copying into a vector of words gives the alignment a byte buffer
    // does not promise.
    const VelUtils::ByteBuffer bytes = file.readAll();
    std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * sizeof(uint32_t));
    return words;
};

} // namespace

// True when each texel of the content lands on exactly one target pixel, so that no filtering is
// needed. Scale is the share of the target the picture covers; a translation of 1 moves it by half
// the target. For a 1920 x 1080 target, scale (1, 0.5) and content 1920 x 540, the covered size
// matches and the edge is (0, 270): true. Content 541 high at scale 541/1080 starts at 269.5,
// between two pixels: false.
bool mapsOneToOne(Extent2D extent, glm::vec2 scale, glm::vec2 translation, glm::vec2 content)
{
    // A thousandth of a pixel, which absorbs the rounding of scales computed as float quotients.
    constexpr float tolerance = 1e-3f;
    const glm::vec2 target(static_cast<float>(extent.width), static_cast<float>(extent.height));
    const glm::vec2 covered = target * scale;
    // The picture's first pixel edge, in pixels from the target's.
    const glm::vec2 edge = (target - covered) * 0.5f + translation * target * 0.5f;
    const auto whole = [](float value) { return std::abs(value - std::round(value)) < tolerance; };
    return std::abs(covered.x - content.x) < tolerance && std::abs(covered.y - content.y) < tolerance
            && whole(edge.x) && whole(edge.y);
}

// Gathers what the textures and the pipeline's constants depend on. stagingSize compares the
// result with the format given at construction, so a frame that differs in any compared property
// is refused there.
VideoFrameFormat VideoFrameFormat::of(const AVFrame &frame)
{
    VideoFrameFormat format;
    format.width = static_cast<uint32_t>(frame.width);
    format.height = static_cast<uint32_t>(frame.height);
    format.pixelFormat = frame.format;
    // YUVJ420P means full range by its very format, whatever color_range says. A frame that leaves
    // its range unspecified counts as narrow.
    format.fullRange = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P;
    // BT.470BG and SMPTE 170M share the BT.601 matrix. All other colour spaces, an unspecified one
    // included, are converted with the BT.709 coefficients.
    format.bt601 = frame.colorspace == AVCOL_SPC_BT470BG || frame.colorspace == AVCOL_SPC_SMPTE170M;
    return format;
}

bool VideoFrameFormat::isNv12() const
{
    // Callers treat whatever is not NV12 as three separate 8-bit planes.
    return pixelFormat == AV_PIX_FMT_NV12;
}

namespace {

// The conversion in fixed point: on the processor integers run on vectors where the clamps of
// floating-point values would not (they may trap, so the compiler keeps their branches).
constexpr int coefficientBits = 24; // colour terms, within 31 bits for every code value
constexpr int unitBits = 12; // channels between 0 and 1, and the picture controls' scale
// 4096 stands for 1.0 of a channel.
constexpr int32_t unitOne = 1 << unitBits;

// The factors convertRow multiplies with, computed once per picture by fixedConversion. Luma and
// chroma terms carry coefficientBits fraction bits, so they can be added without shifting.
struct FixedConversion {
    int32_t lumaScale = 0; // per luma code value
    int32_t lumaOffset = 0;
    // Per sixteenth of a chroma code value away from 128.
    int32_t redFromRed = 0;
    int32_t greenFromBlue = 0;
    int32_t greenFromRed = 0;
    int32_t blueFromBlue = 0;
    // A channel with 12 fraction bits times this scale has 24, which is why the offset added to
    // that product is kept at twice unitBits.
    int32_t exposureScale = 0; // unitBits
    int32_t exposureOffset = 0; // 2 x unitBits
};

// Rounds to the nearest step: 1/219 at 24 bits is 76608.29, stored as 76608. The scaled value must
// fit an int32_t, so callers bound what they pass.
int32_t fixedPoint(double value, int bits)
{
    return static_cast<int32_t>(std::lround(value * double(1 << bits)));
}

// Turns the range, matrix and exposure of one picture into integers. Narrow-range luma spans the
// codes 16 to 235 and chroma 16 to 240, hence the divisors 219 and 224.
FixedConversion fixedConversion(const PictureConversion &conversion)
{
    const double lumaRange = conversion.fullRange ? 255.0 : 219.0;
    // Times 16, because packPicture delivers chroma in sixteenths of a code value.
    const double chromaRange = (conversion.fullRange ? 255.0 : 224.0) * 16.0;
    FixedConversion fixed;
    fixed.lumaScale = fixedPoint(1.0 / lumaRange, coefficientBits);
    // Moves narrow-range black to zero: code 16 gives 16 x 76608 - 1225733 = -5, which the later
    // clamp makes 0. Full-range luma already starts at 0.
    fixed.lumaOffset = conversion.fullRange ? 0 : fixedPoint(-16.0 / lumaRange, coefficientBits);
    fixed.redFromRed = fixedPoint((conversion.bt601 ? 1.402 : 1.5748) / chromaRange, coefficientBits);
    fixed.greenFromBlue = fixedPoint((conversion.bt601 ? -0.344136 : -0.187324) / chromaRange, coefficientBits);
    fixed.greenFromRed = fixedPoint((conversion.bt601 ? -0.714136 : -0.468124) / chromaRange, coefficientBits);
    fixed.blueFromBlue = fixedPoint((conversion.bt601 ? 1.772 : 1.8556) / chromaRange, coefficientBits);
    // Far beyond what the controls offer (a scale of 8 and offsets within a half), and within
    // 31 bits for every channel.
    fixed.exposureScale = fixedPoint(std::clamp(double(conversion.exposureScale), 0.0, 64.0), unitBits);
    // With both at their limits, a channel of 4096 times the scale is 2^30 and the offset is 2^29;
    // the sum stays below 2^31, so convertRow's int32_t cannot overflow.
    fixed.exposureOffset = fixedPoint(std::clamp(double(conversion.exposureOffset), -32.0, 32.0), 2 * unitBits);
    return fixed;
}

// Where the processor has them, the conversion's loops run on vectors twice as wide: a picture is
// converted once per frame shown, on the window's thread. Not under the sanitizers: the loader picks
// the version before their runtimes are up, which the thread sanitizer's does not survive.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define OKREL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define OKREL_WIDE_VECTORS
#endif

// Per pixel of a row: the colour the shader's conversion gives, exposed, as 8-bit channels.
template<bool blueFirst>
OKREL_WIDE_VECTORS void convertRow(uint8_t *__restrict out, const uint8_t *__restrict luma, const int32_t *__restrict blue,
                const int32_t *__restrict red, int width, const FixedConversion &conversion)
{
    const FixedConversion k = conversion;
    const auto unit = [](int32_t value) {
        value = value < 0 ? 0 : value;
        return value > unitOne ? unitOne : value;
    };
    // Half of what the shift by 12 divides by, namely 2048; adding it first makes the shift round
    // to nearest instead of down.
    constexpr int32_t toUnit = 1 << (coefficientBits - unitBits - 1);
    // From a 24-bit colour sum to an exposed byte. Narrow-range luma 126 without chroma gives 126
    // x 76608 - 1225733 = 8426875; the first shift makes it 2057 of 4096, an exposure scale of 1
    // and offset of 0 keep it, and the last line yields 128.
    const auto channel = [&k, unit](int32_t value) {
        // Clamping before the exposure is what bounds the next product; a sum outside 0 to 1 would
        // break the limit fixedConversion relies on.
        const int32_t clamped = unit((value + toUnit) >> (coefficientBits - unitBits));
        const int32_t exposed = unit((clamped * k.exposureScale + k.exposureOffset + unitOne / 2) >> unitBits);
        // Maps 4096 to exactly 255: (4096 x 255 + 2048) >> 12.
        return static_cast<uint8_t>((exposed * 255 + unitOne / 2) >> unitBits);
    };
    for (int x = 0; x < width; ++x) {
        const int32_t y = int32_t(luma[x]) * k.lumaScale + k.lumaOffset;
        const int32_t cb = blue[x];
        const int32_t cr = red[x];
        uint8_t *texel = out + size_t(x) * packedTexelBytes;
        // blueFirst is a template argument, so the channel order is settled at compile time and
        // costs the loop no branch.
        texel[blueFirst ? 2 : 0] = channel(y + k.redFromRed * cr);
        texel[1] = channel(y + k.greenFromBlue * cb + k.greenFromRed * cr);
        texel[blueFirst ? 0 : 2] = channel(y + k.blueFromBlue * cb);
        // Opaque; the video carries no alpha.
        texel[3] = 255;
    }
}

} // namespace

// Converts a 4:2:0 frame, NV12 or three planes, into tightly packed 8-bit texels. Chroma is raised
// to luma resolution in two passes, first between rows and then between columns, each weighting
// the nearer sample 3 to 1, so four samples weigh 9, 3, 3 and 1 sixteenths. The frame must be at
// least one pixel in each direction, and texels must have room for width x height x 4 bytes.
OKREL_WIDE_VECTORS void packPicture(uint8_t *texels, const AVFrame &frame, const PictureConversion &conversion)
{
    const int width = frame.width;
    const int height = frame.height;
    // Rounded up as FFmpeg does: a row of 5 pixels has 3 chroma samples.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const bool nv12 = frame.format == AV_PIX_FMT_NV12;
    const FixedConversion fixed = fixedConversion(conversion);
    // Chroma code values are summed in sixteenths: 128 is 2048 of them.
    constexpr int32_t chromaZero = 128 * 16;
    // Per chroma sample of the current luma row: 3 x its own chroma row + the next one up or down.
    std::vector<int32_t> blue(static_cast<size_t>(chromaWidth));
    std::vector<int32_t> red(static_cast<size_t>(chromaWidth));
    // Per pixel of the row, away from zero chroma.
    std::vector<int32_t> pixelBlue(static_cast<size_t>(2 * chromaWidth));
    // Sized by chroma samples, not by width: for an odd width the filter writes one entry past the
    // last pixel, which convertRow never reads.
    std::vector<int32_t> pixelRed(static_cast<size_t>(2 * chromaWidth));
    for (int y = 0; y < height; ++y) {
        const int near = y / 2;
        // An even row lies in the upper half of its chroma row and mixes with the one above, an
        // odd row with the one below: row 4 uses chroma rows 2 and 1, row 5 uses 2 and 3. At the
        // picture's top and bottom the clamp repeats the edge row.
        const int far = std::clamp(y % 2 ? near + 1 : near - 1, 0, chromaHeight - 1);
        if (nv12) {
            const uint8_t *nearRow = frame.data[1] + ptrdiff_t(near) * frame.linesize[1];
            const uint8_t *farRow = frame.data[1] + ptrdiff_t(far) * frame.linesize[1];
            for (int j = 0; j < chromaWidth; ++j) {
                // NV12 stores blue and red chroma in turn, so sample j sits at bytes 2j and 2j +
                // 1.
                blue[size_t(j)] = 3 * nearRow[2 * j] + farRow[2 * j];
                red[size_t(j)] = 3 * nearRow[2 * j + 1] + farRow[2 * j + 1];
            }
        } else {
            const uint8_t *nearBlue = frame.data[1] + ptrdiff_t(near) * frame.linesize[1];
            const uint8_t *farBlue = frame.data[1] + ptrdiff_t(far) * frame.linesize[1];
            const uint8_t *nearRed = frame.data[2] + ptrdiff_t(near) * frame.linesize[2];
            const uint8_t *farRed = frame.data[2] + ptrdiff_t(far) * frame.linesize[2];
            for (int j = 0; j < chromaWidth; ++j) {
                blue[size_t(j)] = 3 * nearBlue[j] + farBlue[j];
                red[size_t(j)] = 3 * nearRed[j] + farRed[j];
            }
        }
        // Luma pixels 2j and 2j + 1 lie a quarter of a chroma sample left and right of sample j;
        // the first and last samples' outer neighbours are themselves.
        const auto filter = [&](size_t here, size_t left, size_t right) {
            // The entries are already sums of four, so this one is of sixteen. With chroma 144
            // here and 128 to the left, 3 x 576 + 512 - 2048 = 192, or 12 code values above
            // neutral: three quarters of the way from 128 to 144.
            pixelBlue[2 * here] = 3 * blue[here] + blue[left] - chromaZero;
            pixelRed[2 * here] = 3 * red[here] + red[left] - chromaZero;
            pixelBlue[2 * here + 1] = 3 * blue[here] + blue[right] - chromaZero;
            pixelRed[2 * here + 1] = 3 * red[here] + red[right] - chromaZero;
        };
        const size_t last = size_t(chromaWidth - 1);
        // The edge samples are filtered outside the loop, which then needs no bounds test. With a
        // single chroma sample last is 0, and the sample is its own neighbour on both sides.
        filter(0, 0, std::min<size_t>(1, last));
        for (size_t j = 1; j < last; ++j)
            filter(j, j - 1, j + 1);
        // Skipped for a single sample, which is done already and for which last - 1 would wrap
        // around.
        if (last > 0)
            filter(last, last - 1, last);
        const uint8_t *luma = frame.data[0] + ptrdiff_t(y) * frame.linesize[0];
        uint8_t *out = texels + size_t(y) * size_t(width) * packedTexelBytes;
        // The order is chosen once per row, between two compiled versions of the loop.
        if (conversion.blueFirst)
            convertRow<true>(out, luma, pixelBlue.data(), pixelRed.data(), width, fixed);
        else
            convertRow<false>(out, luma, pixelBlue.data(), pixelRed.data(), width, fixed);
    }
}

// The target's format and the frame's are fixed for the object's lifetime, as textures and
// pipelines are built from them here.
VideoTexture::VideoTexture(Device &device, const VideoTargetFormat &target, const VideoFrameFormat &format,
                           spdlog::logger &logger)
    : m_format(format)
    , m_packed(target.packPlanes)
    // A picture copied onto the target needs its texel layout.
    , m_pictureFormat(target.color == Format::B8G8R8A8_UNORM ? Format::B8G8R8A8_UNORM : Format::R8G8B8A8_UNORM)
    , m_textureFormat(format.isNv12() ? Format::G8_B8R8_2PLANE_420_UNORM : Format::G8_B8_R8_3PLANE_420_UNORM)
{
    // Packing takes precedence: a packed picture holds finished colours and must not pass through
    // a conversion sampler.
    const bool convertWithSampler = !m_packed && canConvertWithSampler(device, m_textureFormat);
    logger.info("Video planes {} by the {}", format.planeCount(),
                m_packed                ? "processor, into one RGBA texture"
                        : convertWithSampler ? "sampler's YCbCr conversion"
                                             : "shader, one texture each");
    // Must come before createPipeline, which bakes the sampler made here into its layout and binds
    // the plane views.
    createPlanes(device, convertWithSampler);
    createPipeline(device, target);
}

VideoTexture::~VideoTexture() = default;

// Whether the device can sample this multi-planar format with linear filtering through a YCbCr
// conversion. A false answer leads to one texture per plane.
bool VideoTexture::canConvertWithSampler(Device &device, Format format) const
{
    // Multi-planar 4:2:0 textures need even sizes; FFmpeg rounds odd chroma sizes up.
    if (!device.enabledFeatures().samplerYCbCrConversion || m_format.width % 2 || m_format.height % 2)
        return false;
    const uint32_t features = device.adapter()->formatProperties(format).optimalTilingFeatures;
    const uint32_t needed =
            sampledImageFeature | linearFilterFeature | transferDestinationFeature | conversionLinearFilterFeature;
    // Every needed bit must be there, but either chroma position will do; createPlanes then picks
    // one that the device has.
    return (features & needed) == needed && (features & (midpointChromaFeature | cositedChromaFeature));
}

// Creates the textures, their views and the one sampler they share: one texture when packed or
// converted by the sampler, two for NV12, otherwise three. Their order in m_planes is the frame's
// plane order, on which recordPlaneCopies and the shader bindings rely.
void VideoTexture::createPlanes(Device &device, bool convertWithSampler)
{
    const Extent3D luma{ m_format.width, m_format.height, 1 };
    const Extent3D chroma{ m_format.chromaWidth(), m_format.chromaHeight(), 1 };
    const auto addPlane = [&](const char *label, Format format, Extent3D extent, Handle<YCbCrConversion_t> conversion,
                              uint32_t createFlags) {
        TextureOptions options;
        options.label = label;
        options.format = format;
        options.extent = extent;
        options.usage = TextureUsageFlagBits::TransferDstBit | TextureUsageFlagBits::SampledBit;
        // recordCopy reads the packed picture as a transfer source.
        if (m_packed)
            options.usage |= TextureUsageFlagBits::TransferSrcBit;
        options.memoryUsage = MemoryUsage::GpuOnly;
        options.createFlags = createFlags;
        Plane plane;
        plane.texture = device.createTexture(options);
        // The view takes the colour aspect even for a multi-planar format: through a conversion
        // the planes are seen as one image, while copies address them singly.
        plane.view = plane.texture.createView(
                { .label = label, .format = format, .range = { .aspectMask = 0x1 }, .yCbCrConversion = conversion });
        m_planes.push_back(std::move(plane));
    };

    if (convertWithSampler) {
        const uint32_t features = device.adapter()->formatProperties(m_textureFormat).optimalTilingFeatures;
        // Midpoint is preferred where offered; it is also the position packPicture assumes, with
        // luma pixels a quarter sample to either side.
        const ChromaLocation location =
                (features & midpointChromaFeature) ? ChromaLocation::Midpoint : ChromaLocation::CositedEven;
        YCbCrConversionOptions conversion;
        conversion.label = "Video Frame";
        conversion.format = m_textureFormat;
        conversion.model = m_format.bt601 ? SamplerYCbCrModelConversion::Ycbcr601 : SamplerYCbCrModelConversion::Ycbcr709;
        conversion.range = m_format.fullRange ? SamplerYCbCrRange::ItuFull : SamplerYCbCrRange::ItuNarrow;
        conversion.xChromaOffset = location;
        conversion.yChromaOffset = location;
        conversion.chromaFilter = FilterMode::Linear;
        m_conversion = device.createYCbCrConversion(conversion);
        // Should no conversion come back, no plane is added here and the branch below creates
        // separate textures for the shader instead.
        if (m_conversion.isValid()) {
            constexpr uint32_t mutableFormat = 0x8; // VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT
            addPlane("Video Frame", m_textureFormat, luma, m_conversion, mutableFormat);
        }
    }
    if (m_packed) {
        addPlane("Video Picture", m_pictureFormat, luma, {}, 0);
    } else if (!m_conversion.isValid()) {
        addPlane("Video Luma", Format::R8_UNORM, luma, {}, 0);
        if (m_format.isNv12()) {
            // Blue chroma lands in the first channel and red in the second, in NV12's byte order.
            addPlane("Video Chroma", Format::R8G8_UNORM, chroma, {}, 0);
        } else {
            addPlane("Video Chroma Blue", Format::R8_UNORM, chroma, {}, 0);
            addPlane("Video Chroma Red", Format::R8_UNORM, chroma, {}, 0);
        }
    }

    SamplerOptions sampler;
    sampler.label = "Video Frame";
    // Both filters equal the conversion's chroma filter, which Vulkan requires unless the device
    // offers separate reconstruction filters.
    sampler.magFilter = FilterMode::Linear;
    sampler.minFilter = FilterMode::Linear;
    sampler.mipmapFilter = MipmapFilterMode::Nearest;
    // Vulkan accepts only this address mode together with a YCbCr conversion. It also keeps
    // filtering at the picture's border from wrapping to the opposite side.
    sampler.u = sampler.v = sampler.w = AddressMode::ClampToEdge;
    // View and sampler must carry the same conversion; on the other paths the handle is invalid
    // and the sampler is an ordinary one.
    sampler.yCbCrConversion = m_conversion;
    m_sampler = device.createSampler(sampler);
}

// Builds the layout, the pipelines and the bind group from what createPlanes left behind. Range,
// matrix and plane layout become specialization constants, so they cannot change later without
// building a new object.
void VideoTexture::createPipeline(Device &device, const VideoTargetFormat &target)
{
    // Vulkan needs shader modules only while pipelines are created, so locals are enough.
    ShaderModule vertex = device.createShaderModule(readSpirvFile("brisel/shaders/video_quad.vert.spv"));
    ShaderModule fragment = device.createShaderModule(readSpirvFile("brisel/shaders/video_quad.frag.spv"));

    // The shader declares three planes whatever the path; unused bindings repeat a view it has, so
    // that every binding it declares holds a valid descriptor. A conversion sampler must be immutable.
    BindGroupLayoutOptions layout;
    layout.label = "Video Frame";
    for (uint32_t binding = 0; binding < 3; ++binding)
        layout.bindings.push_back({ .binding = binding,
                                    .resourceType = ResourceBindingType::CombinedImageSampler,
                                    .shaderStages = fragmentStage,
                                    .immutableSamplers = { m_sampler.handle() } });
    m_bindGroupLayout = device.createBindGroupLayout(layout);
    // recordDraw has to push with this same range and these same stages.
    const PushConstantRange pushConstants{ 0, videoPushConstantsSize, vertexStage | fragmentStage };
    m_pipelineLayout = device.createPipelineLayout(
            { .label = "Video Quad", .bindGroupLayouts = { m_bindGroupLayout }, .pushConstantRanges = { pushConstants } });

    const uint32_t planeLayout = this->planeLayout();
    GraphicsPipelineOptions options;
    options.label = "Video Quad";
    // Both pipelines share their modules and differ only in constant 3, which switches the luma
    // lookup.
    const auto shaderStages = [&](bool oneToOne) {
        return std::vector<ShaderStage>{ { vertex.handle(), vertexStage, "main", {} },
                                         { fragment.handle(),
                                           fragmentStage,
                                           "main",
                                           { { 0, planeLayout },
                                             { 1, m_format.fullRange },
                                             { 2, m_format.bt601 },
                                             { 3, oneToOne } } } };
    };
    options.shaderStages = shaderStages(false);
    options.layout = m_pipelineLayout;
    // 20 bytes per vertex: three floats of position, then two floats at offset 12.
    options.vertex.buffers = { { .binding = 0, .stride = 20, .inputRate = 0 } };
    options.vertex.attributes = { { .location = 0, .binding = 0, .format = Format::R32G32B32_SFLOAT, .offset = 0 },
                                  { .location = 1, .binding = 0, .format = Format::R32G32_SFLOAT, .offset = 12 } };
    options.renderTargets = { { .format = target.color } };
    // One quad over a cleared depth: a depth test would pass everywhere, and on a device that
    // shades on the processor it cost a sixth of the draw at 3840 x 1080.
    options.depthStencil.format = target.depth;
    // The depth format above is still set, because a pipeline must match its pass's attachments
    // even when it neither tests nor writes depth.
    options.depthStencil.depthTestEnabled = false;
    options.depthStencil.depthWritesEnabled = false;
    options.primitive.topology = PrimitiveTopology::TriangleList;
    options.primitive.cullMode = CullModeFlagBits::Back;
    options.primitive.frontFace = FrontFace::CounterClockwise;
    options.multisample.samples = target.samples;
    options.multisample.sampleMasks = { 0xFFFFFFFF };
    // One draw covers both eye layers through multiview, so recordDraw issues a single instance.
    options.viewCount = 2;
    m_pipeline = device.createGraphicsPipeline(options);
    // Luma read texel by texel where the picture maps one to one onto the pixels: a conversion
    // sampler takes no texel reads, so only the planes of their own have it.
    if (!convertsWithSampler()) {
        options.label = "Video Quad One To One";
        options.shaderStages = shaderStages(true);
        m_oneToOnePipeline = device.createGraphicsPipeline(options);
    }

    const Handle<TextureView_t> first = m_planes.empty() ? Handle<TextureView_t>() : m_planes[0].view.handle();
    // For NV12 the third binding repeats the chroma view; with a single texture all three bindings
    // show it.
    const Handle<TextureView_t> second = m_planes.size() > 1 ? m_planes[1].view.handle() : first;
    const Handle<TextureView_t> third = m_planes.size() > 2 ? m_planes[2].view.handle() : second;
    BindGroupOptions bindGroup;
    bindGroup.label = "Video Frame";
    bindGroup.layout = m_bindGroupLayout;
    // The sampler fields stay empty, as the layout already holds the immutable sampler. The layout
    // named here is the one recordUpload leaves the textures in.
    bindGroup.resources = { { 0, TextureViewSamplerBinding{ first, {}, TextureLayout::ShaderReadOnlyOptimal } },
                            { 1, TextureViewSamplerBinding{ second, {}, TextureLayout::ShaderReadOnlyOptimal } },
                            { 2, TextureViewSamplerBinding{ third, {}, TextureLayout::ShaderReadOnlyOptimal } } };
    m_bindGroup = device.createBindGroup(bindGroup);
}

// The value for the shader's first constant. Packed is tested first, since it holds whatever the
// frame's own plane arrangement is.
uint32_t VideoTexture::planeLayout() const
{
    if (m_packed)
        return packedPlanes;
    if (convertsWithSampler())
        return convertedBySampler;
    return m_format.isNv12() ? lumaAndInterleavedChroma : threePlanes;
}

// Bytes writeStaging will write for this entry, or 0 when this texture cannot take it: no frame,
// another format, or a plane that is absent or has no positive line size. Ask this first, because
// writeStaging and recordUpload use the frame without checking.
std::size_t VideoTexture::stagingSize(const FrameQueue::Entry &entry) const
{
    if (!entry.frame || VideoFrameFormat::of(*entry.frame) != m_format)
        return 0;
    std::size_t size = 0;
    for (uint32_t plane = 0; plane < m_format.planeCount(); ++plane) {
        // Rows go up in memory; FFmpeg's own frames never have them upside down.
        if (entry.frame->linesize[plane] <= 0 || !entry.frame->data[plane])
            return 0;
        size += entry.planeSize[plane];
    }
    // The planes had to be checked here too, as packPicture reads them, but their summed size does
    // not matter: a 1920 x 1080 picture takes 8294400 bytes.
    if (m_packed)
        return std::size_t(m_format.width) * m_format.height * packedTexelBytes;
    return size;
}

// Staging must offer at least the non-zero size that stagingSize returned for the same entry. The
// exposure values take effect only on the packed path.
void VideoTexture::writeStaging(uint8_t *staging, const FrameQueue::Entry &entry, float exposureScale,
                                float exposureOffset)
{
    if (m_packed) {
        // Remembers the settings the texels were made with. The exposure is part of the texels, so
        // a new value shows in them only once the picture is packed again.
        m_conversionMade = { .fullRange = m_format.fullRange,
                             .bt601 = m_format.bt601,
                             .exposureScale = exposureScale,
                             .exposureOffset = exposureOffset,
                             .blueFirst = m_pictureFormat == Format::B8G8R8A8_UNORM };
        packPicture(staging, *entry.frame, m_conversionMade);
        return;
    }
    // Planes go back to back with their row padding; recordPlaneCopies finds them again by adding
    // up the same sizes in the same order.
    for (uint32_t plane = 0; plane < m_format.planeCount(); ++plane) {
        std::memcpy(staging, entry.frame->data[plane], entry.planeSize[plane]);
        staging += entry.planeSize[plane];
    }
}

// Records the copy from the buffer writeStaging filled for the same entry. It has to be recorded
// outside a render pass, where Vulkan allows no such copies, and ahead of the draw that shows the
// picture.
void VideoTexture::recordUpload(CommandRecorder &recorder, const Handle<Buffer_t> &staging,
                                const FrameQueue::Entry &entry)
{
    // No source access is named, since earlier reads need only be waited for. On the first upload
    // the old layout is undefined, which may discard the contents because the copy overwrites the
    // whole texture.
    for (const Plane &plane : m_planes) {
        // The other frame slot's draw may still sample the texture: its fragment shading finishes first.
        recorder.textureMemoryBarrier({ .srcStages = PipelineStage::FragmentShader,
                                        .dstStages = PipelineStage::Transfer,
                                        .dstMask = Access::TransferWrite,
                                        .oldLayout = m_hasPicture ? TextureLayout::ShaderReadOnlyOptimal
                                                                  : TextureLayout::Undefined,
                                        .newLayout = TextureLayout::TransferDstOptimal,
                                        .texture = plane.texture });
    }

    if (m_packed) {
        // Rows tightly packed, as packPicture writes them.
        BufferTextureCopyRegion copy;
        copy.textureSubResource.aspectMask = 0x1u;
        copy.textureExtent = { m_format.width, m_format.height, 1 };
        recorder.copyBufferToTexture({ .srcBuffer = staging, .dstTexture = m_planes[0].texture, .regions = { copy } });
    } else {
        recordPlaneCopies(recorder, staging, *entry.frame, entry.planeSize);
    }

    // Makes the copied texels visible to the fragment shader and returns to the layout the bind
    // group declares.
    for (const Plane &plane : m_planes) {
        recorder.textureMemoryBarrier({ .srcStages = PipelineStage::Transfer,
                                        .srcMask = Access::TransferWrite,
                                        .dstStages = PipelineStage::FragmentShader,
                                        .dstMask = Access::ShaderRead,
                                        .oldLayout = TextureLayout::TransferDstOptimal,
                                        .newLayout = TextureLayout::ShaderReadOnlyOptimal,
                                        .texture = plane.texture });
    }
    // Set on recording, not on completion: the next upload's barrier names its old layout by this
    // flag, so command buffers must be submitted in the order they were recorded.
    m_hasPicture = true;
}

// Builds one copy region per frame plane, then sends them all to the multi-planar texture or each
// to its own.
void VideoTexture::recordPlaneCopies(CommandRecorder &recorder, const Handle<Buffer_t> &staging, const AVFrame &frame,
                                     const std::array<std::size_t, 4> &planeSize) const
{
    const Extent3D luma{ m_format.width, m_format.height, 1 };
    const Extent3D chroma{ m_format.chromaWidth(), m_format.chromaHeight(), 1 };
    const uint32_t chromaTexelBytes = m_format.isNv12() ? 2 : 1;
    // Row lengths count texels: the frame's line sizes, which may be padded, over the texel size.
    const auto region = [&](uint32_t plane, uint64_t offset, Extent3D extent, uint32_t texelBytes) {
        BufferTextureCopyRegion copy;
        copy.bufferOffset = offset;
        // An NV12 chroma line of 1984 bytes is 992 texels of 2 bytes; the padding is skipped
        // because the extent covers only the visible width.
        copy.bufferRowLength = static_cast<uint32_t>(frame.linesize[plane]) / texelBytes;
        // Vulkan's plane aspects are consecutive bits: 0x10, 0x20 and 0x40 for planes 0, 1 and 2.
        // A texture of its own has just the colour aspect, 0x1.
        copy.textureSubResource.aspectMask = convertsWithSampler() ? (0x10u << plane) : 0x1u;
        copy.textureExtent = extent;
        return copy;
    };
    std::vector<BufferTextureCopyRegion> regions;
    regions.push_back(region(0, 0, luma, 1));
    uint64_t offset = planeSize[0];
    for (uint32_t plane = 1; plane < m_format.planeCount(); ++plane) {
        regions.push_back(region(plane, offset, chroma, chromaTexelBytes));
        offset += planeSize[plane];
    }
    if (convertsWithSampler()) {
        recorder.copyBufferToTexture({ .srcBuffer = staging, .dstTexture = m_planes[0].texture, .regions = regions });
    } else {
        for (std::size_t plane = 0; plane < m_planes.size(); ++plane)
            recorder.copyBufferToTexture(
                    { .srcBuffer = staging, .dstTexture = m_planes[plane].texture, .regions = { regions[plane] } });
    }
}

// Draws the quad inside a pass whose formats and sample count match the target given at
// construction. pushConstants must point to videoPushConstantsSize bytes, and an upload must have
// been recorded before the pass began.
void VideoTexture::recordDraw(RenderPassCommandRecorder &pass, const Handle<Buffer_t> &quad,
                              const void *pushConstants, bool oneToOne) const
{
    // Asking for one to one is only a wish: with a conversion sampler that pipeline does not
    // exist, and the filtered one draws instead.
    pass.setPipeline(oneToOne && m_oneToOnePipeline.isValid() ? m_oneToOnePipeline : m_pipeline);
    pass.setVertexBuffer(0, quad);
    pass.setBindGroup(0, m_bindGroup);
    pass.pushConstant({ 0, videoPushConstantsSize, vertexStage | fragmentStage }, pushConstants);
    pass.draw({ .vertexCount = 6, .instanceCount = 1 });
}

// Copies a rectangle of the packed picture to each eye layer, without scaling or filtering, in
// place of a draw. It needs the packed path, an uploaded picture and origins that keep the extent
// inside it: a 3840 x 1080 side-by-side picture on a 1920 x 1080 target has origins (0, 0) and
// (1920, 0).
void VideoTexture::recordCopy(CommandRecorder &recorder, const Handle<Texture_t> &target, Extent2D extent,
                              const std::array<glm::ivec2, 2> &origin) const
{
    const Handle<Texture_t> picture = m_planes[0].texture.handle();
    // The source stage links up with the last barrier of recordUpload, so the copy also waits for
    // an upload recorded just before.
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::FragmentShader,
                                    .dstStages = PipelineStage::Transfer,
                                    .dstMask = Access::TransferRead,
                                    .oldLayout = TextureLayout::ShaderReadOnlyOptimal,
                                    .newLayout = TextureLayout::TransferSrcOptimal,
                                    .texture = picture });
    recordTargetForTransfer(recorder, target);
    std::vector<TextureCopyRegion> regions;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        TextureCopyRegion region;
        region.srcOffset = { origin[layer].x, origin[layer].y, 0 };
        region.dstSubresource.baseArrayLayer = layer;
        region.extent = { extent.width, extent.height, 1 };
        regions.push_back(region);
    }
    recorder.copyTextureToTexture({ .srcTexture = picture, .dstTexture = target, .regions = regions });
    // The copy only read the picture, so there are no writes to make visible; what counts is the
    // return to the layout that the next upload or draw expects.
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::Transfer,
                                    .dstStages = PipelineStage::FragmentShader,
                                    .oldLayout = TextureLayout::TransferSrcOptimal,
                                    .newLayout = TextureLayout::ShaderReadOnlyOptimal,
                                    .texture = picture });
    recordTargetForDrawing(recorder, target);
}

} // namespace tav::brisel::Private

#undef OKREL_WIDE_VECTORS
