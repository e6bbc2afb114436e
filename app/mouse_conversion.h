#pragma once

#include <VelGui/input_events.h>

#include <variant>

class QMouseEvent;
class QWindow;

namespace tav::qt {

// A Qt mouse event as the framework's: a press, a release, a move, or nothing for other types.
using FrameworkMouseEvent =
        std::variant<std::monostate, VelGui::MousePressEvent, VelGui::MouseReleaseEvent, VelGui::MouseMoveEvent>;

// Buttons become the framework's (left 1, middle 2, right 4; other buttons 0 or dropped from the
// held set), the position is the event's global one mapped into the window and truncated towards
// zero, the timestamp the calendar time in whole seconds.
FrameworkMouseEvent convertMouseEvent(const QMouseEvent &event, const QWindow &window);

} // namespace tav::qt
