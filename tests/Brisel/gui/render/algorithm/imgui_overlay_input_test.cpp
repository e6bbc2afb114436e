// The ImGui overlay without a GPU: the key shim on the installed library, the input an overlay
// collects from platform events and hands to ImGui before a frame, and the scissor of a draw command
// on targets in every rotation.
#include <Brisel/gui/render/algorithm/imgui_keys.h>
#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/algorithm/imgui_overlay_renderer.h>

#include <VelGui/input_events.h>

#include <imgui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Brisel::ImGui::Key;
using Brisel::ImGui::Overlay;

// Feeds platform events to an Overlay and runs whole ImGui frames without a renderer. An event
// goes in through send and is kept in the overlay's inputState; runFrame then has updateIO hand
// that state to ImGui before NewFrame, and the tests read the outcome from ImGuiIO or keyHeld.
// ImGui's current context is global, so the helpers that touch it select the overlay's context
// first. The order of allKeys matters, because keyHeld uses a position in it to index its legacy
// list. The scissor test needs no context and checks a plain function against a table.
const std::vector<Key> allKeys = { Key::Tab,    Key::LeftArrow, Key::RightArrow, Key::UpArrow, Key::DownArrow,
                                   Key::PageUp, Key::PageDown,  Key::Home,       Key::End,     Key::Insert,
                                   Key::Delete, Key::Backspace, Key::Space,      Key::Enter,   Key::Escape,
                                   Key::KeypadEnter, Key::A,    Key::C,          Key::V,       Key::X,
                                   Key::Y,      Key::Z };

// Whether the current context's last frame saw the key held.
bool keyHeld(Key key)
{
#if IMGUI_VERSION_NUM >= 18700
    // From this version on, ImGui takes its own key values here, so the cast is right only while
    // the numbers of Key equal those of ImGuiKey.
    return ImGui::IsKeyDown(static_cast<ImGuiKey>(key));
#else
    // Parallel to allKeys: entry i here must be the same key as entry i there. Key::A, for
    // example, is at index 16 in both. A key added to one list and not the other would make the
    // lookup below ask about the wrong key or run past the end.
    static const std::vector<ImGuiKey> legacy = {
        ImGuiKey_Tab,    ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow,
        ImGuiKey_PageUp, ImGuiKey_PageDown,  ImGuiKey_Home,       ImGuiKey_End,     ImGuiKey_Insert,
        ImGuiKey_Delete, ImGuiKey_Backspace, ImGuiKey_Space,      ImGuiKey_Enter,   ImGuiKey_Escape,
        ImGuiKey_KeyPadEnter, ImGuiKey_A,    ImGuiKey_C,          ImGuiKey_V,       ImGuiKey_X,
        ImGuiKey_Y,      ImGuiKey_Z };
    for (size_t i = 0; i < allKeys.size(); ++i) {
        if (allKeys[i] == key)
            return ImGui::IsKeyDown(ImGui::GetKeyIndex(legacy[i]));
    }
    // A key that is not in allKeys counts as not held.
    return false;
#endif
}

// One ImGui frame of the overlay's context, as the renderer runs it, without drawing.
void runFrame(Overlay &overlay, const std::function<void()> &ui = {})
{
    // Another overlay may have been made or used since, and the calls below all act on whichever
    // context is current.
    ImGui::SetCurrentContext(overlay.context);
    ImGuiIO &io = ImGui::GetIO();
    // NewFrame requires a built font atlas, and there is no renderer here to build one. The atlas
    // stays built, so later frames skip this.
    if (!io.Fonts->IsBuilt())
        io.Fonts->Build();
    io.DisplaySize = ImVec2(640.0f, 480.0f);
    io.DeltaTime = 1.0f / 60.0f;
    // Has to come before NewFrame, which turns the values in ImGuiIO into the key and mouse state
    // of the frame.
    overlay.updateIO();
    ImGui::NewFrame();
    // The callback runs inside the frame because EndFrame clears the wheel and the queued
    // characters; a test that looked after runFrame would find them empty.
    if (ui)
        ui();
    // EndFrame without Render closes the frame and produces no draw data.
    ImGui::EndFrame();
}

