#pragma once

#include <functional>

namespace tav::qt {

// A keyboard shortcut from the configuration file. The main window tries these before its built-in
// keys, so a configured key replaces a built-in one.
struct KeyMapping
{
    // A Qt::Key value.
    int key = 0;
    // A Qt::KeyboardModifiers value; a press matches only with exactly these modifiers held.
    int modifiers = 0;
    std::function<void()> action;
};

} // namespace tav::qt
