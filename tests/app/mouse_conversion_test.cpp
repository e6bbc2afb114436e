// Qt mouse events become the framework's: buttons, held buttons, truncated positions, the three
// event types with their field widths, and nothing for other types.
#include <app/mouse_conversion.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Picks the branch of the test's switch: Nothing expects an empty variant, and the other three
// each expect their own event type in it.
enum class Kind { Nothing, Press, Release, Move };

struct Case {
    const char *name;
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    QPointF local; // in the window
    Kind kind;
    // The framework's bits, not Qt's: left is 1, middle 2 and right 4, while Qt has right as 2 and
    // middle as 4, so a plain cast would swap those two. Back and forward give 0. Rows for moves
    // hold 0 here and the value is not compared.
    uint32_t expectedButton; // press and release only
    // The held buttons in the same bits. Right and middle held while left is released give 4 + 2 =
    // 6, and back or extra buttons add nothing, so every button held gives 7.
    uint32_t expectedButtons;
    // Wide enough for both field widths: a move keeps 40000, which a press's 16-bit field cannot
    // hold.
    int64_t expectedX;
    int64_t expectedY;
};

const Case Cases[] = {
    { "press left", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, { 10, 20 }, Kind::Press, 1, 1, 10, 20 },
    { "press right", QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, { 10, 20 }, Kind::Press, 4, 4, 10, 20 },
    { "press middle", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, { 10, 20 }, Kind::Press, 2, 2, 10, 20 },
    { "press back", QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton, { 10, 20 }, Kind::Press, 0, 0, 10, 20 },
    { "press forward", QEvent::MouseButtonPress, Qt::ForwardButton, Qt::ForwardButton | Qt::LeftButton, { 10, 20 },
      Kind::Press, 0, 1, 10, 20 },
    { "release left, right and middle held", QEvent::MouseButtonRelease, Qt::LeftButton,
      Qt::RightButton | Qt::MiddleButton, { 3, 4 }, Kind::Release, 1, 6, 3, 4 },
    { "move, left and middle held", QEvent::MouseMove, Qt::NoButton, Qt::LeftButton | Qt::MiddleButton, { 7, 8 },
      Kind::Move, 0, 3, 7, 8 },
    { "move, every button held", QEvent::MouseMove, Qt::NoButton,
      Qt::LeftButton | Qt::RightButton | Qt::MiddleButton | Qt::BackButton | Qt::ExtraButton4, { 7, 8 }, Kind::Move, 0,
      7, 7, 8 },
    { "fractions truncate towards zero", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, { 10.9, -0.5 }, Kind::Move,
      0, 0, 10, 0 },
    { "negative fractions truncate towards zero", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
      { -1.75, 99.99 }, Kind::Press, 1, 1, -1, 99 },
    { "a move keeps 64-bit positions", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, { 40000, -40000 }, Kind::Move, 0,
      0, 40000, -40000 },
    { "a press keeps 16-bit positions, at the nearest edge", QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton,
      { 40000, -40000 }, Kind::Press, 1, 1, 32767, -32768 },
    { "a double click is dropped", QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, { 1, 1 },
      Kind::Nothing, 0, 0, 0, 0 },
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class MouseConversionTest : public testing::TestWithParam<Case>
{
};

TEST_P(MouseConversionTest, ConvertsTheEvent)
{
    const Case &c = GetParam();
    // The window is never shown, as only its geometry matters. Its place away from the screen's
    // origin keeps local and global positions apart, so a conversion that skipped the mapping
    // would fail.
    QWindow window;
    window.setGeometry(100, 50, 300, 200);
    // Stays in floating point so that the fractions survive. Local x -0.5 is global 99.5 and must
    // come out as 0; truncating before mapping back would give 99 - 100 = -1.
    const QPointF global = window.mapToGlobal(c.local);
    // The event's own local position is not what counts: the global one is mapped into the window.
    const QPointF elsewhere(-1000, -1000);
    const QMouseEvent event(c.type, elsewhere, elsewhere, global, c.button, c.buttons, Qt::NoModifier);

    // The clock may tick over to the next second during the conversion, so the timestamp is
    // checked against a range, not one value.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    const tav::qt::FrameworkMouseEvent converted = tav::qt::convertMouseEvent(event, window);
    const auto after = static_cast<uint32_t>(std::time(nullptr));

    switch (c.kind) {
    case Kind::Nothing:
        EXPECT_TRUE(std::holds_alternative<std::monostate>(converted));
        return;
    case Kind::Press:
    case Kind::Release: {
        // Points into the converted variant through the common base, so that press and release
        // share the checks below.
        const VelGui::MouseButtonEvent *button = nullptr;
        if (c.kind == Kind::Press) {
            // A failed ASSERT leaves the test here, before std::get could throw on the wrong
            // alternative.
            ASSERT_TRUE(std::holds_alternative<VelGui::MousePressEvent>(converted));
            button = &std::get<VelGui::MousePressEvent>(converted);
            EXPECT_EQ(button->type(), 6);
        } else {
            ASSERT_TRUE(std::holds_alternative<VelGui::MouseReleaseEvent>(converted));
            button = &std::get<VelGui::MouseReleaseEvent>(converted);
            EXPECT_EQ(button->type(), 7);
        }
        // At this width 40000 would wrap to -25536, which is why the table expects the edge,
        // 32767.
        static_assert(std::is_same_v<decltype(button->xPos), int16_t>);
        EXPECT_EQ(button->button, c.expectedButton);
        EXPECT_EQ(button->buttons, c.expectedButtons);
        EXPECT_EQ(button->xPos, c.expectedX);
        EXPECT_EQ(button->yPos, c.expectedY);
        EXPECT_GE(button->timestamp, before);
        EXPECT_LE(button->timestamp, after);
        return;
    }
    case Kind::Move: {
        ASSERT_TRUE(std::holds_alternative<VelGui::MouseMoveEvent>(converted));
        const auto &move = std::get<VelGui::MouseMoveEvent>(converted);
        static_assert(std::is_same_v<decltype(move.xPos), int64_t>);
        EXPECT_EQ(move.type(), 9);
        EXPECT_EQ(move.buttons, c.expectedButtons);
        EXPECT_EQ(move.xPos, c.expectedX);
        EXPECT_EQ(move.yPos, c.expectedY);
        EXPECT_GE(move.timestamp, before);
        EXPECT_LE(move.timestamp, after);
        return;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MouseConversionTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &info) {
                             std::string name;
                             // Google Test wants unique names of letters, digits and underscores:
                             // "press left" becomes "press_left". Two rows differing only in
                             // punctuation would clash. The cast is needed because std::isalnum is
                             // undefined for negative values.
                             for (const char *c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
