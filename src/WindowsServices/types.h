#pragma once

// Handles, message records and constants of the small Windows-services layer that stands in, on Linux,
// for the services the framework's Windows platform code calls.
#include <cstdint>
#include <string>
#include <string_view>

namespace WindowsServices {

struct WindowObject;
struct EventObject;
struct ModuleObject;
struct IconObject;
struct CursorObject;
struct BrushObject;

using WindowHandle = WindowObject *;
using EventHandle = EventObject *;
using ModuleHandle = const ModuleObject *;
using IconHandle = const IconObject *;
using CursorHandle = const CursorObject *;
using BrushHandle = const BrushObject *;

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
using TimerId = uintptr_t;

using WindowProcedure = LResult (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
using TimerProcedure = void (*)(WindowHandle window, uint32_t message, TimerId id, uint32_t time);

// Text at this interface is UTF-16, whatever the width of wchar_t on the host.
using WideChar = char16_t;
using WideString = std::u16string;
using WideStringView = std::u16string_view;

// Parent of a window that only receives messages: no display, no input.
inline const WindowHandle MessageOnlyParent = reinterpret_cast<WindowHandle>(static_cast<intptr_t>(-3));

namespace MessageId {
inline constexpr uint32_t Null = 0x0000;
inline constexpr uint32_t Create = 0x0001;
inline constexpr uint32_t Destroy = 0x0002;
inline constexpr uint32_t Close = 0x0010;
inline constexpr uint32_t Quit = 0x0012;
inline constexpr uint32_t Timer = 0x0113;
inline constexpr uint32_t User = 0x0400;
} // namespace MessageId

struct Message
{
    WindowHandle window = nullptr;
    uint32_t message = MessageId::Null;
    WParam wParam = 0;
    LParam lParam = 0;
    uint32_t time = 0; // milliseconds of the monotonic clock when the message was queued
};

// Flags of peekMessage.
inline constexpr uint32_t PeekNoRemove = 0x0;
inline constexpr uint32_t PeekRemove = 0x1;

// Kinds of queue input a wait may end on.
namespace QueueStatus {
inline constexpr uint32_t Key = 0x0001;
inline constexpr uint32_t MouseMove = 0x0002;
inline constexpr uint32_t MouseButton = 0x0004;
inline constexpr uint32_t PostMessage = 0x0008;
inline constexpr uint32_t Timer = 0x0010;
inline constexpr uint32_t Paint = 0x0020;
inline constexpr uint32_t SendMessage = 0x0040;
inline constexpr uint32_t HotKey = 0x0080;
inline constexpr uint32_t AllPostMessage = 0x0100;
inline constexpr uint32_t RawInput = 0x0400;
inline constexpr uint32_t Touch = 0x0800;
inline constexpr uint32_t Pointer = 0x1000;
inline constexpr uint32_t AllInput = 0x04FF;
} // namespace QueueStatus

// Results of the waits; an input result is WaitObject0 plus the number of handles.
inline constexpr uint32_t WaitObject0 = 0x00000000;
inline constexpr uint32_t WaitTimeout = 0x00000102;
inline constexpr uint32_t WaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t Infinite = 0xFFFFFFFF;

} // namespace WindowsServices
