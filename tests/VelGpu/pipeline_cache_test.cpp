// A device's pipeline cache kept in a file between runs: read back by the next device, and a file
// that is broken or belongs to another device or driver warned about and replaced by a fresh cache.
#include "gpu_recording_fixture.h"

#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_pipeline_cache.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gpu_log_capture.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using namespace VelGpu;

std::vector<uint8_t> fileBytes(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeBytes(const std::filesystem::path &file, const std::vector<uint8_t> &bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class PipelineCacheTest : public GpuRecordingTest
{
protected:
    void SetUp() override
    {
        GpuRecordingTest::SetUp();
        m_folder = std::filesystem::temp_directory_path()
                / ("velgpu_pipeline_cache_test_" + std::to_string(::getpid()) + "_"
                   + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        m_file = m_folder / "cache" / "pipelines";
    }

    void TearDown() override
    {
        closeDevice();
        std::filesystem::remove_all(m_folder);
        GpuRecordingTest::TearDown();
    }

    // Replaces the test's device with one that keeps its pipeline cache in the file, or in no file.
    void openDevice(bool withFile = true)
    {
        closeDevice();
        DeviceOptions options;
        options.requestedFeatures = deviceFeatures(m_adapter->features());
        if (withFile)
            options.pipelineCacheFile = m_file.string();
        m_device = m_adapter->createDevice(options);
        ASSERT_TRUE(m_device.isValid());
        m_queue = m_device.queues().front();
    }

    // Destroying the device writes its cache.
    void closeDevice()
    {
        if (m_device.isValid())
            m_device.waitUntilIdle();
        m_queue = {};
        m_device = {};
    }

    std::vector<uint8_t> cacheData() const
    {
        const VulkanDevice *device = m_api->resourceManager()->getDevice(m_device.handle());
        return device ? Private::pipelineCacheData(device->device, device->pipelineCache) : std::vector<uint8_t>();
    }

    // The cache's data once the test's triangle pipeline is made on a new device without a file.
    std::vector<uint8_t> dataOfOnePipeline()
    {
        openDevice(false);
        createTrianglePipeline(1, 1);
        return cacheData();
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
};

// lavapipe keeps no more than its header in a pipeline cache; a GPU's driver keeps the compiled
// pipelines, which the next run then finds in its cache from the start.
TEST_F(PipelineCacheTest, TheCacheOfOneRunIsWrittenWhenItsDeviceGoesAndIsTheNextRunsFromItsStart)
{
    const std::vector<uint8_t> onePipeline = dataOfOnePipeline();
    ASSERT_FALSE(onePipeline.empty());

    openDevice();
    TrianglePipeline triangle = createTrianglePipeline(1, 1);
    ASSERT_TRUE(triangle.pipeline.isValid());
    triangle = {};
    closeDevice();
    ASSERT_TRUE(std::filesystem::exists(m_file)) << "the folder of the file is made when missing";
    EXPECT_FALSE(std::filesystem::exists(m_file.string() + ".new"));

    VelGpuCoreTest::GpuLogCapture log;
    openDevice();
    EXPECT_EQ(cacheData(), onePipeline);
    EXPECT_EQ(log.count("warning"), 0) << log.text();
}

// Each case writes the file a device then finds: it starts with an empty cache, says why, draws as
// usual, and leaves a file the next device reads without a word.
TEST_F(PipelineCacheTest, ABrokenOrForeignFileIsWarnedAboutAndReplacedByAFreshCache)
{
    openDevice(false);
    const size_t emptySize = cacheData().size();
    const std::vector<uint8_t> driverData = dataOfOnePipeline();
    closeDevice();
    ASSERT_TRUE(Private::writePipelineCacheFile(m_file, driverData));
    const std::vector<uint8_t> goodFile = fileBytes(m_file);

    std::vector<uint8_t> otherDevice = driverData;
    otherDevice[16] ^= 0xff; // the first byte of the driver's cache identifier
    std::vector<uint8_t> changedOnDisk = goodFile;
    changedOnDisk.back() ^= 0x01;

    struct Case {
        const char *name;
        std::vector<uint8_t> file; // empty: written with the driver data below instead
        std::vector<uint8_t> driverData;
        const char *warning;
    };
    const std::vector<Case> cases = {
        { "empty file", {}, {}, "is broken" },
        { "garbage", std::vector<uint8_t>(100, 0x5a), {}, "is broken" },
        { "cut short", std::vector<uint8_t>(goodFile.begin(), goodFile.end() - 7), {}, "is broken" },
        { "changed on disk", changedOnDisk, {}, "is broken" },
        { "another device or driver", {}, otherDevice, "comes from another device or driver" },
        { "a driver header alone, cut", {}, std::vector<uint8_t>(driverData.begin(), driverData.begin() + 20),
          "comes from another device or driver" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        closeDevice(); // which writes its cache
        if (c.driverData.empty())
            writeBytes(m_file, c.file);
        else
            ASSERT_TRUE(Private::writePipelineCacheFile(m_file, c.driverData));
        {
            VelGpuCoreTest::GpuLogCapture log;
            openDevice();
            EXPECT_EQ(log.count("warning: The pipeline cache " + m_file.string() + " " + c.warning
                                + "; starting with an empty cache"),
                      1)
                    << log.text();
            EXPECT_EQ(cacheData().size(), emptySize);
            EXPECT_TRUE(createTrianglePipeline(1, 1).pipeline.isValid());
            closeDevice();
        }
        VelGpuCoreTest::GpuLogCapture log;
        openDevice();
        EXPECT_EQ(cacheData(), driverData);
        EXPECT_EQ(log.count("warning"), 0) << log.text();
    }
}

TEST_F(PipelineCacheTest, AFolderInTheFilesPlaceIsWarnedAboutAndTheDeviceGoesAsUsual)
{
    // Neither the new file nor the rename can take the folder's place.
    std::filesystem::create_directories(m_file);
    std::filesystem::create_directories(m_file.string() + ".new");
    VelGpuCoreTest::GpuLogCapture log;
    openDevice();
    EXPECT_EQ(log.count("warning: Cannot read the pipeline cache " + m_file.string() + "; starting with an empty cache"), 1)
            << log.text();
    EXPECT_TRUE(createTrianglePipeline(1, 1).pipeline.isValid());
    closeDevice();
    EXPECT_EQ(log.count("warning: Cannot write the pipeline cache"), 1) << log.text();
    EXPECT_TRUE(std::filesystem::is_directory(m_file));
}

} // namespace
} // namespace OkrelTest