TEST(ImGuiKeys, EveryKeyIsSeenDownThenUp)
{
    Overlay overlay(nullptr);
    // No context is selected here, so this relies on the constructor leaving the overlay's own
    // context current.
    ImGuiIO &io = ImGui::GetIO();
    for (Key key : allKeys) {
        SCOPED_TRACE(static_cast<int>(key));
        // Press and release each get a frame of their own, so that each state can be seen. Both go
        // straight to ImGui and bypass the overlay's event handling.
        Brisel::ImGui::addKeyEvent(io, key, true);
        runFrame(overlay);
        EXPECT_TRUE(keyHeld(key));
        // Checking the other keys catches two keys that share one slot, which a check of the
        // pressed key alone would miss.
        for (Key other : allKeys) {
            if (other != key) {
                EXPECT_FALSE(keyHeld(other)) << static_cast<int>(other);
            }
        }
        Brisel::ImGui::addKeyEvent(io, key, false);
        runFrame(overlay);
        EXPECT_FALSE(keyHeld(key));
    }
}

TEST(ImGuiKeys, TableMapsTheFrameworkKeyCodes)
{
    const std::vector<std::pair<int32_t, Key>> expected = {
        { 258, Key::Tab },  { 263, Key::LeftArrow }, { 262, Key::RightArrow }, { 265, Key::UpArrow },
        { 264, Key::DownArrow }, { 266, Key::PageUp }, { 267, Key::PageDown }, { 268, Key::Home },
        { 269, Key::End },  { 260, Key::Insert },    { 261, Key::Delete },     { 259, Key::Backspace },
        { 32, Key::Space }, { 257, Key::Enter },     { 256, Key::Escape },     { 350, Key::KeypadEnter },
        { 65, Key::A },     { 67, Key::C },          { 86, Key::V },           { 88, Key::X },
        { 89, Key::Y },     { 90, Key::Z },
    };
    // The expected codes are distinct, so equal sizes together with every lookup succeeding mean
    // that the table has no further entries.
    EXPECT_EQ(Brisel::ImGui::keyTable.size(), expected.size());
    for (const auto &[code, key] : expected) {
        const auto found = Brisel::ImGui::keyTable.find(code);
        ASSERT_NE(found, Brisel::ImGui::keyTable.end()) << code;
        EXPECT_EQ(found->second, key) << code;
    }
    // Pins the numbers themselves, because keyHeld casts a Key directly to ImGuiKey on newer
    // versions of the library.
    EXPECT_EQ(static_cast<int>(Key::A), 546);
    EXPECT_EQ(static_cast<int>(Key::KeypadEnter), 627);
}

// The want-capture flags as the overlay reads them when an event arrives; the next NewFrame
// recomputes them.
struct Wants {
    bool mouse = false;
    bool keyboard = false;
    bool text = false;
};

// Writes the flags directly, which spares the tests a window that really takes the focus. Call it
// after the last frame and before send, or NewFrame replaces the values before an event can see
// them.
void setWants(Overlay &overlay, Wants wants)
{
    ImGui::SetCurrentContext(overlay.context);
    ImGuiIO &io = ImGui::GetIO();
    io.WantCaptureMouse = wants.mouse;
    io.WantCaptureKeyboard = wants.keyboard;
    io.WantTextInput = wants.text;
}

// Returns the overlay's verdict on the event. The rvalue reference lets a test build the event in
// the call itself; the temporary lives until the whole expression ends, which covers the call to
// the overlay.
bool send(Overlay &overlay, VelFoundation::Event &&event)
{
    event.setAccepted(true); // the overlay must set the flag either way
    overlay.event(&overlay, &event);
    return event.isAccepted();
}

