/*
 * Maps keyboard scan codes to key codes through a table of 512 entries that is worked out at
 * compile time. The pairs are listed by hand, then spread into an array indexed by scan code. A
 * lookup is therefore one bounds check and one read, with no search and no setup at run time.
 */
#include <VelGui/platform/win32/win32_scan_codes.h>

#include <VelGui/keys.h>

#include <array>
#include <utility>

namespace VelGui {

namespace {

// Codes from 0x100 up have the extended-key bit set, which tells apart keys that share a low byte:
// 0x1C is Enter and 0x11C is keypad Enter. Each code must stay below 512, or building the table
// fails to compile. If a code is listed twice, the later pair wins without any error. Entries such
// as KeyF1 + 1 need the function keys to have consecutive values.
constexpr std::pair<uint16_t, int32_t> ScanCodes[] = {
    { 0x02, Key1 },
    { 0x03, Key2 },
    { 0x04, Key3 },
    { 0x05, Key4 },
    { 0x06, Key5 },
    { 0x07, Key6 },
    { 0x08, Key7 },
    { 0x09, Key8 },
    { 0x0A, Key9 },
    { 0x0B, Key0 },
    { 0x0C, KeyMinus },
    { 0x0D, KeyEqual },
    { 0x10, KeyQ },
    { 0x11, KeyW },
    { 0x12, KeyE },
    { 0x13, KeyR },
    { 0x14, KeyT },
    { 0x15, KeyY },
    { 0x16, KeyU },
    { 0x17, KeyI },
    { 0x18, KeyO },
    { 0x19, KeyP },
    { 0x1A, KeyLeftBracket },
    { 0x1B, KeyRightBracket },
    { 0x1E, KeyA },
    { 0x1F, KeyS },
    { 0x20, KeyD },
    { 0x21, KeyF },
    { 0x22, KeyG },
    { 0x23, KeyH },
    { 0x24, KeyJ },
    { 0x25, KeyK },
    { 0x26, KeyL },
    { 0x27, KeySemicolon },
    { 0x28, KeyApostrophe },
    { 0x29, KeyGraveAccent },
    { 0x2B, KeyBackslash },
    { 0x2C, KeyZ },
    { 0x2D, KeyX },
    { 0x2E, KeyC },
    { 0x2F, KeyV },
    { 0x30, KeyB },
    { 0x31, KeyN },
    { 0x32, KeyM },
    { 0x33, KeyComma },
    { 0x34, KeyPeriod },
    { 0x35, KeySlash },
    { 0x39, KeySpace },
    { 0x01, KeyEscape },
    { 0x1C, KeyEnter },
    { 0x0F, KeyTab },
    { 0x0E, KeyBackspace },
    { 0x152, KeyInsert },
    { 0x153, KeyDelete },
    { 0x14D, KeyRight },
    { 0x14B, KeyLeft },
    { 0x150, KeyDown },
    { 0x148, KeyUp },
    { 0x149, KeyPageUp },
    { 0x151, KeyPageDown },
    { 0x147, KeyHome },
    { 0x14F, KeyEnd },
    { 0x3A, KeyCapsLock },
    { 0x46, KeyScrollLock },
    { 0x145, KeyNumLock },
    { 0x137, KeyPrintScreen },
    { 0x45, KeyPause }, // what Pause sends after its E1 prefix
    { 0x146, KeyPause }, // Control + Pause (Break)
    { 0x3B, KeyF1 },
    { 0x3C, KeyF1 + 1 },
    { 0x3D, KeyF1 + 2 },
    { 0x3E, KeyF1 + 3 },
    { 0x3F, KeyF1 + 4 },
    { 0x40, KeyF1 + 5 },
    { 0x41, KeyF1 + 6 },
    { 0x42, KeyF1 + 7 },
    { 0x43, KeyF1 + 8 },
    { 0x44, KeyF10 },
    { 0x57, KeyF11 },
    { 0x58, KeyF12 },
    { 0x64, KeyF13 },
    { 0x65, KeyF13 + 1 },
    { 0x66, KeyF13 + 2 },
    { 0x67, KeyF13 + 3 },
    { 0x68, KeyF13 + 4 },
    { 0x69, KeyF13 + 5 },
    { 0x6A, KeyF13 + 6 },
    { 0x6B, KeyF13 + 7 },
    { 0x6C, KeyF13 + 8 },
    { 0x6D, KeyF13 + 9 },
    { 0x6E, KeyF13 + 10 },
    { 0x76, KeyF24 },
    { 0x52, KeyKeypad0 },
    { 0x4F, KeyKeypad1 },
    { 0x50, KeyKeypad2 },
    { 0x51, KeyKeypad3 },
    { 0x4B, KeyKeypad4 },
    { 0x4C, KeyKeypad5 },
    { 0x4D, KeyKeypad6 },
    { 0x47, KeyKeypad7 },
    { 0x48, KeyKeypad8 },
    { 0x49, KeyKeypad9 },
    { 0x53, KeyKeypadDecimal },
    { 0x135, KeyKeypadDivide },
    { 0x37, KeyKeypadMultiply },
    { 0x4A, KeyKeypadSubtract },
    { 0x4E, KeyKeypadAdd },
    { 0x11C, KeyKeypadEnter },
    { 0x59, KeyKeypadEqual },
    { 0x2A, KeyLeftShift },
    { 0x1D, KeyLeftControl },
    { 0x38, KeyLeftAlt },
    { 0x15B, KeyLeftSuper },
    { 0x36, KeyRightShift },
    { 0x11D, KeyRightControl },
    { 0x138, KeyRightAlt },
    { 0x15C, KeyRightSuper },
    { 0x15D, KeyMenu },
};

constexpr std::array<int16_t, 512> Table = [] {
    std::array<int16_t, 512> table{};
    // Zero-filled entries would read as key code 0, so unlisted codes are set to -1 first.
    table.fill(-1);
    // Key codes must fit in 16 signed bits, because the cast would change a larger value silently.
    for (const auto &[scanCode, key] : ScanCodes)
        table[scanCode] = static_cast<int16_t>(key);
    return table;
}();

} // namespace

int32_t scanCodeToKey(uint32_t scanCode)
{
    // The bounds check comes before the read: 0x148 gives KeyUp and 0x54 is unlisted and gives -1,
    // while 0x200 is past the end and gives -1 without touching the table.
    return scanCode < Table.size() ? Table[scanCode] : -1;
}

} // namespace VelGui
