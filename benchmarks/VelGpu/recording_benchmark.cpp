// Recording and submitting a frame of 1,000 draws through the GPU layer, against the same Vulkan
// calls made directly. Both record into a fresh command buffer, draw into the same cached render
// pass and framebuffer, submit with a fence and wait for it.
#include <benchmark/benchmark.h>
#include <shader_words.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/fence.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/instance.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/shader_module.h>
#include <VelGpu/texture.h>
#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_pipeline.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_render_pass.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sync.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace VelGpu;

constexpr int DrawCount = 1000;
// Edge of the square target. The reference reuses it for its render area and viewport, so both
// sides cover the same 64 by 64 pixels.
constexpr uint32_t Size = 64;

std::vector<uint32_t> loadShader(const std::string &name)
{
    return OkrelBenchmark::loadShaderWords(OKREL_GPU_BENCHMARK_SHADER_DIR, name);
}

// One lavapipe device with a target, a pipeline and a fence, shared by both benchmarks.
struct Context {
    // Builds everything in dependency order, then runs one small frame. Without an instance or a
    // CPU adapter it ends the process, so the benchmarks never see a half-made context.
    Context()
    {
        // Has to precede vkCreateInstance, when the loader looks for drivers. The last argument,
        // 0, leaves a value from the environment in place.
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.json", 0);
        setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.json", 0);
        VkApplicationInfo application{ VK_STRUCTURE_TYPE_APPLICATION_INFO };
        application.apiVersion = VK_API_VERSION_1_2;
        VkInstanceCreateInfo instanceInfo{ VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO };
        instanceInfo.pApplicationInfo = &application;
        if (vkCreateInstance(&instanceInfo, nullptr, &vkInstance) != VK_SUCCESS) {
            std::fprintf(stderr, "no Vulkan instance\n");
            std::exit(1);
        }
        api = std::make_unique<VulkanGraphicsApi>();
        instance = api->createInstanceFromExistingVkInstance(vkInstance);
        // Lavapipe renders in software and reports itself as a CPU device, which is what this
        // selects by.
        adapter = instance.selectAdapter(AdapterDeviceType::Cpu);
        if (!adapter) {
            std::fprintf(stderr, "no lavapipe adapter\n");
            std::exit(1);
        }
        DeviceOptions options;
        options.requestedFeatures.multiView = true;
        device = adapter->createDevice(options);
        queue = device.queues().front();

        TextureOptions textureOptions;
        textureOptions.extent = { Size, Size, 1 };
        textureOptions.usage = TextureUsageFlagBits::ColorAttachmentBit;
        texture = device.createTexture(textureOptions);
        view = texture.createView({});
        vertex = device.createShaderModule(loadShader("triangle.vert"));
        fragment = device.createShaderModule(loadShader("view_color.frag"));
        // The range starts at 0 and spans 32 bytes, exactly the 8 floats of Colors at 4 bytes
        // each. Enlarging Colors means enlarging this too.
        layout = device.createPipelineLayout({ .pushConstantRanges = { { 0, 32, VK_SHADER_STAGE_FRAGMENT_BIT } } });
        GraphicsPipelineOptions pipelineOptions;
        pipelineOptions.shaderStages = { { vertex.handle(), VK_SHADER_STAGE_VERTEX_BIT, "main", {} },
                                         { fragment.handle(), VK_SHADER_STAGE_FRAGMENT_BIT, "main", {} } };
        pipelineOptions.layout = layout;
        pipelineOptions.renderTargets = { { Format::R8G8B8A8_UNORM } };
        pipeline = device.createGraphicsPipeline(pipelineOptions);
        fence = device.createFence({});

        ColorAttachment attachment;
        attachment.view = view;
        // Kept for the context's lifetime and passed to every beginRenderPass, so the timed frames
        // ask for the same attachments as the warm-up frame and find the cached render pass and
        // framebuffer.
        passOptions.colorAttachments = { attachment };

        // The driver compiles the pipeline on first use; neither benchmark should pay for that.
        CommandRecorder recorder = device.createCommandRecorder({});
        {
            // The pass recorder lives in an inner scope, so it is ended and destroyed before
            // finish() closes the command buffer.
            RenderPassCommandRecorder pass = recorder.beginRenderPass(passOptions);
            pass.setPipeline(pipeline);
            pass.draw({ .vertexCount = 3 });
            pass.end();
        }
        CommandBuffer commandBuffer = recorder.finish();
        queue.submit({ .commandBuffers = { commandBuffer.handle() }, .signalFence = fence });
        // Waiting and then resetting leaves the fence unsignalled, as Vulkan requires of a fence
        // handed to the next submit.
        fence.wait();
        fence.reset();
    }

    // Releases by hand because the members' own destructors run only after this body, when
    // vkDestroyInstance has already been called. The order is children first: objects made from
    // the device, the device, the instance wrapper, the API, and last the raw VkInstance.
    ~Context()
    {
        // Vulkan forbids destroying objects that submitted work still uses.
        device.waitUntilIdle();
        fence = {};
        pipeline = {};
        layout = {};
        fragment = {};
        vertex = {};
        view = {};
        texture = {};
        device = {};
        instance = {};
        api.reset();
        vkDestroyInstance(vkInstance, nullptr);
    }

    // Turns the layer's handles into records holding the raw Vulkan objects; the reference takes
    // its objects from here.
    VulkanResourceManager &manager() { return *api->resourceManager(); }

