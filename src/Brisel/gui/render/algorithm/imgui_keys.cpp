/*
 * Turns the framework's key codes into ImGui key events, in one of two ways picked by the
 * library's version at compile time. From 1.87 on, a key goes straight into ImGui's event queue.
 * Before that, prepareKeyInput must first fill the context's key map, and addKeyEvent then writes
 * the key's state into the slot that map names.
 */
#include "imgui_keys.h"

#include <imgui.h>

#include <iterator>

namespace Brisel::ImGui {

// A code that is not listed has no named key: 65 gives Key::A, while 66 finds nothing.
const std::unordered_map<int32_t, Key> keyTable = {
    { 258, Key::Tab },      { 263, Key::LeftArrow }, { 262, Key::RightArrow }, { 265, Key::UpArrow },
    { 264, Key::DownArrow }, { 266, Key::PageUp },   { 267, Key::PageDown },   { 268, Key::Home },
    { 269, Key::End },      { 260, Key::Insert },    { 261, Key::Delete },     { 259, Key::Backspace },
    { 32, Key::Space },     { 257, Key::Enter },     { 256, Key::Escape },     { 350, Key::KeypadEnter },
    { 65, Key::A },         { 67, Key::C },          { 86, Key::V },           { 88, Key::X },
    { 89, Key::Y },         { 90, Key::Z },
};

#if IMGUI_VERSION_NUM >= 18700

void prepareKeyInput(ImGuiIO &)
{
}

void addKeyEvent(ImGuiIO &io, Key key, bool down)
{
    // The plain cast holds only while Key's numbers equal the library's own ImGuiKey values.
    io.AddKeyEvent(static_cast<ImGuiKey>(key), down);
}

#else

namespace {

// Each named key keeps its state in KeysDown at its number above 512; the key map tells ImGui where.
int keysDownIndex(Key key)
{
    // Tab (512) gets slot 0 and KeypadEnter (627) slot 115.
    return static_cast<int>(key) - static_cast<int>(Key::Tab);
}

struct LegacyKey {
    Key key;
    ImGuiKey legacy;
};

constexpr LegacyKey legacyKeys[] = {
    { Key::Tab, ImGuiKey_Tab },
    { Key::LeftArrow, ImGuiKey_LeftArrow },
    { Key::RightArrow, ImGuiKey_RightArrow },
    { Key::UpArrow, ImGuiKey_UpArrow },
    { Key::DownArrow, ImGuiKey_DownArrow },
    { Key::PageUp, ImGuiKey_PageUp },
    { Key::PageDown, ImGuiKey_PageDown },
    { Key::Home, ImGuiKey_Home },
    { Key::End, ImGuiKey_End },
    { Key::Insert, ImGuiKey_Insert },
    { Key::Delete, ImGuiKey_Delete },
    { Key::Backspace, ImGuiKey_Backspace },
    { Key::Space, ImGuiKey_Space },
    { Key::Enter, ImGuiKey_Enter },
    { Key::Escape, ImGuiKey_Escape },
    { Key::KeypadEnter, ImGuiKey_KeyPadEnter },
    { Key::A, ImGuiKey_A },
    { Key::C, ImGuiKey_C },
    { Key::V, ImGuiKey_V },
    { Key::X, ImGuiKey_X },
    { Key::Y, ImGuiKey_Y },
    { Key::Z, ImGuiKey_Z },
};
static_assert(std::size(legacyKeys) == ImGuiKey_COUNT, "every key of the library is mapped");

} // namespace

void prepareKeyInput(ImGuiIO &io)
{
    for (const LegacyKey &entry : legacyKeys)
        io.KeyMap[entry.legacy] = keysDownIndex(entry.key);
}

void addKeyEvent(ImGuiIO &io, Key key, bool down)
{
    const int index = keysDownIndex(key);
    // Keeps a Key value outside the array, such as one below Tab, from writing outside KeysDown.
    if (index >= 0 && index < static_cast<int>(std::size(io.KeysDown)))
        io.KeysDown[index] = down;
}

#endif

} // namespace Brisel::ImGui
