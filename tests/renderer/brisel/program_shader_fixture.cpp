/*
 * Renders one mesh with a named shader pair into a two-layer image, one layer per eye, and reads
 * both layers back so tests can check pixels. SetUp builds the shared model matrix pool and ties
 * it to the entity's bind group. A test then creates textures and lights, describes its element in
 * an ElementDraw with states from phaseStates, and calls draw. draw registers program, material
 * and uniform buffers with the renderer's storages, makes the pipeline and bind groups, and
 * submits one frame. The storages are given raw pointers to objects the fixture owns, so TearDown
 * unregisters them before the base fixture is torn down.
 */
#include "program_shader_fixture.h"

#include "run_folder.h"

#include <Brisel/core/math_utils.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/algorithm/building_blocks/material_bind_group_handler.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/render/texture_storage.h>
#include <Brisel/gui/render/light_storage.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/adapter.h>
#include <VelGpu/bind_group.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>

namespace TavTest {

namespace {

using namespace Brisel::Render::BuildingBlocks::BindGroups;

// These go into each blend entry in the order operation, source factor, destination factor.
constexpr uint32_t blendAdd = 0;
constexpr uint32_t factorSourceAlpha = 6;
constexpr uint32_t factorOneMinusSourceAlpha = 7;
constexpr uint32_t factorDestinationAlpha = 8;

// The look-at target carries the same sideways offset as the eye, so both eyes look along -center
// and never converge. For center (0, 0, 3), eye 0 stands at (-0.1, 0, 3) and looks at (-0.1, 0,
// 0). center must be neither zero nor parallel to the y axis, or lookAt has no usable direction.
glm::mat4 eyeView(uint32_t eye, const glm::vec3 &center)
{
    const glm::vec3 offset((eye == 0 ? -0.1f : 0.1f), 0.0f, 0.0f);
    // Parallel eyes, each looking straight ahead.
    return glm::lookAt(center + offset, offset, glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 eyeProjection()
{
    // The aspect ratio of 1 fits the square Size x Size target and must change with it.
    return Brisel::MathUtils::perspectiveMatrix(60.0f, 1.0f, 0.1f, 100.0f, true);
}

// Appends the 64 bytes in glm's column-major order, with nothing added between matrices.
void appendMatrix(std::vector<uint8_t> &bytes, const glm::mat4 &matrix)
{
    const auto *first = reinterpret_cast<const uint8_t *>(glm::value_ptr(matrix));
    bytes.insert(bytes.end(), first, first + sizeof(glm::mat4));
}

// draw uses this to decide whether set 1 needs a camera bind group. The match is on the end of the
// block's type name, so a renamed block would be drawn without one.
bool declaresCamera(const Brisel::ShaderProgram &program)
{
    for (const Brisel::ResourceSet &set : program.resourceSets()) {
        for (const Brisel::ResourceBinding &binding : set.bindings) {
            if (set.set == 1 && binding.block.typeName.ends_with("Camera"))
                return true;
        }
    }
    return false;
}

} // namespace

// Copies the floats as they lie in memory, four bytes each, with no padding. A uniform block needs
// its filler floats in the input: a vec3 that is followed by a vec4 takes four floats, not three.
std::vector<uint8_t> floatBytes(const std::vector<float> &values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

Brisel::RenderStateSetOptions phaseStates(Phase phase, VelGpu::PrimitiveTopology topology)
{
    Brisel::RenderStateSetOptions options;
    options.primitiveRasterizer.topology = topology;
    options.depthStencil.format = ProgramShaderTest::DepthFormat;
    // The blend lambda changes this local target, so it is put into renderTargets only after the
    // switch has run.
    VelGpu::RenderTargetOptions target{ ProgramShaderTest::ColorFormat, 0xF, {} };
    // The result is source times its alpha plus destination times the given factor, for colour and
    // alpha alike. With one-minus-source-alpha, a source of alpha 0.25 over an opaque destination
    // gives 0.25 S + 0.75 D, and an alpha of 0.0625 + 0.75 = 0.8125.
    const auto blend = [&](uint32_t destinationFactor) {
        target.blending = { .blendingEnabled = true,
                            .color = { blendAdd, factorSourceAlpha, destinationFactor },
                            .alpha = { blendAdd, factorSourceAlpha, destinationFactor } };
    };
    // With the test off, the comparison is set to Always as well, so such a phase draws whatever
    // the depth buffer holds.
    const auto depth = [&](bool test, bool writes) {
        options.depthStencil.depthTestEnabled = test;
        options.depthStencil.depthWritesEnabled = writes;
        options.depthStencil.depthCompareOperation = test ? VelGpu::CompareOperation::Less
                                                          : VelGpu::CompareOperation::Always;
    };
    switch (phase) {
    case Phase::Skybox:
    case Phase::FocusArea:
    case Phase::StereoImage:
        depth(false, false);
        break;
    case Phase::Opaque:
        depth(true, true);
        break;
    // Tested against depth but not written to it, so a translucent surface does not hide what is
    // drawn after it.
    case Phase::Alpha:
    case Phase::FocusPlaneAndCursor:
        depth(true, false);
        blend(factorOneMinusSourceAlpha);
        break;
    case Phase::CursorBillboard:
        depth(false, false);
        blend(factorOneMinusSourceAlpha);
        break;
    // The destination is weighted by its own alpha. Over the opaque clear colour that weight is 1,
    // so overlapping shapes add their colours instead of covering each other.
    case Phase::Frustums:
        depth(false, false);
        blend(factorDestinationAlpha);
        break;
    }
    options.colorBlend.renderTargets = { target };
    return options;
}

void ProgramShaderTest::SetUp()
{
    // The shader and asset paths used later are relative, so the working directory has to be set
    // before any of them is opened. It applies to the whole process.
    enterRunFolder();
    BindGroupTest::SetUp();
    // A fatal failure inside the base SetUp returns only from that function, so it has to be
    // checked here before m_renderer is used.
    if (HasFatalFailure())
        return;
    const uint64_t alignment = m_renderer->device()->adapter()->properties().limits.minUniformBufferOffsetAlignment;
    // Matrices in one uniform buffer must start at multiples of the device's offset alignment, so
    // the stride is worked out from the adapter's limit.
    m_pool.stride = Brisel::ModelMatrixUBO::strideFor(alignment);
    m_pool.buffer = m_renderer->device()->createBuffer(
            { .label = "model matrices",
              .size = Brisel::ModelMatrixUBO::Size,
              .usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit,
              .memoryUsage = VelGpu::MemoryUsage::GpuOnly });
    m_entity.createComponent<Brisel::Transform>();
    // The index is ignored and the same pool is returned by reference each time: the entity block
    // and draw's upload must work on one m_pool.
    m_entityBlock.modelMatrixUbo = [this](uint32_t) -> Brisel::ModelMatrixUBO & { return m_pool; };
    m_entityBlock.entity = &m_entity;
    m_lightBlock.update(m_renderer);
}

void ProgramShaderTest::TearDown()
{
    // GoogleTest runs TearDown even when SetUp failed, so there may be no renderer to unregister
    // from.
    if (m_renderer) {
        VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
        for (BindGroup *block : std::initializer_list<BindGroup *>{ &m_entityBlock, &m_lightBlock }) {
            block->releaseBindGroups(deleter);
            block->release(deleter);
        }
        for (Brisel::Light *light : m_lightEntity.components<Brisel::Light>())
            m_renderer->lightStorage().remove(light);
        // Materials go before the textures and buffers they point to. Each is unregistered by
        // address first, and only then does clear destroy it.
        for (const std::unique_ptr<Brisel::Material> &material : m_materials)
            m_renderer->materialStorage().remove(material.get());
        m_materials.clear();
        for (const std::unique_ptr<Brisel::Texture> &texture : m_textures)
            m_renderer->textureStorage().remove(texture.get());
        for (const std::unique_ptr<Brisel::Buffer> &buffer : m_buffers)
            m_renderer->bufferStorage().remove(buffer.get());
        // The pool's GPU buffer is dropped while the renderer still exists, before the base
        // teardown.
        m_pool.buffer = {};
    }
    BindGroupTest::TearDown();
}

// Uses the default centre of cameraBlock, so a point projected with it lands where draw puts it
// only when the test passes no other camera.
glm::mat4 ProgramShaderTest::eyeViewProjection(uint32_t eye)
{
    return eyeProjection() * eyeView(eye, glm::vec3(0.0f, 0.0f, 3.0f));
}

// Writes seven matrices for eye 0, then the same seven for eye 1: 7 x 64 = 448 bytes per eye, 896
// in all. The order is the layout the shader's camera block is read with, so neither can change
// alone.
std::vector<uint8_t> ProgramShaderTest::cameraBlock(const glm::vec3 &eyeCenter)
{
    std::vector<uint8_t> bytes;
    const glm::mat4 projection = eyeProjection();
    // Maps device coordinates to pixels; glm takes columns, so the last vector is the translation.
    // With Size 64, x = -1 gives -32 + 32 = 0 and x = 1 gives 64; depth passes through unchanged.
    const glm::mat4 viewport(glm::vec4(Size * 0.5f, 0, 0, 0), glm::vec4(0, Size * 0.5f, 0, 0),
                             glm::vec4(0, 0, 1, 0), glm::vec4(Size * 0.5f, Size * 0.5f, 0, 1));
    for (uint32_t eye = 0; eye < 2; ++eye) {
        const glm::mat4 view = eyeView(eye, eyeCenter);
        appendMatrix(bytes, view);
        appendMatrix(bytes, glm::inverse(view));
        appendMatrix(bytes, projection);
        appendMatrix(bytes, glm::inverse(projection));
        appendMatrix(bytes, projection * view);
        appendMatrix(bytes, glm::inverse(projection * view));
        appendMatrix(bytes, viewport);
    }
    return bytes;
}

Brisel::ShaderProgram *ProgramShaderTest::pair(const std::string &name)
{
    auto program = std::make_unique<Brisel::SpirVShaderProgram>();
    program->objectName = name;
    program->vertexShader.set("brisel/shaders/" + name + ".vert.spv");
    program->fragmentShader.set("brisel/shaders/" + name + ".frag.spv");
    // A failed EXPECT does not return, so the program is still registered and handed back, and the
    // test reports the pair's name.
    EXPECT_FALSE(program->vertexShaderCode().empty()) << name;
    m_renderer->shaderProgramStorage().add(program.get());
    // Moving the unique_ptr leaves the program at the same address, so the pointer given to the
    // storage stays valid.
    return m_programs.emplace_back(std::move(program)).get();
}

Brisel::Texture *ProgramShaderTest::texture(const std::array<Rgba8, 4> &texels)
{
    auto texture = std::make_unique<Brisel::Texture2D>();
    texture->objectName = "test texture";
    for (const Rgba8 &texel : texels)
        texture->pixelBytes.insert(texture->pixelBytes.end(), texel.begin(), texel.end());
    texture->width.set(2);
    texture->height.set(2);
    texture->format.set(VelGpu::Format::R8G8B8A8_UNORM);
    texture->minFilter.set(Brisel::Texture::Nearest);
    texture->magFilter.set(Brisel::Texture::Nearest);
    // The pointer leads into the texture's own pixelBytes, which must be complete by now (4 texels
    // x 4 bytes = 16) and must not grow afterwards, since that could move the bytes.
    texture->data.set(texture->pixelBytes.data());
    m_renderer->textureStorage().add(texture.get());
    return m_textures.emplace_back(std::move(texture)).get();
}

Brisel::Texture *ProgramShaderTest::asset(const std::string &name)
{
    auto texture = std::make_unique<Brisel::Texture2D>();
    texture->objectName = name;
    texture->setSourcePath("assets/" + name);
    // The status is read straight after the path is set, so an image that has not finished loading
    // by then fails the test.
    EXPECT_EQ(texture->status.get(), Brisel::Texture::Loaded) << name;
    m_renderer->textureStorage().add(texture.get());
    return m_textures.emplace_back(std::move(texture)).get();
}

Brisel::Light *ProgramShaderTest::directionalLight(const glm::vec3 &direction, float intensity)
{
    auto *light = m_lightEntity.createComponent<Brisel::Light>();
    light->type.set(Brisel::Light::Type{ 1 });
    // normalize divides by the length, so direction must not be zero.
    light->direction.set(glm::normalize(direction));
    light->intensity.set(intensity);
    m_renderer->lightStorage().add(light);
    return light;
}

// Each call makes a new program, material and set of block buffers, which live on after it
// returns. When the pipeline or the material's record is missing, the returned layers are empty
// and StereoImage::at must not be called on them.
StereoImage ProgramShaderTest::draw(const ElementDraw &element, const std::vector<uint8_t> &camera)
{
    StereoImage image{ Size, Size, {} };
    Brisel::ShaderProgram *program = pair(element.pair);
    // The local variable hides the member function of the same name, hence the explicit this.
    Brisel::Material *material = this->material(program);
    for (const auto &[key, bytes] : element.blocks) {
        auto buffer = std::make_unique<Brisel::Buffer>();
        buffer->objectName = element.pair + " block";
        buffer->size.set(bytes.size());
        buffer->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit);
        buffer->memoryUsage.set(VelGpu::MemoryUsage::GpuOnly);
        buffer->data.set(bytes);
        m_renderer->bufferStorage().add(buffer.get());
        material->setUniformBuffer(key.first, key.second, buffer.get(), 0);
        m_buffers.push_back(std::move(buffer));
    }
    for (const auto &[key, texture] : element.textures)
        material->setTexture(key.first, key.second, texture);
    // The callback captures its own copy, so it does not depend on the caller's element staying
    // alive. A binding that is not in the map yields an empty vector.
    const auto blocks = element.blocks;
    material->setUboDataCallback([blocks](uint32_t set, uint32_t binding) {
        const auto found = blocks.find({ set, binding });
        return found == blocks.end() ? std::vector<uint8_t>() : found->second;
    });
    m_renderer->materialStorage().update(material);
    m_entity.component<Brisel::Transform>()->worldMatrix.set(element.model);

    const Brisel::RenderStateSet states(element.states);
    const Brisel::Render::GraphicsPipeline *pipeline =
            m_algorithm->findOrCreateGraphicsPipeline(&element.format, program, &states, 2);
    EXPECT_TRUE(pipeline && pipeline->isValid()) << element.pair;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // by EXPECT and the early return is written out.
    if (!pipeline || !pipeline->isValid())
        return image;
    // Indexed by set number: 0 is the entity, 1 the camera, 2 the lights. A pair with only sets 0
    // and 1 has two layouts, and the light block is then neither created nor bound.
    const std::vector<OkrelTest::LayoutHandle> &layouts = pipeline->bindGroupLayouts;

    VelGpu::Device &device = *m_renderer->device();
    VelGpu::Queue &queue = *m_renderer->queue();
    m_entityBlock.createBindGroups(layouts[0], m_renderer, material);
    if (layouts.size() > 2)
        m_lightBlock.createBindGroups(layouts[2], m_renderer, material);
    Brisel::DefaultMaterialStorage::MaterialResources *record = m_renderer->materialStorage().resources(material);
    EXPECT_NE(record, nullptr);
    if (!record)
        return image;
    // Handlers are added only while the record lacks groups for these layouts, one for each
    // material set of the program, and must be in place before createBindGroups runs.
    if (record->needsBindGroups(layouts)) {
        for (const SelectedSet &set : materialResourceSets(program->resourceSets()))
            record->add(std::make_unique<MaterialBindGroupHandler>(set, material));
        record->createBindGroups(m_renderer, layouts, material);
    }

    // The camera block over both eyes, as the stereo camera's block fills it.
    VelGpu::Buffer cameraBuffer;
    // Stays invalid when the program declares no camera, which the bind step tests. It is declared
    // out here, like its buffer, so that both outlive the submission.
    VelGpu::BindGroup cameraGroup;
    if (declaresCamera(*program)) {
        cameraBuffer = Brisel::Render::createUniformBuffer(device, queue, camera);
        cameraGroup = device.createBindGroup(
                { .label = "stereo camera",
                  .layout = layouts[1],
                  .resources = { { .binding = 0,
                                   .resource = VelGpu::UniformBufferBinding{ cameraBuffer.handle(), 0,
                                                                             uint32_t(camera.size()) } } } });
    }

    VelGpu::BufferOptions vertexOptions;
    vertexOptions.label = "element vertices";
    vertexOptions.size = element.vertices.size();
    vertexOptions.usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::VertexBufferBit;
    vertexOptions.memoryUsage = VelGpu::MemoryUsage::GpuOnly;
    const VelGpu::Buffer vertices = Brisel::Render::createBufferWithData(device, queue, element.vertices, vertexOptions);
    // Left invalid for an element without indices; that is what selects the non-indexed draw
    // later.
    VelGpu::Buffer indices;
    if (!element.indices.empty()) {
        VelGpu::BufferOptions indexOptions = vertexOptions;
        indexOptions.label = "element indices";
        indexOptions.size = element.indices.size() * sizeof(uint32_t);
        indexOptions.usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::IndexBufferBit;
        std::vector<uint8_t> bytes(indexOptions.size);
        std::memcpy(bytes.data(), element.indices.data(), bytes.size());
        indices = Brisel::Render::createBufferWithData(device, queue, bytes, indexOptions);
    }

    VelGpu::TextureOptions colorOptions;
    colorOptions.label = "stereo target";
    colorOptions.format = ColorFormat;
    colorOptions.extent = { Size, Size, 1 };
    colorOptions.arrayLayers = 2;
    colorOptions.usage = VelGpu::TextureUsageFlagBits::ColorAttachmentBit | VelGpu::TextureUsageFlagBits::TransferSrcBit;
    const VelGpu::Texture target = device.createTexture(colorOptions);
    // An array view is needed for the pass to reach both layers: multiview sends view 0 to layer 0
    // and view 1 to layer 1.
    const VelGpu::TextureView targetView = target.createView({ .viewType = VelGpu::ViewType::ViewType2DArray });
    // Copying the colour options keeps extent and layer count equal, as attachments of one pass
    // require.
    VelGpu::TextureOptions depthOptions = colorOptions;
    depthOptions.label = "stereo depth";
    depthOptions.format = DepthFormat;
    depthOptions.usage = VelGpu::TextureUsageFlagBits::DepthStencilAttachmentBit;
    const VelGpu::Texture depth = device.createTexture(depthOptions);
    const VelGpu::TextureView depthView = depth.createView({ .viewType = VelGpu::ViewType::ViewType2DArray });

    // A single frame is submitted, so updating, uploading and binding must all use this same
    // index.
    const uint32_t frame = 0;
    for (BindGroup *handler : record->bindGroups)
        handler->updateFrame(frame);
    m_renderer->lightStorage().updateLightPositions();

    VelGpu::RenderPassCommandRecorderOptions passOptions;
    VelGpu::ColorAttachment attachment;
    attachment.view = targetView;
    // Byte values are scaled to 0..1, and the UNORM target stores them back as the same bytes, so
    // untouched pixels compare equal to ClearColor.
    attachment.clearValue = { { ClearColor[0] / 255.0f, ClearColor[1] / 255.0f, ClearColor[2] / 255.0f,
                                ClearColor[3] / 255.0f } };
    // Leaves the image in the layout a copy reads from, ready for the readback after submission.
    attachment.finalLayout = VelGpu::TextureLayout::TransferSrcOptimal;
    passOptions.colorAttachments = { attachment };
    passOptions.depthStencilAttachment.view = depthView;
    passOptions.viewCount = 2;
    passOptions.framebufferArrayLayers = 2;
    // All uploads are recorded before the pass begins, because transfer commands are not allowed
    // inside a render pass.
    const bool submitted = Brisel::Render::Private::submitOnce(device, queue, [&](VelGpu::CommandRecorder &recorder) {
        m_entityBlock.recordUploads(&recorder, m_renderer, frame);
        Brisel::Render::recordBufferUpload(recorder, *m_renderer->threadUploadResources(), m_pool.buffer.handle(),
                                           m_pool.data);
        m_lightBlock.recordUploads(&recorder, m_renderer, frame);
        for (BindGroup *handler : record->bindGroups)
            handler->recordUploads(&recorder, m_renderer, frame);
        // Without this barrier the shaders could read uniform data before the copies above have
        // finished.
        recorder.memoryBarrier({ .srcStages = VelGpu::PipelineStage::Transfer,
                                 .dstStages = VelGpu::PipelineStage::AllGraphics,
                                 .memoryBarriers = { { .srcMask = VelGpu::Access::TransferWrite,
                                                       .dstMask = VelGpu::Access::MemoryRead } } });
        VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(passOptions);
        pass.setViewport({ 0, 0, float(Size), float(Size), 0, 1 });
        pass.setScissor({ 0, 0, Size, Size });
        // If binding fails, nothing is drawn but the pass still ends properly, so both layers read
        // back as the clear colour.
        if (pipeline->bind(pass)) {
            m_entityBlock.bind(layouts[0], &pass, frame);
            if (cameraGroup.isValid())
                pass.setBindGroup(1, cameraGroup.handle(), pipeline->layout);
            if (layouts.size() > 2)
                m_lightBlock.bind(layouts[2], &pass, frame);
            // A handler whose set lies beyond the pipeline's layouts gets an empty handle instead
            // of an out-of-range read.
            for (BindGroup *handler : record->bindGroups)
                handler->bind(handler->set() < layouts.size() ? layouts[handler->set()] : OkrelTest::LayoutHandle{},
                              &pass, frame);
            pass.setVertexBuffer(0, vertices.handle());
            if (indices.isValid()) {
                pass.setIndexBuffer(indices.handle());
                pass.drawIndexed({ .indexCount = uint32_t(element.indices.size()), .instanceCount = 1 });
            } else {
                // Vertices come from one interleaved buffer, so the count is bytes over stride: 36
                // bytes at a stride of 12 make 3 vertices. The format must name at least one
                // buffer with a non-zero stride.
                const uint32_t stride = element.format.buffers.front().stride;
                pass.draw({ .vertexCount = uint32_t(element.vertices.size() / stride), .instanceCount = 1 });
            }
        }
        pass.end();
    });
    EXPECT_TRUE(submitted);
    // Layer 0 is the eye at -0.1 on x and layer 1 the eye at +0.1, in the order cameraBlock writes
    // them.
    for (uint32_t layer = 0; layer < 2; ++layer)
        image.layers[layer] = readRendererLayer(target, layer, Size, Size);
    return image;
}

} // namespace TavTest
