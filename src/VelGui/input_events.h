#pragma once

#include <VelFoundation/event.h>

#include <cstdint>
#include <string>

namespace VelGui {

enum MouseButton : uint32_t {
    NoButton = 0,
    LeftButton = 1,
    MiddleButton = 2,
    RightButton = 4,
};
using MouseButtons = uint32_t; // a set of MouseButton bits

enum KeyboardModifier : uint32_t {
    NoModifier = 0,
    ShiftModifier = 1,
    ControlModifier = 2,
    AltModifier = 4,
    SuperModifier = 8, // either logo key held
    CapsLockModifier = 16, // Caps Lock toggled on
    NumLockModifier = 32, // Num Lock toggled on
};
using KeyboardModifiers = uint32_t; // a set of KeyboardModifier bits

// Timestamps are in the producer's unit (the platform window: milliseconds of the message clock).

class MouseButtonEvent : public VelFoundation::Event
{
public:
    MouseButtonEvent(uint16_t type, uint32_t timestamp, uint32_t button, uint32_t buttons, int16_t xPos, int16_t yPos)
        : Event(type)
        , timestamp(timestamp)
        , button(button)
        , buttons(buttons)
        , xPos(xPos)
        , yPos(yPos)
    {
    }

    uint32_t timestamp;
    uint32_t button; // the MouseButton that changed
    uint32_t buttons; // the MouseButtons held after the change
    int16_t xPos; // client coordinates
    int16_t yPos;
};

class MousePressEvent : public MouseButtonEvent
{
public:
    MousePressEvent(uint32_t timestamp, uint32_t button, uint32_t buttons, int16_t xPos, int16_t yPos)
        : MouseButtonEvent(MousePress, timestamp, button, buttons, xPos, yPos)
    {
    }
};

class MouseReleaseEvent : public MouseButtonEvent
{
public:
    MouseReleaseEvent(uint32_t timestamp, uint32_t button, uint32_t buttons, int16_t xPos, int16_t yPos)
        : MouseButtonEvent(MouseRelease, timestamp, button, buttons, xPos, yPos)
    {
    }
};

class MouseMoveEvent : public VelFoundation::Event
{
public:
    MouseMoveEvent(uint32_t timestamp, uint32_t buttons, int64_t xPos, int64_t yPos)
        : Event(MouseMove)
        , timestamp(timestamp)
        , buttons(buttons)
        , xPos(xPos)
        , yPos(yPos)
    {
    }

    uint32_t timestamp;
    uint32_t buttons;
    int64_t xPos;
    int64_t yPos;
};

// Deltas in the platform's wheel units, 120 per notch.
class MouseWheelEvent : public VelFoundation::Event
{
public:
    MouseWheelEvent(uint32_t timestamp, int32_t xDelta, int32_t yDelta)
        : Event(MouseWheel)
        , timestamp(timestamp)
        , xDelta(xDelta)
        , yDelta(yDelta)
    {
    }

    uint32_t timestamp;
    int32_t xDelta;
    int32_t yDelta;
};

class KeyEvent : public VelFoundation::Event
{
public:
    KeyEvent(uint16_t type, uint32_t timestamp, uint8_t nativeKeycode, int32_t key, uint32_t modifiers)
        : Event(type)
        , timestamp(timestamp)
        , nativeKeycode(nativeKeycode)
        , key(key)
        , modifiers(modifiers)
    {
    }

    uint32_t timestamp;
    uint8_t nativeKeycode; // the low 8 bits of the scan code
    int32_t key; // a key code, -1 when the scan code has none
    uint32_t modifiers; // KeyboardModifiers
};

class KeyPressEvent : public KeyEvent
{
public:
    KeyPressEvent(uint32_t timestamp, uint8_t nativeKeycode, int32_t key, uint32_t modifiers)
        : KeyEvent(KeyPress, timestamp, nativeKeycode, key, modifiers)
    {
    }
};

class KeyReleaseEvent : public KeyEvent
{
public:
    KeyReleaseEvent(uint32_t timestamp, uint8_t nativeKeycode, int32_t key, uint32_t modifiers)
        : KeyEvent(KeyRelease, timestamp, nativeKeycode, key, modifiers)
    {
    }
};

class TextInputEvent : public VelFoundation::Event
{
public:
    explicit TextInputEvent(std::string text)
        : Event(TextInput)
        , text(std::move(text))
    {
    }

    std::string text; // UTF-8
};

} // namespace VelGui
