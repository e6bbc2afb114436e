#pragma once

#include <Brisel/gui/render/algorithm/imgui_keys.h>
#include <Brisel/gui/render/algorithm/overlay.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace Brisel::ImGui {

// A Dear ImGui user interface drawn over the output image. The overlay owns its own ImGui context
// (IO, style, font atlas) and the application's UI callback, and collects the platform's input
// events between frames; its renderer hands that input to ImGui before each frame it draws.
class Overlay : public AbstractOverlay
{
public:
    using UiCallback = std::function<void(ImGuiContext *)>;

    // Input collected since the last frame, in window pixels and the framework's input bits.
    struct InputState {
        int32_t mouseX = 0;
        int32_t mouseY = 0;
        uint32_t mouseButtons = 0; // 1 left, 2 middle, 4 right
        float wheelVertical = 0.0f; // notches
        float wheelHorizontal = 0.0f;
        uint32_t modifiers = 0; // of the last key event: 1 shift, 2 control, 4 alt, 8 meta
        std::string text; // UTF-8, the last text input only
        std::vector<std::pair<Key, bool>> keyEvents; // (key, down) in order
    };

    explicit Overlay(UiCallback uiCallback);
    ~Overlay() override;

    std::unique_ptr<AbstractOverlayRenderer> createRenderer(Renderer *renderer) override;

    // Collects mouse, wheel, key and text events; marks them accepted when the UI wants that
    // input (never a mouse move, so the scene keeps following the pointer).
    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *ev) override;

    // Hands the collected input to the context's IO and starts collecting anew. The renderer calls
    // it before each ImGui frame.
    void updateIO();
    // Calls the UI callback; an empty one throws std::bad_function_call.
    void callUiCallback(ImGuiContext *uiContext);

    const InputState &inputState() const { return m_input; }

    UiCallback uiCallback;
    ImGuiContext *context = nullptr;

private:
    InputState m_input;
};

} // namespace Brisel::ImGui