TEST(ImGuiOverlayInput, EventsAreAcceptedWhenTheUiWantsThatInput)
{
    Overlay overlay(nullptr);
    // Both values are tried on one overlay. As send starts from accepted, the round with false
    // passes only if the overlay clears the flag itself.
    for (const bool wanted : { false, true }) {
        SCOPED_TRACE(wanted);
        setWants(overlay, { wanted, wanted, wanted });
        EXPECT_EQ(send(overlay, VelGui::MousePressEvent(0, VelGui::LeftButton, VelGui::LeftButton, 1, 2)), wanted);
        EXPECT_EQ(send(overlay, VelGui::MouseReleaseEvent(0, VelGui::LeftButton, 0, 1, 2)), wanted);
        EXPECT_EQ(send(overlay, VelGui::MouseWheelEvent(0, 0, 120)), wanted);
        EXPECT_EQ(send(overlay, VelGui::KeyPressEvent(0, 0, 65, 0)), wanted);
        // A key outside the table reports the flag too.
        EXPECT_EQ(send(overlay, VelGui::KeyReleaseEvent(0, 0, 66, 0)), wanted);
        EXPECT_EQ(send(overlay, VelGui::TextInputEvent("a")), wanted);
        // Never a move: the scene keeps following the pointer, even over a window.
        EXPECT_FALSE(send(overlay, VelGui::MouseMoveEvent(0, 0, 3, 4)));
    }
    // Each flag is the one of its own kind of input.
    setWants(overlay, { true, false, false });
    EXPECT_TRUE(send(overlay, VelGui::MouseWheelEvent(0, 0, 120)));
    EXPECT_FALSE(send(overlay, VelGui::KeyPressEvent(0, 0, 65, 0)));
    EXPECT_FALSE(send(overlay, VelGui::TextInputEvent("a")));
    // With just the text flag set, the press of key 65 is refused while the text "a" is accepted,
    // so key events must not be judged by the text flag.
    setWants(overlay, { false, false, true });
    EXPECT_FALSE(send(overlay, VelGui::KeyPressEvent(0, 0, 65, 0)));
    EXPECT_TRUE(send(overlay, VelGui::TextInputEvent("a")));
}

TEST(ImGuiOverlayInput, WheelIsDividedReplacedAndLastsOneFrame)
{
    Overlay overlay(nullptr);
    send(overlay, VelGui::MouseWheelEvent(0, 60, 120));
    send(overlay, VelGui::MouseWheelEvent(0, -120, 240)); // replaces, does not add
    // The deltas are divided by 120: 240 gives 2 and -120 gives -1. Had the two events been added,
    // the results would be 3 and -0.5.
    EXPECT_FLOAT_EQ(overlay.inputState().wheelVertical, 2.0f);
    EXPECT_FLOAT_EQ(overlay.inputState().wheelHorizontal, -1.0f);
    // ImGui reads the wheel during the frame and clears it when the frame ends.
    ImVec2 wheel;
    const auto readWheel = [&] { wheel = ImVec2(ImGui::GetIO().MouseWheelH, ImGui::GetIO().MouseWheel); };
    runFrame(overlay, readWheel);
    EXPECT_FLOAT_EQ(wheel.y, 2.0f);
    EXPECT_FLOAT_EQ(wheel.x, -1.0f);
    // Handing the wheel over also resets the stored values. Otherwise the second frame would
    // scroll again without a new event.
    EXPECT_EQ(overlay.inputState().wheelVertical, 0.0f);
    EXPECT_EQ(overlay.inputState().wheelHorizontal, 0.0f);
    runFrame(overlay, readWheel);
    EXPECT_EQ(wheel.y, 0.0f);
    EXPECT_EQ(wheel.x, 0.0f);
}

