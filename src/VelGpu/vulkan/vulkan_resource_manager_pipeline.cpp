/*
 * Turns option structs into Vulkan shader modules, pipeline layouts and graphics pipelines, and
 * frees those objects along with compute and ray tracing pipelines. A create call resolves its
 * handles, fills a Vulkan create structure whose pointers lead into local vectors, calls the
 * driver and stores the result in a pool, returning an empty handle on failure. Graphics pipelines
 * depend on the other two kinds: shader modules and a layout must exist first, and shader stages
 * go through a scratch object that has to outlive the driver call. A pipeline given no render pass
 * gets one of its own, which its record keeps and which is destroyed with it.
 */
#include <VelGpu/vulkan/vulkan_pipeline.h>

#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/pipeline_layout_options.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_object_name.h>
#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_render_pass.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <cstring>

namespace VelGpu {

namespace {

// Copies the object representation of a value to the end of the buffer without alignment padding,
// so T has to be trivially copyable.
template<typename T>
void appendBytes(std::vector<uint8_t> &data, const T &value)
{
    // The old size is the write position, so it is read before resize changes it. memcpy is used
    // because that position may not be aligned for T.
    const size_t offset = data.size();
    data.resize(offset + sizeof(T));
    std::memcpy(data.data() + offset, &value, sizeof(T));
}

} // namespace

// The code is needed just for the duration of the call: Vulkan takes what it needs from it, and
// the record keeps the module without the words.
Handle<ShaderModule_t> VulkanResourceManager::createShaderModule(const Handle<Device_t> &deviceHandle,
                                                                 const std::vector<uint32_t> &code)
{
    const VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};
    VkShaderModuleCreateInfo createInfo{ VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO };
    // Vulkan wants the size in bytes while the vector counts 32-bit words: 5 words give a codeSize
    // of 20.
    createInfo.codeSize = code.size() * sizeof(uint32_t);
    createInfo.pCode = code.data();
    VkShaderModule shaderModule = VK_NULL_HANDLE;
    const VkResult result = vkCreateShaderModule(device->device, &createInfo, nullptr, &shaderModule);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating shader module: {}", result);
        return {};
    }
    // The device handle stored here identifies the device whose vkDestroyShaderModule must later
    // free the module.
    return m_shaderModules.emplace(VulkanShaderModule{ shaderModule, this, deviceHandle });
}

// Resolves the bind group layouts into descriptor set layouts, adds the push constant ranges and
// creates the layout that createGraphicsPipeline later looks up by handle.
Handle<PipelineLayout_t> VulkanResourceManager::createPipelineLayout(const Handle<Device_t> &deviceHandle,
                                                                     const PipelineLayoutOptions &options)
{
    const VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};
    std::vector<VkDescriptorSetLayout> setLayouts;
    setLayouts.reserve(options.bindGroupLayouts.size());
    for (const Handle<BindGroupLayout_t> &handle : options.bindGroupLayouts) {
        const VulkanBindGroupLayout *layout = getBindGroupLayout(handle);
        // One unknown handle refuses the whole layout. Skipping it would shift the later entries
        // to lower set numbers than the shaders use. No Vulkan object has been created yet, so
        // there is nothing to release.
        if (!layout) {
            VELGPU_LOG_ERROR("Error when creating pipeline layout: {}", VK_ERROR_INITIALIZATION_FAILED);
            return {};
        }
        // The position in this vector is the set number: the third bind group layout becomes set
        // 2.
        setLayouts.push_back(layout->descriptorSetLayout);
    }
    std::vector<VkPushConstantRange> ranges;
    ranges.reserve(options.pushConstantRanges.size());
    // Offsets and sizes are in bytes and go to Vulkan unchanged, so the caller has to keep them
    // within the device limits and in multiples of 4.
    for (const PushConstantRange &range : options.pushConstantRanges)
        ranges.push_back({ range.shaderStages, range.offset, range.size });

    VkPipelineLayoutCreateInfo createInfo{ VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO };
    createInfo.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
    createInfo.pSetLayouts = setLayouts.empty() ? nullptr : setLayouts.data();
    createInfo.pushConstantRangeCount = static_cast<uint32_t>(ranges.size());
    createInfo.pPushConstantRanges = ranges.empty() ? nullptr : ranges.data();
    VkPipelineLayout layout = VK_NULL_HANDLE;
    const VkResult result = vkCreatePipelineLayout(device->device, &createInfo, nullptr, &layout);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating pipeline layout: {}", result);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_PIPELINE_LAYOUT, Private::objectHandle(layout), options.label);
    // The bind group layout handles are stored with the layout, which keeps the set order
    // available after the options are gone.
    return m_pipelineLayouts.emplace(VulkanPipelineLayout{ layout, options.bindGroupLayouts, this, deviceHandle });
}

