/*
 * Renders with shader modules from the embedded resources and hands the pixels back for
 * comparison. draw() gives the same SPIR-V words to the reflecting program and to the device,
 * builds layouts and bind groups from the reflection, fills them with the caller's resources, then
 * records one pass and reads the target. uploadTexture() and hostBuffer() prepare the inputs, and
 * expectImagesNear() judges the output. Each submission is waited for before its function returns,
 * because the objects it uses are locals that are released there.
 */
#include "builtin_shader_drawing_fixture.h"

#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/command_recorder.h>

#include <cstdlib>
#include <sstream>

namespace OkrelTest {

using namespace VelGpu;
// Brisel has these names too, and other sources of the folder use its namespace.
using VelGpu::Buffer;
using VelGpu::Texture;

namespace {

// The file name alone decides the stage. A path with none of the three suffixes counts as compute.
uint32_t stageOf(const std::string &path)
{
    if (path.ends_with(".vert.spv"))
        return VK_SHADER_STAGE_VERTEX_BIT;
    if (path.ends_with(".geom.spv"))
        return VK_SHADER_STAGE_GEOMETRY_BIT;
    if (path.ends_with(".frag.spv"))
        return VK_SHADER_STAGE_FRAGMENT_BIT;
    return VK_SHADER_STAGE_COMPUTE_BIT;
}

} // namespace

AdapterFeatures BuiltinShaderDrawingTest::deviceFeatures(const AdapterFeatures &available) const
{
    AdapterFeatures features = GpuRecordingTest::deviceFeatures(available);
    // Asked for only where the adapter has it, since Vulkan refuses to create a device with an
    // unsupported feature.
    features.geometryShader = available.geometryShader;
    return features;
}

ShaderModule BuiltinShaderDrawingTest::shaderModule(const std::string &path)
{
    return m_device.createShaderModule(Brisel::spirvWords(Brisel::shaderResources().open(path)));
}

// The size is in bytes, and data must point to at least that many. CpuToGpu memory lets the CPU
// fill the buffer directly, without a staging copy.
Buffer BuiltinShaderDrawingTest::hostBuffer(BufferUsageFlags usage, const void *data, uint64_t size)
{
    BufferOptions options;
    options.label = "host data";
    options.size = size;
    options.usage = usage;
    options.memoryUsage = MemoryUsage::CpuToGpu;
    return createBuffer(options, data);
}

Sampler BuiltinShaderDrawingTest::nearestSampler()
{
    SamplerOptions options;
    options.label = "nearest";
    // Clamping keeps coordinates at the border from wrapping to the opposite edge. The filters are
    // left at the defaults of SamplerOptions.
    options.u = options.v = options.w = AddressMode::ClampToEdge;
    return m_device.createSampler(options);
}

// The texels must number width * height * layers, for example 8 * 8 * 2 = 128. With fewer, the
// copy would read past the end of the staging buffer.
Texture BuiltinShaderDrawingTest::uploadTexture(uint32_t width, uint32_t height, uint32_t layers,
                                                const std::vector<Rgba8> &texels)
{
    TextureOptions options;
    options.label = "sampled";
    options.extent = { width, height, 1 };
    options.arrayLayers = layers;
    options.usage = TextureUsageFlagBits::SampledBit | TextureUsageFlagBits::TransferDstBit;
    options.memoryUsage = MemoryUsage::GpuOnly;
    Texture texture = createTexture(options);
    Buffer staging = hostBuffer(BufferUsageFlagBits::TransferSrcBit, texels.data(), texels.size() * sizeof(Rgba8));

    CommandRecorder recorder = m_device.createCommandRecorder({});
    TextureMemoryBarrierOptions toTransfer;
    // There is no earlier work to wait for, and the Undefined layout discards the old contents,
    // which is fine because the copy overwrites the whole texture.
    toTransfer.srcStages = PipelineStage::TopOfPipe;
    toTransfer.dstStages = PipelineStage::Transfer;
    toTransfer.dstMask = Access::TransferWrite;
    toTransfer.oldLayout = TextureLayout::Undefined;
    toTransfer.newLayout = TextureLayout::TransferDstOptimal;
    toTransfer.texture = texture;
    // Both barriers must cover all layers; a layer left out would still be in the Undefined layout
    // when the copy writes to it.
    toTransfer.range.layerCount = layers;
    recorder.textureMemoryBarrier(toTransfer);
    // One region copies all layers, so the staging data has to hold them one after another.
    BufferTextureCopyRegion region;
    region.textureSubResource.layerCount = layers;
    region.textureExtent = { width, height, 1 };
    recorder.copyBufferToTexture({ .srcBuffer = staging, .dstTexture = texture, .regions = { region } });
    // Starts from the first barrier to keep its texture and layer range. The source side now names
    // the transfer write, so that shader reads wait for the copy and see its result.
    TextureMemoryBarrierOptions toSampled = toTransfer;
    toSampled.srcStages = PipelineStage::Transfer;
    toSampled.srcMask = Access::TransferWrite;
    toSampled.dstStages = PipelineStage::AllGraphics;
    toSampled.dstMask = Access::ShaderRead;
    toSampled.oldLayout = TextureLayout::TransferDstOptimal;
    toSampled.newLayout = TextureLayout::ShaderReadOnlyOptimal;
    recorder.textureMemoryBarrier(toSampled);
    // The staging buffer is destroyed on return, so the copy must have finished by then.
    submitAndWait(recorder.finish());
    return texture;
}

// The pipeline and target live only for this call. The caller's vertex buffer and bound resources
// must stay alive until it returns.
std::vector<Rgba8> BuiltinShaderDrawingTest::draw(const Draw &draw, uint32_t width, uint32_t height)
{
    Brisel::SpirVSourceShaderProgram program;
    std::vector<ShaderModule> modules;
    GraphicsPipelineOptions options;
    options.label = "built-in shader draw";
    for (const std::string &path : draw.modules) {
        const std::vector<uint32_t> words = Brisel::spirvWords(Brisel::shaderResources().open(path));
        const uint32_t stage = stageOf(path);
        if (stage == VK_SHADER_STAGE_VERTEX_BIT)
            program.vertexShaderSource = words;
        else if (stage == VK_SHADER_STAGE_GEOMETRY_BIT)
            program.geometryShaderSource = words;
        else
            program.fragmentShaderSource = words;
        // The stage entries hold only handles, so this vector has to own the modules until the
        // pipeline has been created.
        modules.push_back(m_device.createShaderModule(words));
        options.shaderStages.push_back({ modules.back().handle(), stage, "main", {} });
    }

    // Sets are numbered densely from 0 by the programs drawn here.
    std::vector<BindGroupLayout> setLayouts;
    std::vector<BindGroup> bindGroups;
    std::vector<std::vector<uint32_t>> dynamicOffsets;
    for (const Brisel::ResourceSet &set : program.resourceSets()) {
        // The position in these vectors serves as the set number later on. With sets 0 and 2, set
        // 2 would land at index 1 and be bound to the wrong slot.
        EXPECT_EQ(set.set, setLayouts.size()) << "sets must be dense";
        BindGroupLayoutOptions layoutOptions;
        layoutOptions.label = "reflected set";
        std::vector<uint32_t> offsets;
        for (const Brisel::ResourceBinding &binding : set.bindings) {
            layoutOptions.bindings.push_back({ binding.binding, binding.count,
                                               static_cast<ResourceBindingType>(binding.type), binding.stages, 0, {} });
            // Vulkan expects an offset for each dynamic descriptor when the set is bound; 0
            // selects the start of the bound range.
            if (binding.type == static_cast<uint32_t>(ResourceBindingType::DynamicUniformBuffer))
                offsets.push_back(0);
        }
        setLayouts.push_back(m_device.createBindGroupLayout(layoutOptions));
        BindGroupOptions groupOptions;
        groupOptions.label = "reflected set";
        groupOptions.layout = setLayouts.back();
        for (const SetResource &resource : draw.resources)
            if (resource.set == set.set)
                groupOptions.resources.push_back(resource.entry);
        // Compares counts only: it notices a resource that is missing or left over, but not one
        // given under the wrong binding number.
        EXPECT_EQ(groupOptions.resources.size(), set.bindings.size()) << "set " << set.set;
        bindGroups.push_back(m_device.createBindGroup(groupOptions));
        dynamicOffsets.push_back(offsets);
    }
    PipelineLayoutOptions layoutOptions;
    layoutOptions.label = "reflected layout";
    for (const BindGroupLayout &layout : setLayouts)
        layoutOptions.bindGroupLayouts.push_back(layout);
    layoutOptions.pushConstantRanges = program.pushConstantRanges();
    PipelineLayout pipelineLayout = m_device.createPipelineLayout(layoutOptions);

    options.layout = pipelineLayout;
    options.vertex = draw.vertex;
    options.primitive.topology = draw.topology;
    RenderTargetOptions target{ Format::R8G8B8A8_UNORM };
    // Colour becomes source * alpha + target * (1 - alpha): red 200 at alpha 0.5 over black gives
    // 100. Alpha uses the factor One for the source, so 0.5 over a clear target stays 0.5 instead
    // of dropping to 0.25.
    if (draw.alphaBlending) {
        target.blending.blendingEnabled = true;
        target.blending.color = { VK_BLEND_OP_ADD, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA };
        target.blending.alpha = { VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA };
    }
    options.renderTargets = { target };
    GraphicsPipeline pipeline = m_device.createGraphicsPipeline(options);
    EXPECT_TRUE(pipeline.isValid());

    Texture colorTarget = createColorTarget(width, height, 1);
    TextureView view = colorTarget.createView({});
    ColorAttachment attachment;
    attachment.view = view;
    // The clear value is given as floats from 0 to 1, so the byte channels are divided by 255.
    attachment.clearValue = { { ClearColor[0] / 255.0f, ClearColor[1] / 255.0f, ClearColor[2] / 255.0f,
                                ClearColor[3] / 255.0f } };
    // The pass itself leaves the target in a layout it can be copied from, which the read-back
    // relies on.
    attachment.finalLayout = TextureLayout::TransferSrcOptimal;

    CommandRecorder recorder = m_device.createCommandRecorder({});
    RenderPassCommandRecorder pass = recorder.beginRenderPass({ .colorAttachments = { attachment } });
    pass.setPipeline(pipeline);
    for (size_t set = 0; set < bindGroups.size(); ++set)
        pass.setBindGroup(static_cast<uint32_t>(set), bindGroups[set], {}, dynamicOffsets[set]);
    for (const PushConstantRange &range : program.pushConstantRanges()) {
        // The expectation reports missing bytes but does not stop the test, so the condition after
        // it keeps the push from reading past the end. A range at offset 0 with size 64 needs 64
        // bytes.
        EXPECT_GE(draw.pushConstants.size(), range.offset + range.size);
        if (draw.pushConstants.size() >= range.offset + range.size)
            pass.pushConstant(range, draw.pushConstants.data() + range.offset);
    }
    // Draws whose vertex shader makes its own positions leave this handle unset.
    if (draw.vertexBuffer.isValid())
        pass.setVertexBuffer(0, draw.vertexBuffer);
    pass.draw({ .vertexCount = draw.vertexCount });
    pass.end();
    submitAndWait(recorder.finish());
    return readLayer(colorTarget, 0, width, height);
}

void expectImagesNear(const std::vector<Rgba8> &actual, const std::vector<Rgba8> &expected, uint32_t width,
                      int tolerance)
{
    // The loop indexes both images with one counter, so their sizes must agree. On a mismatch only
    // this function returns, and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    size_t differing = 0;
    std::ostringstream firstDifferences;
    for (size_t i = 0; i < actual.size(); ++i) {
        bool differs = false;
        // Alpha is compared like the colours. A difference equal to the tolerance passes: with 1,
        // 101 against 102 is accepted and 100 against 102 is not.
        for (int channel = 0; channel < 4; ++channel)
            differs |= std::abs(int(actual[i][channel]) - int(expected[i][channel])) > tolerance;
        if (!differs)
            continue;
        // The counter runs on past eight, so the message gives the full number of differing pixels
        // but lists only the first eight.
        if (++differing <= 8) {
            // Appended piece by piece: chained + on a literal trips a false -Wrestrict of GCC 12 at -O3.
            const auto show = [](const Rgba8 &c) {
                std::string text = "(";
                for (int channel = 0; channel < 4; ++channel) {
                    text += std::to_string(c[channel]);
                    text += channel < 3 ? ", " : ")";
                }
                return text;
            };
            // Images are stored row by row, so with width 8 index 19 is pixel (3, 2).
            firstDifferences << "\n  pixel (" << i % width << ", " << i / width << "): " << show(actual[i])
                             << ", expected " << show(expected[i]);
        }
    }
    EXPECT_EQ(differing, 0u) << "pixels differing by more than " << tolerance << ":" << firstDifferences.str();
}

} // namespace OkrelTest