TEST(ImGuiOverlayInput, KeysInTheTableQueueOthersOnlySetModifiers)
{
    Overlay overlay(nullptr);
    send(overlay, VelGui::KeyPressEvent(0, 0, 65, VelGui::ControlModifier));
    // Key 66 is not in the table, so this event queues nothing, but its modifiers still replace
    // the Control of the event before. The code -1 below must be passed over in the same way.
    send(overlay, VelGui::KeyPressEvent(0, 0, 66, VelGui::ShiftModifier | VelGui::AltModifier));
    send(overlay, VelGui::KeyReleaseEvent(0, 0, 258, VelGui::ShiftModifier | VelGui::AltModifier));
    send(overlay, VelGui::KeyPressEvent(0, 0, -1, VelGui::ShiftModifier | VelGui::AltModifier));
    // Entries keep the order of arrival. The release of Tab is queued although no press came
    // before it, as the overlay does not pair the two.
    const std::vector<std::pair<Key, bool>> expected = { { Key::A, true }, { Key::Tab, false } };
    EXPECT_EQ(overlay.inputState().keyEvents, expected);
    EXPECT_EQ(overlay.inputState().modifiers, VelGui::ShiftModifier | VelGui::AltModifier);

    // The frame empties the queue and applies it: A is held from its press, and the lone release
    // leaves Tab up.
    runFrame(overlay);
    EXPECT_TRUE(overlay.inputState().keyEvents.empty());
    EXPECT_TRUE(keyHeld(Key::A));
    EXPECT_FALSE(keyHeld(Key::Tab));
}

TEST(ImGuiOverlayInput, ModifierAndButtonBitsMapToImGui)
{
    struct Case {
        uint32_t modifiers;
        bool control, shift, alt, super;
    };
    // The last row adds CapsLock, which has no flag in ImGui and must not disturb the other four.
    const Case modifierCases[] = {
        { 0, false, false, false, false },
        { VelGui::ShiftModifier, false, true, false, false },
        { VelGui::ControlModifier, true, false, false, false },
        { VelGui::AltModifier, false, false, true, false },
        { VelGui::SuperModifier, false, false, false, true },
        { VelGui::ShiftModifier | VelGui::SuperModifier | VelGui::CapsLockModifier, false, true, false, true },
    };
    Overlay overlay(nullptr);
    // One overlay serves all rows, so a modifier left over from the row before would show up as a
    // failure. Control, for instance, must be gone again in the row for Alt.
    for (const Case &c : modifierCases) {
        SCOPED_TRACE(c.modifiers);
        // Key 66 is outside the table, so the event carries modifiers and queues no key.
        send(overlay, VelGui::KeyPressEvent(0, 0, 66, c.modifiers));
        runFrame(overlay);
        const ImGuiIO &io = ImGui::GetIO();
        EXPECT_EQ(io.KeyCtrl, c.control);
        EXPECT_EQ(io.KeyShift, c.shift);
        EXPECT_EQ(io.KeyAlt, c.alt);
        EXPECT_EQ(io.KeySuper, c.super);
    }

    struct ButtonCase {
        uint32_t buttons;
        bool left, right, middle;
    };
    // ImGui numbers the buttons left 0, right 1 and middle 2, which is why the expected columns
    // put right before middle.
    const ButtonCase buttonCases[] = {
        { 0, false, false, false },
        { VelGui::LeftButton, true, false, false },
        { VelGui::MiddleButton, false, false, true },
        { VelGui::RightButton, false, true, false },
        { VelGui::LeftButton | VelGui::RightButton, true, true, false },
    };
    for (const ButtonCase &c : buttonCases) {
        SCOPED_TRACE(c.buttons);
        // The changed button is given as 0 and the held buttons as the mask, so the result has to
        // come from the mask. A mask of 0 leaves all three up even though the event is a press.
        send(overlay, VelGui::MousePressEvent(0, 0, c.buttons, 0, 0));
        runFrame(overlay);
        const ImGuiIO &io = ImGui::GetIO();
        EXPECT_EQ(io.MouseDown[0], c.left);
        EXPECT_EQ(io.MouseDown[1], c.right);
        EXPECT_EQ(io.MouseDown[2], c.middle);
    }
}

