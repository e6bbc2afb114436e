// The cursor's tint derived from its hue, the display-mode cycle, and a stored hue replacing a
// stored tint.
#include "controller_test_support.h"

#include <controllers/cursor_controller.h>

#include <QtGui/QColor>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace OkrelTest {
namespace {

using CursorType = CursorController::CursorType;
using DisplayMode = CursorController::CursorDisplayMode;

// The expected tint for a whole hue from 0 to 359, with fixed saturation and value. QColor's
// equality also compares the colour model, so the controller's tint has to be an HSV colour as
// well.
QColor tintOfHue(int hue)
{
    return QColor::fromHsv(hue, 200, 255, 255);
}

class CursorControllerTest : public testing::Test
{
protected:
    SettingsSandbox sandbox;
};

// The hue keeps the number it was given, while the tint uses it cut to whole degrees and limited
// to 0 to 359: 200.7 gives 200, -5 gives 0, and both 360 and 400 give 359.
TEST_F(CursorControllerTest, HueIsStoredAsGivenAndTheTintFromItsClampedWholeDegrees)
{
    struct Case
    {
        float hue;
        int tintHue;
    };
    for (const Case &c : { Case{ 400.0f, 359 }, Case{ 360.0f, 359 }, Case{ -5.0f, 0 }, Case{ 200.7f, 200 },
                           Case{ 359.0f, 359 }, Case{ 0.5f, 0 } }) {
        SCOPED_TRACE(c.hue);
        // Each case needs settings of its own. With a shared file the controller for 360 would
        // load the 400 saved before it, already have the tint of 359, and announce no change of
        // tint.
        const SettingsSandbox own;
        CursorController cursor;
        QSignalSpy hueChanged(&cursor, &CursorController::cursorHueChanged);
        QSignalSpy tintChanged(&cursor, &CursorController::cursorTintChanged);
        cursor.setHue(c.hue);
        EXPECT_EQ(cursor.hue(), c.hue);
        ASSERT_EQ(hueChanged.count(), 1);
        EXPECT_EQ(hueChanged.at(0).at(0).toFloat(), c.hue);
        EXPECT_EQ(cursor.cursorTint(), tintOfHue(c.tintHue));
        ASSERT_EQ(tintChanged.count(), 1);
        EXPECT_EQ(tintChanged.at(0).at(0).value<QColor>(), tintOfHue(c.tintHue));
        EXPECT_EQ(own.value("cursor/cursor_hue").toFloat(), c.hue);
    }
}

TEST_F(CursorControllerTest, AHueFractionKeepsTheTintButIsStillSaved)
{
    CursorController cursor;
    QSignalSpy hueChanged(&cursor, &CursorController::cursorHueChanged);
    QSignalSpy tintChanged(&cursor, &CursorController::cursorTintChanged);
    // The initial hue is 167, and 167.9 cuts to 167 again: the hue changes, the tint doesn't, and
    // saving must not depend on the tint having changed.
    cursor.setHue(167.9f);
    EXPECT_EQ(hueChanged.count(), 1);
    EXPECT_EQ(tintChanged.count(), 0);
    EXPECT_EQ(cursor.cursorTint(), tintOfHue(167));
    EXPECT_EQ(sandbox.value("cursor/cursor_hue").toFloat(), 167.9f);
    EXPECT_EQ(sandbox.value("cursor/cursor_tint").value<QColor>(), tintOfHue(167));
}

TEST_F(CursorControllerTest, CycleStepsThroughTheModesAndAlwaysAnnounces)
{
    struct Case
    {
        DisplayMode from;
        DisplayMode to;
    };
    // The order is both, 3D only, system only, then both again. Values outside the enumeration,
    // here 7 and -1, must lead to Both, so that a cycle can always continue.
    for (const Case &c : { Case{ DisplayMode::Both, DisplayMode::ThreeDimensionalOnly },
                           Case{ DisplayMode::ThreeDimensionalOnly, DisplayMode::SystemCursorOnly },
                           Case{ DisplayMode::SystemCursorOnly, DisplayMode::Both },
                           Case{ DisplayMode(7), DisplayMode::Both }, Case{ DisplayMode(-1), DisplayMode::Both } }) {
        SCOPED_TRACE(int(c.from));
        CursorController cursor;
        // The sandbox is shared by the passes, so this controller starts with the mode the last
        // pass saved; the starting mode is therefore set explicitly, before the spy is attached.
        cursor.setDisplayMode(c.from);
        QSignalSpy displayModeChanged(&cursor, &CursorController::displayModeChanged);
        cursor.cycleDisplayMode();
        EXPECT_EQ(cursor.displayMode(), c.to);
        ASSERT_EQ(displayModeChanged.count(), 1);
        // The cast relies on the controller's and the renderer's enumerations having the same
        // numbers.
        EXPECT_EQ(displayModeChanged.at(0).at(0).value<tav::CursorDisplayMode>(), tav::CursorDisplayMode(c.to));
        EXPECT_EQ(sandbox.value("cursor/display_mode").toInt(), int(c.to));
    }
}

TEST_F(CursorControllerTest, SignalsCarryTheRenderersEnumerations)
{
    CursorController cursor;
    QSignalSpy cursorChanged(&cursor, &CursorController::cursorChanged);
    // CrossHair differs from the initial Ball, so the setter has a change to announce.
    cursor.setCursorType(CursorType::CrossHair);
    ASSERT_EQ(cursorChanged.count(), 1);
    EXPECT_EQ(cursorChanged.at(0).at(0).value<tav::CursorType>(), tav::CursorType::CrossHair);
}

TEST_F(CursorControllerTest, AStoredHueOtherThanTheInitialOneReplacesTheStoredTint)
{
    CursorController writer;
    // Changes only the tint; the hue is saved along with it at its initial 167.
    writer.setCursorTint(QColor(Qt::red));
    {
        // With the initial hue in the file, the stored tint is kept as it is.
        const CursorController reader;
        EXPECT_EQ(reader.cursorTint(), QColor(Qt::red));
        EXPECT_EQ(reader.hue(), 167.0f);
    }

    // The order matters: setting the hue derives a new tint, which the red then overrides, so the
    // file ends up with hue 200 beside a red tint. A new controller must settle that conflict in
    // favour of the hue.
    writer.setHue(200.0f);
    writer.setCursorTint(QColor(Qt::red));
    const CursorController reader;
    EXPECT_EQ(reader.hue(), 200.0f);
    EXPECT_EQ(reader.cursorTint(), tintOfHue(200));
    // Loading writes nothing: the red stays in the file until the next save.
    EXPECT_EQ(sandbox.value("cursor/cursor_tint").value<QColor>(), QColor(Qt::red));
}

TEST_F(CursorControllerTest, WithoutAFileItStartsWithTheInitialValues)
{
    const CursorController cursor;
    EXPECT_EQ(cursor.cursor(), CursorType::Ball);
    EXPECT_EQ(cursor.displayMode(), DisplayMode::ThreeDimensionalOnly);
    EXPECT_EQ(cursor.scaleFactor(), 1.0f);
    EXPECT_EQ(cursor.hue(), 167.0f);
    EXPECT_EQ(cursor.cursorTint(), tintOfHue(167));
    // Construction alone must not save the defaults.
    EXPECT_FALSE(sandbox.fileExists());
}

// The tint was once made from the hue before the hue was initialised: over memory that held a NaN
// the hue was out of range, with a warning, now and then in the menu's tests.
TEST_F(CursorControllerTest, StartsFromTheInitialHueWhateverItsMemoryHeld)
{
    // Installed before the construction, which is where the warning would appear.
    QtWarningCapture warnings;
    alignas(CursorController) unsigned char memory[sizeof(CursorController)];
    std::memset(memory, 0xFF, sizeof memory); // every float in it a NaN
    // Placement new runs the constructor over the prepared bytes, so a float read before it is
    // initialised would be a NaN.
    auto *cursor = new (memory) CursorController;
    EXPECT_EQ(cursor->cursorTint(), tintOfHue(167));
    // The storage is a local array, so the object is destroyed by hand and never deleted.
    cursor->~CursorController();
    EXPECT_EQ(warnings.count("HSV parameters out of range"), 0);
}

} // namespace
} // namespace OkrelTest
