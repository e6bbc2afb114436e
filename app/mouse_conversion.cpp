/*
 * Translates a Qt mouse event into the framework's press, release or move event. The position is
 * mapped into the given window and truncated first, then the event type picks the result: presses
 * and releases squeeze it into 16 bits, while a move passes on the 64-bit values. The changed
 * button and the held set go through one mapping, so their flags agree.
 */
#include <app/mouse_conversion.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>

namespace tav::qt {

namespace {

uint32_t frameworkButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return VelGui::LeftButton;
    case Qt::RightButton:
        return VelGui::RightButton;
    case Qt::MiddleButton:
        return VelGui::MiddleButton;
    default:
        return VelGui::NoButton;
    }
}

uint32_t frameworkButtons(Qt::MouseButtons buttons)
{
    // The flags are joined by OR, so left and right held together give both bits; a held side
    // button adds none.
    uint32_t held = VelGui::NoButton;
    for (Qt::MouseButton button : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton }) {
        if (buttons.testFlag(button))
            held |= frameworkButton(button);
    }
    return held;
}

// Press and release carry 16-bit coordinates; a position beyond them stays at the nearest edge
// instead of wrapping to the other side.
int16_t narrowed(int64_t coordinate)
{
    // 40000 becomes 32767 and -40000 becomes -32768.
    return static_cast<int16_t>(std::clamp<int64_t>(coordinate, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

} // namespace

FrameworkMouseEvent convertMouseEvent(const QMouseEvent &event, const QWindow &window)
{
    const auto timestamp = static_cast<uint32_t>(std::time(nullptr));
    // Starting from the global position makes the result relative to this window, even when
    // another one received the event.
    const QPointF position = window.mapFromGlobal(event.globalPosition());
    // Conversion to an integer truncates towards zero.
    const auto x = static_cast<int64_t>(position.x());
    const auto y = static_cast<int64_t>(position.y());
    // Qt reports no single button for a move, and the move event below carries only the held set.
    const uint32_t button = frameworkButton(event.button());
    const uint32_t buttons = frameworkButtons(event.buttons());

    switch (event.type()) {
    case QEvent::MouseButtonPress:
        return VelGui::MousePressEvent(timestamp, button, buttons, narrowed(x), narrowed(y));
    case QEvent::MouseButtonRelease:
        return VelGui::MouseReleaseEvent(timestamp, button, buttons, narrowed(x), narrowed(y));
    case QEvent::MouseMove:
        return VelGui::MouseMoveEvent(timestamp, buttons, x, y);
    default:
        return std::monostate();
    }
}

} // namespace tav::qt