    VkInstance vkInstance = VK_NULL_HANDLE;
    std::unique_ptr<VulkanGraphicsApi> api;
    Instance instance;
    Adapter *adapter = nullptr;
    Device device;
    Queue queue;
    Texture texture;
    TextureView view;
    ShaderModule vertex;
    ShaderModule fragment;
    PipelineLayout layout;
    GraphicsPipeline pipeline;
    Fence fence;
    RenderPassCommandRecorderOptions passOptions;
};

// Built on the first call, by whichever benchmark runs first, and destroyed at exit. Both
// benchmarks call it ahead of their timed loop, so setup and warm-up are not measured.
Context &context()
{
    static Context instance;
    return instance;
}

const float Colors[8] = { 1, 0, 0, 1, 0, 1, 0, 1 };

// One iteration is a whole frame: record, submit, wait, reset. Only one frame is in flight at a
// time, so the result includes the driver's execution of the draws as well as the cost of
// recording them.
void RecordAndSubmitFrame(benchmark::State &state)
{
    Context &c = context();
    for (auto _ : state) {
        CommandRecorder recorder = c.device.createCommandRecorder({});
        {
            RenderPassCommandRecorder pass = recorder.beginRenderPass(c.passOptions);
            pass.setPipeline(c.pipeline);
            pass.pushConstant({ 0, sizeof(Colors), VK_SHADER_STAGE_FRAGMENT_BIT }, Colors);
            for (int i = 0; i < DrawCount; ++i)
                pass.draw({ .vertexCount = 3 });
            pass.end();
        }
        CommandBuffer commandBuffer = recorder.finish();
        c.queue.submit({ .commandBuffers = { commandBuffer.handle() }, .signalFence = c.fence });
        // The fence is shared by all iterations and by the reference, so each frame must leave it
        // reset for the next.
        c.fence.wait();
        c.fence.reset();
    }
}
BENCHMARK(RecordAndSubmitFrame)->Unit(benchmark::kMicrosecond);

// Looks up the raw objects once before the loop, so the timed part holds Vulkan calls alone and no
// handle resolution.
void RecordAndSubmitFrame_Reference(benchmark::State &state)
{
    Context &c = context();
    // The same Vulkan objects the layer uses, driven directly: the render pass and framebuffer
    // come from the layer's caches, filled while the context was made.
    VulkanDevice &device = *c.manager().getDevice(c.device.handle());
    // Takes whichever entry comes first, which relies on the caches holding just what Context put
    // there. Without the warm-up frame there might be no entry to read, and with a second kind of
    // pass in Context the first entry might be the wrong one.
    const VkRenderPass renderPass = c.manager().getRenderPass(device.renderPassCache.begin()->second)->renderPass;
    const VkFramebuffer framebuffer = c.manager().getFramebuffer(device.framebufferCache.begin()->second)->framebuffer;
    const VkPipeline pipeline = c.manager().getGraphicsPipeline(c.pipeline.handle())->pipeline;
    const VkPipelineLayout layout = c.manager().getPipelineLayout(c.layout.handle())->pipelineLayout;
    const VkQueue queue = c.manager().getQueue(c.queue.handle())->queue;
    const VkFence fence = c.manager().getFence(c.fence.handle())->fence;
    // A command buffer may only be submitted to a queue of the family its pool was created for,
    // hence the pool is chosen by this queue's type index.
    const VkCommandPool pool = device.commandPools[c.queue.queueTypeIndex()];

    for (auto _ : state) {
        VkCommandBufferAllocateInfo allocateInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO };
        allocateInfo.commandPool = pool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
        // Allocated anew in each iteration and freed at its end, to match the fresh recorder on
        // the other side and keep the device's pool from growing.
        vkAllocateCommandBuffers(device.device, &allocateInfo, &commandBuffer);
        VkCommandBufferBeginInfo beginInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO };
        // Promises that each recording is submitted once, which holds because the buffer is freed
        // after its frame.
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commandBuffer, &beginInfo);

        VkClearValue clear{};
        VkRenderPassBeginInfo passInfo{ VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO };
        passInfo.renderPass = renderPass;
        passInfo.framebuffer = framebuffer;
        passInfo.renderArea = { { 0, 0 }, { Size, Size } };
        // One value for the single colour attachment, zero in all channels.
        passInfo.clearValueCount = 1;
        passInfo.pClearValues = &clear;
        vkCmdBeginRenderPass(commandBuffer, &passInfo, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkViewport viewport{ 0, 0, Size, Size, 0, 1 };
        vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
        // The scissor reuses the render area, so the two cannot drift apart.
        vkCmdSetScissor(commandBuffer, 0, 1, &passInfo.renderArea);
        vkCmdPushConstants(commandBuffer, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(Colors), Colors);
        for (int i = 0; i < DrawCount; ++i)
            vkCmdDraw(commandBuffer, 3, 1, 0, 0);
        vkCmdEndRenderPass(commandBuffer);
        vkEndCommandBuffer(commandBuffer);

        VkSubmitInfo submitInfo{ VK_STRUCTURE_TYPE_SUBMIT_INFO };
        submitInfo.commandBufferCount = 1;
        submitInfo.pCommandBuffers = &commandBuffer;
        // The fence signals once the whole batch has finished executing.
        vkQueueSubmit(queue, 1, &submitInfo, fence);
        // The order matters: the buffer may be freed only when it is no longer pending, and the
        // fence must be reset before the next submit. UINT64_MAX waits practically without a
        // limit.
        vkWaitForFences(device.device, 1, &fence, VK_TRUE, UINT64_MAX);
        vkResetFences(device.device, 1, &fence);
        vkFreeCommandBuffers(device.device, pool, 1, &commandBuffer);
    }
}
BENCHMARK(RecordAndSubmitFrame_Reference)->Unit(benchmark::kMicrosecond);

} // namespace
