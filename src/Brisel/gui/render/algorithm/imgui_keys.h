#pragma once

#include <cstdint>
#include <unordered_map>

struct ImGuiIO;

namespace Brisel::ImGui {

// ImGui's named keys, numbered as ImGui 1.87 and later number them. Older versions of the library
// know only these 22 keys, through a key map; addKeyEvent hides the difference.
enum class Key : int32_t {
    Tab = 512,
    LeftArrow = 513,
    RightArrow = 514,
    UpArrow = 515,
    DownArrow = 516,
    PageUp = 517,
    PageDown = 518,
    Home = 519,
    End = 520,
    Insert = 521,
    Delete = 522,
    Backspace = 523,
    Space = 524,
    Enter = 525,
    Escape = 526,
    A = 546,
    C = 548,
    V = 567,
    X = 569,
    Y = 570,
    Z = 571,
    KeypadEnter = 627,
};

// The framework's key codes that reach ImGui as keys; every other key reaches it only as text.
extern const std::unordered_map<int32_t, Key> keyTable;

// Prepares a fresh context's IO for addKeyEvent; the Overlay calls it when it makes its context.
void prepareKeyInput(ImGuiIO &io);
// Hands ImGui a press or release of the key. With a library older than 1.87 the key's state is
// what the next frame sees, so a press and release between two frames is lost.
void addKeyEvent(ImGuiIO &io, Key key, bool down);

} // namespace Brisel::ImGui
