#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace WindowsServices {

// Error codes, numbered as the platform numbers them, that this layer reports.
namespace ErrorCode {
inline constexpr uint32_t Success = 0;
inline constexpr uint32_t FileNotFound = 2;
inline constexpr uint32_t PathNotFound = 3;
inline constexpr uint32_t TooManyOpenFiles = 4;
inline constexpr uint32_t AccessDenied = 5;
inline constexpr uint32_t InvalidHandle = 6;
inline constexpr uint32_t NotEnoughMemory = 8;
inline constexpr uint32_t GeneralFailure = 31;
inline constexpr uint32_t InvalidParameter = 87;
inline constexpr uint32_t InsufficientBuffer = 122;
inline constexpr uint32_t NoUnicodeTranslation = 1113;
inline constexpr uint32_t InvalidWindowHandle = 1400;
inline constexpr uint32_t ClassAlreadyExists = 1410;
inline constexpr uint32_t ClassDoesNotExist = 1411;
inline constexpr uint32_t ClassHasWindows = 1412;
inline constexpr uint32_t NotEnoughQuota = 1816;
inline constexpr uint32_t SocketInvalidArgument = 10022;
inline constexpr uint32_t NotASocket = 10038;
inline constexpr uint32_t ConnectionReset = 10054;
inline constexpr uint32_t ConnectionRefused = 10061;
} // namespace ErrorCode

// The calling thread's last error, set by a failing call of this layer.
uint32_t lastError();
void setLastError(uint32_t code);

// Sets the last error from a failed system call's errno.
void setLastErrorFromErrno(int error);

// The system's message text for a code, ending with a line break as the platform gives it; nothing
// when the code has no text.
std::optional<std::string> systemMessageText(uint32_t code);

} // namespace WindowsServices
