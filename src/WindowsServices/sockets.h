#pragma once

#include <WindowsServices/types.h>

#include <cstdint>

namespace WindowsServices {

// Network events of asyncSelect, as bits of its mask and as the event word of its messages.
namespace NetworkEvent {
inline constexpr long Read = 0x01;
inline constexpr long Write = 0x02;
inline constexpr long OutOfBand = 0x04;
inline constexpr long Accept = 0x08;
inline constexpr long Connect = 0x10;
inline constexpr long Close = 0x20;
} // namespace NetworkEvent

inline constexpr int SocketError = -1;

// Asks for the socket's readiness as messages to the window: wParam the socket, lParam the event in
// its low word and an error code in its high word. The socket is made non-blocking. A read is
// announced again while unread data remains once the previous announcement was taken from the queue;
// write (and connect) when the socket becomes writable; close once. Mask 0 stops the messages.
// Returns 0, or SocketError with the last error set (NotASocket, SocketInvalidArgument).
int asyncSelect(int socket, WindowHandle window, uint32_t message, long eventMask);

inline uint16_t socketEventOf(LParam lParam) { return static_cast<uint16_t>(lParam & 0xFFFF); }
inline uint16_t socketErrorOf(LParam lParam) { return static_cast<uint16_t>((lParam >> 16) & 0xFFFF); }

} // namespace WindowsServices
