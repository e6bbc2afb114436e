#pragma once

#include <WindowsServices/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace VelGui {

// UTF-8 to UTF-16 and back, for the Windows interface only. Failures (empty input included) log a
// warning and give an empty string.
WindowsServices::WideString utf8StringToWide(std::string_view text);
std::string wideStringToUtf8(WindowsServices::WideStringView text);

// The system's text for an error code, as the system gives it (usually ending with a line break), or
// "Unknown error " and the code.
std::string windowsErrorText(uint32_t code);

} // namespace VelGui