// Translates the shader stages into Vulkan structures held by the scratch object. They point into
// the scratch and into the entry point strings of shaderStages, so both must stay alive and
// unmodified until the pipeline is created. An unknown module returns false without logging; the
// caller reports it.
bool VulkanResourceManager::buildShaderStages(const std::vector<ShaderStage> &shaderStages,
                                              Private::ShaderStageScratch &scratch)
{
    const size_t count = shaderStages.size();
    // The four vectors get their final length before the loop, because the stage infos store
    // addresses of elements in them. Growing one later would leave those pointers dangling. Using
    // assign also discards what an earlier use left behind.
    scratch.stages.assign(count, VkPipelineShaderStageCreateInfo{ VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO });
    scratch.specializationInfos.assign(count, VkSpecializationInfo{});
    scratch.mapEntries.assign(count, {});
    scratch.data.assign(count, {});
    for (size_t i = 0; i < count; ++i) {
        const ShaderStage &stage = shaderStages[i];
        const VulkanShaderModule *shaderModule = m_shaderModules.get(stage.shaderModule);
        if (!shaderModule)
            return false;
        VkPipelineShaderStageCreateInfo &info = scratch.stages[i];
        info.stage = static_cast<VkShaderStageFlagBits>(stage.stage);
        info.module = shaderModule->shaderModule;
        // Borrows the characters of the caller's string; no copy is made.
        info.pName = stage.entryPoint.c_str();
        // A stage without constants keeps the null pSpecializationInfo it got from value
        // initialisation, which tells Vulkan to use the defaults in the shader.
        if (stage.specializationConstants.empty())
            continue;
        std::vector<VkSpecializationMapEntry> &entries = scratch.mapEntries[i];
        std::vector<uint8_t> &data = scratch.data[i];
        for (const SpecializationConstant &constant : stage.specializationConstants) {
            // Values are packed back to back, so the current size is where the next one starts. A
            // bool followed by a 4-byte value gives offsets 0 and 4 and a dataSize of 8.
            const uint32_t offset = static_cast<uint32_t>(data.size());
            // A bool is widened to 32 bits because Vulkan expects a boolean constant to have the
            // size of VkBool32. Other types keep their own size. A constant that holds no value
            // throws std::bad_variant_access, so this case leaves the function by exception and
            // not by returning false.
            std::visit(
                    [&](const auto &value) {
                        using T = std::decay_t<decltype(value)>;
                        if constexpr (std::is_same_v<T, std::monostate>)
                            throw std::bad_variant_access();
                        else if constexpr (std::is_same_v<T, bool>)
                            appendBytes(data, static_cast<uint32_t>(value ? 1 : 0));
                        else
                            appendBytes(data, value);
                    },
                    constant.value);
            // The size is the number of bytes the visit just appended, so it follows the stored
            // type without a separate size table.
            entries.push_back({ constant.constantId, offset, data.size() - offset });
        }
        // The data pointers are taken after the constant loop, since entries and data may
        // reallocate while they grow.
        VkSpecializationInfo &specialization = scratch.specializationInfos[i];
        specialization.mapEntryCount = static_cast<uint32_t>(entries.size());
        specialization.pMapEntries = entries.data();
        specialization.dataSize = data.size();
        specialization.pData = data.data();
        info.pSpecializationInfo = &specialization;
    }
    return true;
}

