#include <app/brisel_renderer_qt.h>

#include <app/brisel_window_qt.h>
#include <app/mouse_conversion.h>

#include <type_traits>
#include <utility>

BriselRendererQt::BriselRendererQt(BriselWindowQt *window, const tav::StereoCamera &camera,
                                   tav::brisel::RendererCallback callback)
    : BriselRenderer(window, camera, std::move(callback))
{
}

BriselRendererQt::~BriselRendererQt() = default;

QWindow *BriselRendererQt::window() const
{
    // Only a BriselWindowQt was ever given to the base.
    return static_cast<BriselWindowQt *>(BriselRenderer::window())->window();
}

void BriselRendererQt::forwardMouseEvent(QMouseEvent *event)
{
    tav::qt::FrameworkMouseEvent converted = tav::qt::convertMouseEvent(*event, *window());
    std::visit(
            [this](auto &frameworkEvent) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(frameworkEvent)>, std::monostate>)
                    handleMouseEvent(&frameworkEvent);
            },
            converted);
}
