#pragma once

#include <renderer/brisel/brisel_window.h>

#include <Brisel/gui/render/algorithm/algorithm.h>

namespace tav::brisel {

// Tells the framework's render targets how large the program's window is. The window's size is
// already in device pixels, so the scale factor is 1 whatever the screen's pixel ratio.
class BriselWindowExtentWatcher : public Brisel::WindowExtentWatcher
{
public:
    // The window is not owned and must outlive the watcher's use.
    explicit BriselWindowExtentWatcher(BriselWindow *window)
        : m_window(window)
    {
    }

    uint32_t width() override { return m_window->width(); }
    uint32_t height() override { return m_window->height(); }
    float scaleFactor() override { return 1.0f; }

private:
    BriselWindow *m_window;
};

} // namespace tav::brisel
