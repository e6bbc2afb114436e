/*
 * Keeps one ImGui context per overlay and buffers input for it between frames. event() only
 * records what arrived and answers whether the UI wants it; updateIO() later moves the record into
 * the context's IO, just before the renderer starts an ImGui frame. ImGui works on a global
 * current context, so each method that touches the IO selects this overlay's context first.
 */
#include "imgui_overlay.h"

#include "imgui_overlay_renderer.h"

#include <VelFoundation/event.h>
#include <VelGui/input_events.h>

#include <imgui.h>

namespace Brisel::ImGui {

Overlay::Overlay(UiCallback callback)
    : uiCallback(std::move(callback))
{
    // CreateContext leaves an already current context in place, so the new one is selected
    // explicitly; otherwise a second overlay would configure the first one's IO.
    context = ::ImGui::CreateContext(nullptr);
    ::ImGui::SetCurrentContext(context);
    ImGuiIO &io = ::ImGui::GetIO();
    // The overlay's windows are placed by the program; nothing is saved into the working folder.
    io.IniFilename = nullptr;
    prepareKeyInput(io);
}

Overlay::~Overlay()
{
    // The base destructor announces the destruction afterwards; renderers then stop using the
    // context, which is already gone.
    ::ImGui::DestroyContext(context);
    context = nullptr;
}

std::unique_ptr<AbstractOverlayRenderer> Overlay::createRenderer(Renderer *renderer)
{
    return std::make_unique<OverlayRenderer>(this, renderer);
}

void Overlay::event(VelFoundation::EventReceiver *target, VelFoundation::Event *ev)
{
    using VelFoundation::Event;
    ::ImGui::SetCurrentContext(context);
    // The Want flags were worked out by the latest ImGui frame, so acceptance follows the UI as
    // last built.
    const ImGuiIO &io = ::ImGui::GetIO();
    switch (ev->type()) {
    case Event::MousePress:
    case Event::MouseRelease:
        m_input.mouseButtons = static_cast<VelGui::MouseButtonEvent *>(ev)->buttons;
        ev->setAccepted(io.WantCaptureMouse);
        break;
    case Event::MouseMove: {
        const auto *move = static_cast<VelGui::MouseMoveEvent *>(ev);
        m_input.mouseX = static_cast<int32_t>(move->xPos);
        m_input.mouseY = static_cast<int32_t>(move->yPos);
        ev->setAccepted(false);
        break;
    }
    case Event::MouseWheel: {
        const auto *wheel = static_cast<VelGui::MouseWheelEvent *>(ev);
        // 120 units make one notch: a delta of 240 gives 2, and -60 gives -0.5.
        m_input.wheelHorizontal = static_cast<float>(wheel->xDelta) / 120.0f;
        m_input.wheelVertical = static_cast<float>(wheel->yDelta) / 120.0f;
        ev->setAccepted(io.WantCaptureMouse);
        break;
    }
    case Event::KeyPress:
    case Event::KeyRelease: {
        const auto *key = static_cast<VelGui::KeyEvent *>(ev);
        m_input.modifiers = key->modifiers;
        if (const auto found = keyTable.find(key->key); found != keyTable.end())
            m_input.keyEvents.emplace_back(found->second, ev->type() == Event::KeyPress);
        ev->setAccepted(io.WantCaptureKeyboard);
        break;
    }
    case Event::TextInput:
        m_input.text = static_cast<VelGui::TextInputEvent *>(ev)->text;
        ev->setAccepted(io.WantTextInput);
        break;
    default:
        break;
    }
    AbstractOverlay::event(target, ev);
}

void Overlay::updateIO()
{
    ::ImGui::SetCurrentContext(context);
    ImGuiIO &io = ::ImGui::GetIO();
    // ImGui works in framebuffer pixels; the window reports logical ones.
    const float scale = io.FontGlobalScale;
    io.MousePos = ImVec2(static_cast<float>(m_input.mouseX) * scale, static_cast<float>(m_input.mouseY) * scale);
    // ImGui orders buttons left, right, middle, unlike the mask, where middle is 2 and right is 4;
    // the bits are therefore tested one by one.
    io.MouseDown[0] = (m_input.mouseButtons & VelGui::LeftButton) != 0;
    io.MouseDown[1] = (m_input.mouseButtons & VelGui::RightButton) != 0;
    io.MouseDown[2] = (m_input.mouseButtons & VelGui::MiddleButton) != 0;
    io.MouseWheelH = m_input.wheelHorizontal;
    io.MouseWheel = m_input.wheelVertical;
    // Wheel, text and key events happen once and are cleared, or one notch would scroll again in
    // every frame; position, buttons and modifiers are lasting states and stay.
    m_input.wheelHorizontal = 0.0f;
    m_input.wheelVertical = 0.0f;
    for (const auto &[key, down] : m_input.keyEvents)
        addKeyEvent(io, key, down);
    io.KeyCtrl = (m_input.modifiers & VelGui::ControlModifier) != 0;
    io.KeyShift = (m_input.modifiers & VelGui::ShiftModifier) != 0;
    io.KeyAlt = (m_input.modifiers & VelGui::AltModifier) != 0;
    io.KeySuper = (m_input.modifiers & VelGui::SuperModifier) != 0;
    io.AddInputCharactersUTF8(m_input.text.c_str());
    m_input.text.clear();
    m_input.keyEvents.clear();
}

void Overlay::callUiCallback(ImGuiContext *uiContext)
{
    uiCallback(uiContext);
}

} // namespace Brisel::ImGui
