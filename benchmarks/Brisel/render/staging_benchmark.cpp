// Staging per-frame upload data: UploadResources::stage of copies of 64 KiB, 512 KiB and 2 MiB,
// with the end of a frame whenever a block is full, against memcpy into a buffer of the same size
// mapped once beforehand.
#include <Brisel/gui/render/upload_resources.h>

#include <VelGpu/adapter.h>
#include <VelGpu/buffer.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/device.h>
#include <VelGpu/instance.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpuUtils/resource_deleter.h>

#include <benchmark/benchmark.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Brisel::Render::UploadResources;

// One lavapipe device shared by both benchmarks.
struct Context {
    Context()
    {
        // The last argument, 0, keeps a value that is already in the environment, so another
        // driver file can be named from outside. Both variables have to be set before
        // vkCreateInstance, because the Vulkan loader reads them when it looks for drivers.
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
        api = std::make_unique<VelGpu::VulkanGraphicsApi>();
        instance = api->createInstanceFromExistingVkInstance(vkInstance);
        VelGpu::Adapter *adapter = instance.selectAdapter(VelGpu::AdapterDeviceType::Cpu);
        if (!adapter) {
            std::fprintf(stderr, "no lavapipe adapter\n");
            std::exit(1);
        }
        device = adapter->createDevice({});
    }

    ~Context()
    {
        // The device goes first, then the instance wrapper and the API object. The VkInstance
        // beneath them was created by hand in the constructor, so it is destroyed by hand too,
        // last, once the objects built on it are gone.
        device = {};
        instance = {};
        api.reset();
        vkDestroyInstance(vkInstance, nullptr);
    }

    VkInstance vkInstance = VK_NULL_HANDLE;
    std::unique_ptr<VelGpu::VulkanGraphicsApi> api;
    VelGpu::Instance instance;
    VelGpu::Device device;
};

Context &context()
{
    // Built on the first call and kept until the program exits. Both benchmarks make that call
    // before their timed loop, so the cost of creating the device stays out of the measurement.
    static Context instance;
    return instance;
}

void StageCopy(benchmark::State &state)
{
    const auto size = static_cast<uint64_t>(state.range(0));
    Context &c = context();
    VelGpuUtils::ResourceDeleter deleter(&c.device, 2);
    auto uploader = std::make_unique<UploadResources>(&c.device, &deleter);
    const std::vector<uint8_t> data(size, 0x5a);
    // Integer division gives the whole copies that fit in one block. The size must not exceed
    // BlockSize: a quotient of 0 would never equal the incremented count below, and no frame would
    // end.
    const uint64_t copiesPerFrame = UploadResources::BlockSize / size;
    uint64_t copies = 0;
    for (auto _ : state) {
        const UploadResources::StagedData staged = uploader->stage(data.data(), size);
        benchmark::DoNotOptimize(staged);
        benchmark::ClobberMemory();
        if (++copies == copiesPerFrame) {
            // A frame ends: the block is closed and filled from its start the next time.
            copies = 0;
            uploader->reclaimBlocks();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    // The uploader was given a pointer to the deleter, so it is destroyed while the deleter still
    // exists. deleteAll comes second so that it also covers what has been handed over by then.
    uploader.reset();
    deleter.deleteAll();
}
BENCHMARK(StageCopy)->Arg(64 << 10)->Arg(512 << 10)->Arg(2 << 20);

void StageCopy_Reference(benchmark::State &state)
{
    const auto size = static_cast<uint64_t>(state.range(0));
    Context &c = context();
    VelGpu::Buffer buffer = c.device.createBuffer({ .size = UploadResources::BlockSize,
                                                    .usage = VelGpu::BufferUsageFlagBits::TransferSrcBit,
                                                    .memoryUsage = VelGpu::MemoryUsage::CpuOnly });
    auto *mapped = static_cast<uint8_t *>(buffer.map());
    const std::vector<uint8_t> data(size, 0x5a);
    uint64_t offset = 0;
    for (auto _ : state) {
        std::memcpy(mapped + offset, data.data(), size);
        benchmark::ClobberMemory();
        offset += size;
        // Wraps as soon as the next copy would not fit whole, so a copy starting at offset ends
        // inside the mapped buffer. A sum exactly equal to BlockSize still fits and is used.
        if (offset + size > UploadResources::BlockSize)
            offset = 0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    buffer.unmap();
}
BENCHMARK(StageCopy_Reference)->Arg(64 << 10)->Arg(512 << 10)->Arg(2 << 20);

} // namespace
