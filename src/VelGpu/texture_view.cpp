#include <VelGpu/texture_view.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

TextureView::TextureView(VulkanGraphicsApi *api, const Handle<TextureView_t> &view)
    : m_api(api)
    , m_view(view)
{
}

TextureView::~TextureView()
{
    release();
}

TextureView::TextureView(TextureView &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_view(std::exchange(other.m_view, {}))
{
}

TextureView &TextureView::operator=(TextureView &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_view = std::exchange(other.m_view, {});
    }
    return *this;
}

void TextureView::release()
{
    if (m_view.isValid())
        m_api->resourceManager()->deleteTextureView(m_view);
    m_view = {};
}

} // namespace VelGpu
