#pragma once

#include <WindowsServices/types.h>

#include <string_view>

namespace WindowsServices {

// Both conversions follow the platform's two-call scheme: with no output buffer (capacity 0) they
// return the length the result needs, in code units; otherwise they fill the buffer and return the
// length written. They return 0 and set the last error for empty input (InvalidParameter) and for a
// buffer that is too small (InsufficientBuffer). Malformed input is not an error: each malformed
// sequence becomes U+FFFD, as the platform does when no flags are given.
int utf8ToUtf16(std::string_view text, WideChar *output, int outputCapacity);
int utf16ToUtf8(WideStringView text, char *output, int outputCapacity);

} // namespace WindowsServices
