/*
 * Ties a window's properties to its platform window in both directions. Changes to visible, width
 * and height are passed on to the native side, while resize and mouse move events coming back
 * update the stored size and cursor position. A flag marks sizes that came from the platform, so
 * that they are not sent back to it.
 */
#include <VelGui/window.h>

#include <VelGui/abstract_platform_window.h>
#include <VelGui/gui_application.h>
#include <VelGui/input_events.h>

#include <VelUtils/logging.h>

namespace VelGui {

Window::Window()
{
    // The cast also gives null when there is no application instance at all.
    auto *application = dynamic_cast<GuiApplication *>(VelFoundation::CoreApplication::instance());
    if (!application) {
        VEL_DEFAULT_LOG_ERROR("A window needs a GUI application; this one has no platform side");
        return;
    }
    m_platformWindow = application->guiPlatformIntegration()->createPlatformWindow(this);
    if (!m_platformWindow)
        return;
    // Connected only once a platform window exists, which is why the two handlers use
    // m_platformWindow without a null check.
    m_visibleConnection = visible.valueChanged.connect(&Window::onVisibleChanged, this);
    m_widthConnection = width.valueChanged.connect([this] { onSizeChanged(); });
    m_heightConnection = height.valueChanged.connect([this] { onSizeChanged(); });
}

Window::~Window()
{
    if (m_platformWindow)
        m_platformWindow->destroy();
}

bool Window::create()
{
    return m_platformWindow && m_platformWindow->create();
}

void Window::destroy()
{
    if (m_platformWindow)
        m_platformWindow->destroy();
}

void Window::lockCursor()
{
    if (m_platformWindow)
        m_platformWindow->lockCursor();
}

void Window::unlockCursor()
{
    if (m_platformWindow)
        m_platformWindow->unlockCursor();
}

void Window::enableRawMouseInput()
{
    if (m_platformWindow)
        m_platformWindow->enableRawMouseInput();
}

void Window::disableRawMouseInput()
{
    if (m_platformWindow)
        m_platformWindow->disableRawMouseInput();
}

void Window::onVisibleChanged(bool isVisible)
{
    if (!isVisible) {
        m_platformWindow->hide();
        return;
    }
    if (!m_platformWindow->isCreated() && !m_platformWindow->create())
        return;
    m_platformWindow->show();
}

// Runs separately for each dimension: going from 800x600 to 1024x768 by setting width and then
// height asks for 1024x600 first.
void Window::onSizeChanged()
{
    // A size the platform reported is already the native one.
    if (!m_applyingResize && m_platformWindow->isCreated())
        m_platformWindow->setSize(width, height);
}

void Window::event(VelFoundation::EventReceiver *target, VelFoundation::Event *ev)
{
    if (target == this) {
        if (ev->type() == VelFoundation::Event::Resize) {
            const auto *resize = static_cast<VelFoundation::ResizeEvent *>(ev);
            // Covers both assignments, since after the first one the pair is half updated and
            // would be sent to the platform as a wrong size.
            m_applyingResize = true;
            try {
                width = resize->width;
                height = resize->height;
            } catch (...) {
                // Assigning a property runs its connected handlers, which may throw. A flag left
                // set would stop later size changes from reaching the native window.
                m_applyingResize = false;
                throw;
            }
            m_applyingResize = false;
        } else if (ev->type() == VelFoundation::Event::MouseMove) {
            const auto *move = static_cast<MouseMoveEvent *>(ev);
            m_cursorPosition = { move->xPos, move->yPos };
        }
    }
    Object::event(target, ev);
}

} // namespace VelGui