TEST(ImGuiOverlayInput, OnlyTheLastTextBeforeAFrameReachesImGui)
{
    Overlay overlay(nullptr);
    std::vector<ImWchar> seen;
    // Copies the characters during the frame, while ImGui still has them queued. Since assign
    // replaces the old contents, a frame without text leaves seen empty.
    const auto readQueue = [&] {
        const ImGuiIO &io = ImGui::GetIO();
        seen.assign(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end());
    };
    send(overlay, VelGui::TextInputEvent("ab"));
    send(overlay, VelGui::TextInputEvent("\xc3\xa9z")); // "éz"
    runFrame(overlay, readQueue);
    // The text "ab" was replaced before any frame ran. The bytes C3 A9 are one UTF-8 character, so
    // three bytes arrive as two entries, 0xE9 and 'z'.
    EXPECT_EQ(seen, (std::vector<ImWchar>{ 0xE9, 'z' }));
    EXPECT_TRUE(overlay.inputState().text.empty());
    // Without a new event the text must not be typed a second time.
    runFrame(overlay, readQueue);
    EXPECT_TRUE(seen.empty());
}

TEST(ImGuiOverlayInput, MousePositionIsScaledByTheFontScale)
{
    Overlay overlay(nullptr);
    send(overlay, VelGui::MouseMoveEvent(0, 0, 100, 50));
    runFrame(overlay);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 100.0f);
    EXPECT_EQ(ImGui::GetIO().MousePos.y, 50.0f);
    // The renderer sets the scale to the renderer's scale factor in each frame it draws.
    ImGui::GetIO().FontGlobalScale = 2.0f;
    // No new move is sent: the overlay keeps the last position, unlike the wheel and the text, and
    // scales it anew in each frame. 100 x 2 gives 200 and 50 x 2 gives 100.
    runFrame(overlay);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 200.0f);
    EXPECT_EQ(ImGui::GetIO().MousePos.y, 100.0f);
}

TEST(ImGuiOverlay, EmptyUiCallbackThrowsBadFunctionCall)
{
    Overlay overlay(nullptr);
    // A new overlay has an empty uiCallback. The exception of the empty std::function must reach
    // the caller and not be swallowed on the way.
    EXPECT_THROW(overlay.callUiCallback(overlay.context), std::bad_function_call);
    ImGuiContext *given = nullptr;
    overlay.uiCallback = [&](ImGuiContext *context) { given = context; };
    overlay.callUiCallback(overlay.context);
    EXPECT_EQ(given, overlay.context);
}

TEST(ImGuiOverlay, OwnsAContextWithoutASettingsFile)
{
    Overlay first(nullptr);
    Overlay second(nullptr);
    ASSERT_NE(first.context, nullptr);
    EXPECT_NE(first.context, second.context);
    // Selected explicitly, because after two overlays are made the current context need not be the
    // first one's.
    ImGui::SetCurrentContext(first.context);
    // A null name keeps ImGui from loading or saving its settings on disk.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_EQ(first.objectName, "Overlay");
}

