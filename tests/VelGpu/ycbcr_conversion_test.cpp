/*
 * Creates YCbCr conversions for a two-plane 4:2:0 format and carries one through the objects that
 * sampling needs: texture view, sampler, bind group layout and bind group. The conversion's
 * options follow what the adapter reports for the format, so the same test suits devices with
 * different chroma support. Two further tests take an extension function out of the device record
 * for a moment, to check how creation and deletion behave without it. They put the pointer back
 * before checking results, since the record is shared with the rest of the fixture.
 */
#include "gpu_resource_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/device.h>
#include <VelGpu/sampler.h>
#include <VelGpu/texture.h>
#include <VelGpu/ycbcr_conversion.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sampler.h>

#include <gtest/gtest.h>

namespace {

using namespace VelGpu;
using VelGpuTest::GpuResourceTest;
using VelGpuTest::LogCapture;

constexpr Format TwoPlane420 = Format::G8_B8R8_2PLANE_420_UNORM;

class YCbCrConversionTest : public GpuResourceTest
{
protected:
    YCbCrConversionOptions videoConversion() const
    {
        const uint32_t features = m_adapter->formatProperties(TwoPlane420).optimalTilingFeatures;
        YCbCrConversionOptions options;
        options.label = "video frame";
        options.format = TwoPlane420;
        options.model = SamplerYCbCrModelConversion::Ycbcr709;
        options.range = SamplerYCbCrRange::ItuNarrow;
        // Vulkan accepts a chroma location only if the format's features list it. Midpoint is
        // taken when reported; a format with just the cosited bit gets CositedEven for both axes.
        const ChromaLocation location = (features & VK_FORMAT_FEATURE_MIDPOINT_CHROMA_SAMPLES_BIT)
                ? ChromaLocation::Midpoint
                : ChromaLocation::CositedEven;
        options.xChromaOffset = location;
        options.yChromaOffset = location;
        // Linear chroma filtering needs a format feature of its own, so nearest keeps the
        // conversion valid on more devices.
        options.chromaFilter = FilterMode::Nearest;
        return options;
    }

    // What a conversion demands of the samplers that carry it.
    static SamplerOptions conversionSampler(const Handle<YCbCrConversion_t> &conversion)
    {
        SamplerOptions options;
        options.label = "video sampler";
        // Vulkan requires clamp-to-edge on all three axes for a sampler with a conversion; the
        // repeat mode would be a validation error.
        options.u = options.v = options.w = AddressMode::ClampToEdge;
        options.yCbCrConversion = conversion;
        return options;
    }
};

TEST_F(YCbCrConversionTest, SamplesATwoPlane420TextureThroughItsConversion)
{
    const uint32_t features = m_adapter->formatProperties(TwoPlane420).optimalTilingFeatures;
    ASSERT_TRUE(features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
    // videoConversion falls back to CositedEven without checking for it, so at least one of the
    // two locations must be present before it is called.
    ASSERT_TRUE(features & (VK_FORMAT_FEATURE_MIDPOINT_CHROMA_SAMPLES_BIT | VK_FORMAT_FEATURE_COSITED_CHROMA_SAMPLES_BIT));

    YCbCrConversion conversion = m_device.createYCbCrConversion(videoConversion());
    ASSERT_TRUE(conversion.isValid());

    TextureOptions textureOptions;
    textureOptions.label = "video frame";
    textureOptions.format = TwoPlane420;
    textureOptions.extent = { 16, 16, 1 };
    textureOptions.usage = TextureUsageFlagBits::SampledBit | TextureUsageFlagBits::TransferDstBit;
    Texture texture = m_device.createTexture(textureOptions);
    ASSERT_TRUE(texture.isValid());
    TextureViewOptions viewOptions;
    // The view and the sampler used with it must carry the same conversion, so both are given this
    // one.
    viewOptions.yCbCrConversion = conversion;
    TextureView view = texture.createView(viewOptions);
    ASSERT_TRUE(view.isValid());
    Sampler sampler = m_device.createSampler(conversionSampler(conversion));
    ASSERT_TRUE(sampler.isValid());

    // Conversions reach shaders only as immutable samplers of a combined image sampler.
    BindGroupLayoutOptions layoutOptions;
    // The last element lists the immutable samplers, which become part of the layout itself. The
    // sampler therefore has to exist before the layout is made.
    layoutOptions.bindings = { { 0, 1, ResourceBindingType::CombinedImageSampler, VK_SHADER_STAGE_FRAGMENT_BIT, 0, { sampler.handle() } } };
    BindGroupLayout layout = m_device.createBindGroupLayout(layoutOptions);
    ASSERT_TRUE(layout.isValid());
    BindGroup bindGroup = m_device.createBindGroup(
            { "video", layout, { { 0, TextureViewSamplerBinding{ view, sampler, TextureLayout::ShaderReadOnlyOptimal } } } });
    EXPECT_TRUE(bindGroup.isValid());
}

TEST_F(YCbCrConversionTest, IsNotMadeWithoutTheDeviceEntryPoint)
{
    VulkanDevice *device = deviceRecord();
    // Swaps the function pointer for null and keeps the old value, so creation finds the extension
    // function absent.
    const auto create = std::exchange(device->vkCreateSamplerYcbcrConversionKHR, nullptr);
    LogCapture log;
    YCbCrConversion conversion = m_device.createYCbCrConversion(videoConversion());
    // Restored before the checks, so a failing one cannot leave the device record without its
    // function.
    device->vkCreateSamplerYcbcrConversionKHR = create;
    EXPECT_FALSE(conversion.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating sampler Ycbcr conversion: EXTENSION NOT PRESENT"), 1);
}

TEST_F(YCbCrConversionTest, DeletingSkipsAMissingEntryPoint)
{
    YCbCrConversion conversion = m_device.createYCbCrConversion(videoConversion());
    ASSERT_TRUE(conversion.isValid());
    // Read while the record still exists; after the deletion below the raw handle could no longer
    // be looked up.
    const VkSamplerYcbcrConversion vkConversion = resourceManager()->getYCbCrConversion(conversion)->conversion;
    const Handle<YCbCrConversion_t> handle = conversion.handle();

    VulkanDevice *device = deviceRecord();
    const auto destroy = std::exchange(device->vkDestroySamplerYcbcrConversionKHR, nullptr);
    // Assigning an empty conversion deletes the old one while the destroy function is null. The
    // record goes away all the same, but the Vulkan object stays.
    conversion = YCbCrConversion();
    device->vkDestroySamplerYcbcrConversionKHR = destroy;
    EXPECT_EQ(resourceManager()->getYCbCrConversion(handle), nullptr);
    // Uses the saved function pointer, as otherwise the conversion would still exist when the
    // device is torn down.
    destroy(vkDevice(), vkConversion, nullptr); // what the layer had to leave
}

} // namespace
