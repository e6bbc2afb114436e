#pragma once

#include <renderer/brisel/brisel_window.h>

#include <VelGpu/device.h>

namespace OkrelTest {

// A render window without a GPU for the scene's tests: the test sets what it reports. It has no
// instance or surface, and its device is empty.
class FakeBriselWindow : public tav::brisel::BriselWindow
{
public:
    FakeBriselWindow(uint32_t width = 800, uint32_t height = 600)
        : m_width(width)
        , m_height(height)
    {
    }

    void setSize(uint32_t width, uint32_t height)
    {
        m_width = width;
        m_height = height;
    }
    void setCursorPosition(const glm::vec2 &position) { m_cursorPosition = position; }
    void setDevicePixelRatio(float ratio) { m_devicePixelRatio = ratio; }

    uint32_t width() const override { return m_width; }
    uint32_t height() const override { return m_height; }
    tav::brisel::SurfaceRect surfaceRect() const override
    {
        return { 0.0f, 0.0f, static_cast<float>(m_width), static_cast<float>(m_height) };
    }
    glm::vec2 cursorPosition() const override { return m_cursorPosition; }
    float devicePixelRatio() const override { return m_devicePixelRatio; }
    VelGpu::Instance *gpuInstance() override { return nullptr; }
    VelGpu::Surface *surface() override { return nullptr; }
    VelGpu::Device createDevice() override { return {}; }

private:
    uint32_t m_width;
    uint32_t m_height;
    glm::vec2 m_cursorPosition{ 0.0f };
    float m_devicePixelRatio = 1.0f;
};

} // namespace OkrelTest