// The clip rectangle (10, 20)-(110, 70) and its neighbours on a 200 x 100 display (rotated extent
// 100 x 200 for a quarter turn).
TEST(ImGuiOverlayScissor, FollowsTheTargetsRotation)
{
    using Brisel::ImGui::ClipRectangle;
    using Brisel::ImGui::overlayScissor;
    // Comparisons with NaN are false, so a test for "outside" alone would let it pass, and
    // converting it to an integer is undefined in C++. The expected answer is no scissor.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        ClipRectangle clip;
        uint32_t rotation;
        std::optional<VelGpu::Rect2D> expected;
    };
    // Clip rectangles are given on the unrotated 200 x 100 display, while the scissor lies on the
    // rotated target, which is 100 x 200 for odd rotations.
    const VelGpu::Extent2D wide{ 200, 100 };
    const VelGpu::Extent2D tall{ 100, 200 };
    // The expected rectangles read x, y, width, height. A quarter turn puts the clip's bottom edge
    // at x = 100 - 70 = 30 and its left edge at y = 10, and swaps the sides to 50 x 100. Clips
    // that overhang are cut to the display first: (150, 80)-(400, 300) becomes (150, 80)-(200,
    // 100), which a quarter turn takes to x = 0, y = 150, 20 x 50. From 10.2 to 10.9 both edges
    // truncate to 10, so no width is left and there is no scissor.
    const Case cases[] = {
        { "inside, no rotation", { 10, 20, 110, 70 }, 0, VelGpu::Rect2D{ 10, 20, 100, 50 } },
        { "inside, quarter turn", { 10, 20, 110, 70 }, 1, VelGpu::Rect2D{ 100 - 70, 10, 50, 100 } },
        { "inside, half turn", { 10, 20, 110, 70 }, 2, VelGpu::Rect2D{ 200 - 100 - 10, 100 - 20 - 50, 100, 50 } },
        { "inside, three quarters", { 10, 20, 110, 70 }, 3, VelGpu::Rect2D{ 20, 200 - 100 - 10, 50, 100 } },
        { "whole display, quarter turn", { 0, 0, 200, 100 }, 1, VelGpu::Rect2D{ 0, 0, 100, 200 } },
        { "whole display, three quarters", { 0, 0, 200, 100 }, 3, VelGpu::Rect2D{ 0, 0, 100, 200 } },
        { "fractions truncate", { 10.7f, 20.2f, 110.9f, 70.5f }, 0, VelGpu::Rect2D{ 10, 20, 100, 50 } },
        { "left of the display", { -30, 20, 50, 70 }, 0, VelGpu::Rect2D{ 0, 20, 50, 50 } },
        { "past the corner", { 150, 80, 400, 300 }, 0, VelGpu::Rect2D{ 150, 80, 50, 20 } },
        { "past the corner, quarter turn", { 150, 80, 400, 300 }, 1, VelGpu::Rect2D{ 0, 150, 20, 50 } },
        { "above, three quarters", { 10, -40, 110, 30 }, 3, VelGpu::Rect2D{ 0, 90, 30, 100 } },
        { "empty", { 10, 20, 10, 70 }, 0, std::nullopt },
        { "narrower than a pixel", { 10.2f, 20, 10.9f, 70 }, 0, std::nullopt },
        { "inverted", { 110, 70, 10, 20 }, 1, std::nullopt },
        { "off the display", { 250, 20, 300, 70 }, 0, std::nullopt },
        { "off the display, quarter turn", { 10, 120, 110, 170 }, 1, std::nullopt },
        { "before the display", { -50, -50, -10, -10 }, 2, std::nullopt },
        { "not a number", { nan, 20, 110, 70 }, 0, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VelGpu::Extent2D rotated = c.rotation % 2 == 1 ? tall : wide;
        const std::optional<VelGpu::Rect2D> scissor = overlayScissor(c.clip, c.rotation, rotated);
        // Stops the test on a mismatch, so the comparisons below do not read an empty optional.
        ASSERT_EQ(scissor.has_value(), c.expected.has_value());
        if (!scissor)
            continue;
        EXPECT_EQ(scissor->x, c.expected->x);
        EXPECT_EQ(scissor->y, c.expected->y);
        EXPECT_EQ(scissor->width, c.expected->width);
        EXPECT_EQ(scissor->height, c.expected->height);
        // Always inside the target.
        EXPECT_GE(scissor->x, 0);
        EXPECT_GE(scissor->y, 0);
        // The width is cast to signed before the sum so that the whole comparison stays signed.
        // The clip past the corner touches the limit exactly: 150 + 50 = 200.
        EXPECT_LE(scissor->x + int32_t(scissor->width), int32_t(rotated.width));
        EXPECT_LE(scissor->y + int32_t(scissor->height), int32_t(rotated.height));
    }
}

} // namespace