// Builds the fixed-function state in locals, picks or creates a render pass and makes one
// pipeline. The create structure holds pointers to those locals, so they have to stay in this
// scope until vkCreateGraphicsPipelines returns.
Handle<GraphicsPipeline_t> VulkanResourceManager::createGraphicsPipeline(const Handle<Device_t> &deviceHandle,
                                                                         const GraphicsPipelineOptions &options)
{
    const VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};
    const VulkanPipelineLayout *layout = m_pipelineLayouts.get(options.layout);
    if (!layout) {
        VELGPU_LOG_ERROR("Invalid pipeline layout requested");
        return {};
    }
    // Owns the memory behind createInfo.pStages, which is why it is declared at function scope.
    Private::ShaderStageScratch stages;
    if (!buildShaderStages(options.shaderStages, stages)) {
        VELGPU_LOG_ERROR("Failed to build shader stages info for Pipeline");
        return {};
    }

    // Buffers and attributes are linked by binding number and not by position, so the two lists
    // may be in different orders.
    std::vector<VkVertexInputBindingDescription> bindings;
    bindings.reserve(options.vertex.buffers.size());
    for (const VertexBufferLayout &buffer : options.vertex.buffers)
        bindings.push_back({ buffer.binding, buffer.stride, static_cast<VkVertexInputRate>(buffer.inputRate) });
    std::vector<VkVertexInputAttributeDescription> attributes;
    attributes.reserve(options.vertex.attributes.size());
    for (const VertexAttribute &attribute : options.vertex.attributes) {
        // The offset is narrowed to 32 bits, the width Vulkan uses for it.
        attributes.push_back({ attribute.location, attribute.binding, static_cast<VkFormat>(attribute.format),
                               static_cast<uint32_t>(attribute.offset) });
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{ VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO };
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.empty() ? nullptr : bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.empty() ? nullptr : attributes.data();

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{ VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO };
    inputAssembly.topology = static_cast<VkPrimitiveTopology>(options.primitive.topology);
    inputAssembly.primitiveRestartEnable = options.primitive.primitiveRestart;

    VkPipelineTessellationStateCreateInfo tessellation{ VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO };
    // Vulkan ignores this state when the pipeline has no tessellation stages, so it can be filled
    // and passed for ordinary pipelines too.
    tessellation.patchControlPoints = options.primitive.patchControlPoints;

    VkPipelineViewportStateCreateInfo viewport{ VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO };
    // The counts are fixed at one while the viewport and scissor pointers stay null. That is valid
    // because both are declared dynamic below; they must be set on the command buffer before
    // drawing.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo rasterization{ VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO };
    // Depth clamping is a rasterization setting in Vulkan although the options group it with depth
    // and stencil.
    rasterization.depthClampEnable = options.depthStencil.depthClampEnabled;
    rasterization.rasterizerDiscardEnable = options.primitive.rasterizerDiscardEnabled;
    rasterization.polygonMode = static_cast<VkPolygonMode>(options.primitive.polygonMode);
    rasterization.cullMode = options.primitive.cullMode.toInt();
    rasterization.frontFace = static_cast<VkFrontFace>(options.primitive.frontFace);
    rasterization.depthBiasEnable = options.primitive.depthBias.enabled;
    rasterization.depthBiasConstantFactor = options.primitive.depthBias.biasConstantFactor;
    rasterization.depthBiasClamp = options.primitive.depthBias.biasClamp;
    rasterization.depthBiasSlopeFactor = options.primitive.depthBias.biasSlopeFactor;
    // Lines wider than one pixel need the device feature; without it they are drawn one pixel wide.
    rasterization.lineWidth = device->requestedFeatures.wideLines ? options.primitive.lineWidth : 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{ VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO };
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(options.multisample.samples);
    // Shading every sample needs the device feature; without it Vulkan forbids the request.
    multisample.sampleShadingEnable = options.multisample.samples > 1 && device->requestedFeatures.sampleRateShading;
    // Takes effect when sample shading is enabled. A value of 1.0 then asks for a separate shader
    // run for each sample, so 4 samples mean 4 runs for a fully covered pixel.
    multisample.minSampleShading = 1.0f;
    // A null mask leaves all samples enabled. A mask that is given needs one 32-bit word per 32
    // samples, rounded up: one word for 4 samples, two for 64.
    multisample.pSampleMask = options.multisample.sampleMasks.empty() ? nullptr : options.multisample.sampleMasks.data();
    multisample.alphaToCoverageEnable = options.multisample.alphaToCoverageEnabled;

    // The values are positional, so their order has to follow the members of VkStencilOpState:
    // fail, pass, depth fail, then compare.
    const auto toStencil = [](const StencilOperationOptions &stencil) {
        return VkStencilOpState{ static_cast<VkStencilOp>(stencil.failOp),
                                 static_cast<VkStencilOp>(stencil.passOp),
                                 static_cast<VkStencilOp>(stencil.depthFailOp),
                                 static_cast<VkCompareOp>(stencil.compareOp),
                                 stencil.compareMask,
                                 stencil.writeMask,
                                 stencil.reference };
    };
    VkPipelineDepthStencilStateCreateInfo depthStencil{ VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO };
    depthStencil.depthTestEnable = options.depthStencil.depthTestEnabled;
    depthStencil.depthWriteEnable = options.depthStencil.depthWritesEnabled;
    depthStencil.depthCompareOp = static_cast<VkCompareOp>(options.depthStencil.depthCompareOperation);
    depthStencil.stencilTestEnable = options.depthStencil.stencilTestEnabled;
    depthStencil.front = toStencil(options.depthStencil.stencilFront);
    depthStencil.back = toStencil(options.depthStencil.stencilBack);
    // The depth bounds test stays disabled through zero initialisation, so this full range does
    // not reject fragments.
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;

    // One blend state is made per render target, in target order. Vulkan requires the count to
    // equal the colour attachments of the subpass, so with a render pass supplied by the caller
    // renderTargets still has to describe the same attachments.
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    blendAttachments.reserve(options.renderTargets.size());
    for (const RenderTargetOptions &target : options.renderTargets) {
        VkPipelineColorBlendAttachmentState state{};
        state.blendEnable = target.blending.blendingEnabled;
        state.srcColorBlendFactor = static_cast<VkBlendFactor>(target.blending.color.srcFactor);
        state.dstColorBlendFactor = static_cast<VkBlendFactor>(target.blending.color.dstFactor);
        state.colorBlendOp = static_cast<VkBlendOp>(target.blending.color.operation);
        state.srcAlphaBlendFactor = static_cast<VkBlendFactor>(target.blending.alpha.srcFactor);
        state.dstAlphaBlendFactor = static_cast<VkBlendFactor>(target.blending.alpha.dstFactor);
        state.alphaBlendOp = static_cast<VkBlendOp>(target.blending.alpha.operation);
        state.colorWriteMask = target.writeMask;
        blendAttachments.push_back(state);
    }
    VkPipelineColorBlendStateCreateInfo colorBlend{ VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO };
    // Has no effect while logicOpEnable keeps its zero value.
    colorBlend.logicOp = VK_LOGIC_OP_COPY;
    colorBlend.attachmentCount = static_cast<uint32_t>(blendAttachments.size());
    colorBlend.pAttachments = blendAttachments.empty() ? nullptr : blendAttachments.data();

    // Viewport and scissor are dynamic for graphics pipelines made here; options.dynamicState adds
    // to them. Vulkan forbids repeated entries, so that list must not name these two again. One
    // extra state gives a count of 3.
    std::vector<VkDynamicState> dynamicStates{ VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR };
    for (uint32_t state : options.dynamicState)
        dynamicStates.push_back(static_cast<VkDynamicState>(state));
    VkPipelineDynamicStateCreateInfo dynamic{ VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO };
    dynamic.dynamicStateCount = static_cast<uint32_t>(dynamicStates.size());
    dynamic.pDynamicStates = dynamicStates.data();

    // Stays empty when the caller supplies a render pass. This is how the failure path and
    // deleteGraphicsPipeline avoid destroying a pass the pipeline does not own.
    Handle<RenderPass_t> ownedRenderPass;
    Handle<RenderPass_t> renderPassHandle = options.renderPass;
    if (!renderPassHandle.isValid()) {
        ownedRenderPass = createRenderPassFromPipelineOptions(deviceHandle, options.renderTargets, options.depthStencil,
                                                              options.multisample.samples, options.viewCount);
        renderPassHandle = ownedRenderPass;
    }
    // Null if the caller's handle is stale or if creating the own render pass failed; both cases
    // are handled at the driver call below.
    const VulkanRenderPass *renderPass = m_renderPasses.get(renderPassHandle);

    VkGraphicsPipelineCreateInfo createInfo{ VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO };
    createInfo.stageCount = static_cast<uint32_t>(stages.stages.size());
    createInfo.pStages = stages.stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pTessellationState = &tessellation;
    createInfo.pViewportState = &viewport;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamic;
    createInfo.layout = layout->pipelineLayout;
    createInfo.renderPass = renderPass ? renderPass->renderPass : VK_NULL_HANDLE;
    // A render pass generated above has a single subpass, so the index must be 0 unless the caller
    // supplies a pass with more.
    createInfo.subpass = options.subpassIndex;
    createInfo.basePipelineIndex = -1;

    VkPipeline pipeline = VK_NULL_HANDLE;
    // Without a render pass the driver is not called. A substitute error code sends that case
    // through the same logging and cleanup as a driver failure.
    const VkResult result = renderPass ? vkCreateGraphicsPipelines(device->device, device->pipelineCache, 1, &createInfo,
                                                                   nullptr, &pipeline)
                                       : VK_ERROR_INITIALIZATION_FAILED;
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating graphics pipeline: {}", result);
        // Releases the render pass generated for this pipeline, since no record will exist to do
        // it later.
        destroyRenderPass(ownedRenderPass);
        return {};
    }
    Private::setObjectName(*device, VK_OBJECT_TYPE_PIPELINE, Private::objectHandle(pipeline), options.label);
    // The dynamic states can be moved out now because the driver call that read them through
    // createInfo has finished.
    VulkanGraphicsPipeline record{ pipeline, std::move(dynamicStates), this, ownedRenderPass, deviceHandle,
                                   options.layout };
    // Sample and view counts are kept with the pipeline since they cannot be read back from the
    // VkPipeline.
    record.samples = options.multisample.samples;
    record.viewCount = options.viewCount;
    return m_graphicsPipelines.emplace(std::move(record));
}

