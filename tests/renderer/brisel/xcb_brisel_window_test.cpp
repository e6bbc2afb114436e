// The render window the scene's GPU tests draw into: an X window of a private Xvfb server with a
// real surface, whose device is made on lavapipe and whose sizes follow the window at once.
#include <xcb_brisel_window.h>
#include <xvfb_display.h>

#include <VelGpu/adapter.h>
#include <VelGpu/buffer.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/device.h>

#include <gtest/gtest.h>

#include <memory>

namespace OkrelTest {
namespace {

using tav::brisel::SurfaceRect;

class XcbBriselWindowTest : public GpuTest
{
protected:
    GpuTestInstanceOptions instanceOptions() const override { return XcbBriselWindow::instanceOptions(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_display.isRunning());
        GpuTest::SetUp();
        if (HasFatalFailure())
            return;
        m_window = std::make_unique<XcbBriselWindow>(m_gpu->instance(), 160, 120);
    }

    void TearDown() override
    {
        m_device = {};
        m_window.reset();
        GpuTest::TearDown();
    }

    void expectSize(uint32_t width, uint32_t height)
    {
        EXPECT_EQ(m_window->width(), width);
        EXPECT_EQ(m_window->height(), height);
        EXPECT_EQ(m_window->surfaceRect(), (SurfaceRect{ 0.0f, 0.0f, float(width), float(height) }));
    }

    XvfbDisplay m_display{ 640, 480 };
    std::unique_ptr<XcbBriselWindow> m_window;
    VelGpu::Device m_device;
};

TEST_F(XcbBriselWindowTest, MakesADeviceOnLavapipeThatPresentsToTheWindow)
{
    VelGpu::Instance *instance = m_window->gpuInstance();
    VelGpu::Surface *surface = m_window->surface();
    ASSERT_TRUE(instance && instance->isValid());
    ASSERT_TRUE(surface && surface->isValid());

    m_device = m_window->createDevice();
    ASSERT_TRUE(m_device.isValid());
    EXPECT_EQ(m_device.adapter()->properties().deviceType, VelGpu::AdapterDeviceType::Cpu);
    EXPECT_TRUE(m_device.adapter()->supportsPresentation(surface->handle(), 0));
    expectSize(160, 120);
    EXPECT_EQ(m_window->devicePixelRatio(), 1.0f);
    // The same objects for the window's whole life.
    EXPECT_EQ(m_window->gpuInstance(), instance);
    EXPECT_EQ(m_window->surface(), surface);
}

TEST_F(XcbBriselWindowTest, AResizeIsSeenByTheVeryNextSizeQuery)
{
    m_device = m_window->createDevice();
    ASSERT_TRUE(m_device.isValid());
    const uint32_t sizes[][2] = { { 200, 100 }, { 64, 256 }, { 1, 1 }, { 160, 120 } };
    for (const auto &size : sizes) {
        m_window->resize(size[0], size[1]);
        expectSize(size[0], size[1]);
    }
}

TEST_F(XcbBriselWindowTest, AMinimisedWindowReportsZeroByZero)
{
    m_device = m_window->createDevice();
    ASSERT_TRUE(m_device.isValid());
    m_window->minimize();
    expectSize(0, 0);
    m_window->restore();
    expectSize(160, 120);
}

TEST_F(XcbBriselWindowTest, CursorPositionIsInWindowPixelsFromTheTopLeft)
{
    m_window->moveCursor(30, 90);
    EXPECT_EQ(m_window->cursorPosition(), glm::vec2(30.0f, 90.0f));
}

TEST_F(XcbBriselWindowTest, TheWindowOutlivesADeviceMadeFromIt)
{
    {
        VelGpu::Device device = m_window->createDevice();
        ASSERT_TRUE(device.isValid());
        VelGpu::Buffer buffer = device.createBuffer(
                { "vertices", 256, VelGpu::BufferUsageFlagBits::VertexBufferBit, VelGpu::MemoryUsage::CpuToGpu });
        EXPECT_TRUE(buffer.isValid());
    }
    // The window still answers after its device is gone; its own teardown (TearDown) then leaves
    // nothing behind for the validation layer or the address sanitizer to report.
    expectSize(160, 120);
    EXPECT_TRUE(m_window->surface()->isValid());
}

} // namespace
} // namespace OkrelTest
