/*
 * Connects later changes of the window's title to setTitle; the current title is not applied.
 */
#include <VelGui/abstract_platform_window.h>

#include <VelGui/window.h>

namespace VelGui {

AbstractPlatformWindow::AbstractPlatformWindow(Window *window)
    : m_window(window)
    , m_titleConnection(window->title.valueChanged.connect(&AbstractPlatformWindow::setTitle, this))
{
}

} // namespace VelGui