void VulkanResourceManager::deleteShaderModule(const Handle<ShaderModule_t> &handle)
{
    deleteRecord(m_shaderModules, handle, [](VulkanDevice &device, VulkanShaderModule &shaderModule) {
        vkDestroyShaderModule(device.device, shaderModule.shaderModule, nullptr);
    });
}

// Destroys the layout object itself; the bind group layouts it was built from are separate records
// and are not touched by this callback.
void VulkanResourceManager::deletePipelineLayout(const Handle<PipelineLayout_t> &handle)
{
    deleteRecord(m_pipelineLayouts, handle, [](VulkanDevice &device, VulkanPipelineLayout &pipelineLayout) {
        vkDestroyPipelineLayout(device.device, pipelineLayout.pipelineLayout, nullptr);
    });
}

// Takes the callback form that receives just the record, because two objects may have to go: the
// pipeline and the render pass it owns.
void VulkanResourceManager::deleteGraphicsPipeline(const Handle<GraphicsPipeline_t> &handle)
{
    deleteRecord(m_graphicsPipelines, handle, [this](VulkanGraphicsPipeline &pipeline) {
        // The device is needed for the Vulkan call alone. The owned render pass is handed on
        // outside this check, as destroyRenderPass finds its device through its own record.
        if (const VulkanDevice *device = deviceOf(&pipeline))
            vkDestroyPipeline(device->device, pipeline.pipeline, nullptr);
        destroyRenderPass(pipeline.ownedRenderPass);
    });
}

// A compute pipeline has no render pass to release, so the callback frees the pipeline and nothing
// else.
void VulkanResourceManager::deleteComputePipeline(const Handle<ComputePipeline_t> &handle)
{
    deleteRecord(m_computePipelines, handle, [](VulkanDevice &device, VulkanComputePipeline &computePipeline) {
        vkDestroyPipeline(device.device, computePipeline.pipeline, nullptr);
    });
}

void VulkanResourceManager::deleteRayTracingPipeline(const Handle<RayTracingPipeline_t> &handle)
{
    deleteRecord(m_rayTracingPipelines, handle, [](VulkanDevice &device, VulkanRayTracingPipeline &rayTracingPipeline) {
        vkDestroyPipeline(device.device, rayTracingPipeline.pipeline, nullptr);
    });
}

// Counts the layouts currently alive in the pool, so the number falls again after a deletion.
uint32_t VulkanResourceManager::pipelineLayoutCount() const
{
    return m_pipelineLayouts.liveCount();
}

uint32_t VulkanResourceManager::graphicsPipelineCount() const
{
    return m_graphicsPipelines.liveCount();
}

} // namespace VelGpu
