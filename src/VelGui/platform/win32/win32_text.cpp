/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into messages. Both
 * conversions make two calls, one to measure and one to fill a string of exactly that length.
 */
#include <VelGui/platform/win32/win32_text.h>

#include <VelUtils/logging.h>

#include <WindowsServices/errors.h>
#include <WindowsServices/text.h>

namespace VelGui {

namespace WS = WindowsServices;

WS::WideString utf8StringToWide(std::string_view text)
{
    // With no buffer the call returns the length needed, counted in UTF-16 units: "é" is two bytes
    // but one unit.
    const int length = WS::utf8ToUtf16(text, nullptr, 0);
    if (length == 0) {
        VEL_DEFAULT_LOG_WARN("Failed to convert string from UTF-8");
        return {};
    }
    WS::WideString result(static_cast<size_t>(length), u'\0');
    if (WS::utf8ToUtf16(text, result.data(), length) == 0) {
        VEL_DEFAULT_LOG_WARN("Failed to convert string from UTF-8");
        return {};
    }
    return result;
}

std::string wideStringToUtf8(WS::WideStringView text)
{
    // Here the length is in bytes, so one unit may need up to three.
    const int length = WS::utf16ToUtf8(text, nullptr, 0);
    if (length == 0) {
        VEL_DEFAULT_LOG_WARN("Failed to convert string to UTF-8");
        return {};
    }
    std::string result(static_cast<size_t>(length), '\0');
    if (WS::utf16ToUtf8(text, result.data(), length) == 0) {
        VEL_DEFAULT_LOG_WARN("Failed to convert string to UTF-8");
        return {};
    }
    return result;
}

std::string windowsErrorText(uint32_t code)
{
    if (auto text = WS::systemMessageText(code))
        return *text;
    return "Unknown error " + std::to_string(code);
}

} // namespace VelGui
