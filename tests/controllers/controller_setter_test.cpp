// The rule every setter follows: clamp where the property has bounds, refuse numbers that are not
// finite, compare (exactly, or fuzzily where stated), then store, announce once with the stored
// value and, for persisted properties, rewrite every key of the controller's group.
#include "controller_tables.h"
#include "controller_test_support.h"

#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/space_mouse_controller.h>
#include <controllers/video_controller.h>

#include <QtCore/QMetaProperty>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace OkrelTest {
namespace {

// One bound of a property: in is a value beyond it, out the bound itself, which is what must be
// stored. For eyeDistance the lower pair is 0.0 and 0.001, the upper 1.0 and 0.5.
struct Clamp
{
    double in;
    double out;
};

using Setter = void (*)(QObject *, const QVariant &);

// One property and what is expected of its setter. The value in changed has to differ from the one
// a fresh controller holds, since the tests count one announcement for writing it, and it has to
// lie within the bounds, since it must be read back unaltered.
struct SetterRow
{
    std::string controller;
    std::string property;
    QVariant changed;
    std::string group; // empty: not persisted
    // Give both bounds or neither: the clamping suite picks its rows by lower alone and then reads
    // upper too.
    std::optional<Clamp> lower{};
    std::optional<Clamp> upper{};
    bool fuzzy = false;
    // When null, the value is written through the property instead.
    Setter set = nullptr; // for the setters that only the shell calls
};

// The setter is a template argument, so each instantiation is a plain function that fits the
// Setter pointer. The cast is unchecked: the row's controller name must build exactly this
// Controller. std::decay_t turns a reference parameter into the value type that QVariant can hand
// out.
template<typename Controller, typename Value, void (Controller::*setter)(Value)>
void callSetter(QObject *object, const QVariant &value)
{
    (static_cast<Controller *>(object)->*setter)(value.value<std::decay_t<Value>>());
}

// The same for setters that take a URL, with the same unchecked cast.
template<typename Controller, void (Controller::*setter)(const QUrl &)>
void callUrlSetter(QObject *object, const QVariant &value)
{
    (static_cast<Controller *>(object)->*setter)(value.toUrl());
}

std::vector<SetterRow> setterRows()
{
    // Wrapped as enumerations, not ints, so that the written and the compared variants keep the
    // type.
    const QVariant mono = QVariant::fromValue(CameraController::DisplayMode::Mono);
    const QVariant toeIn = QVariant::fromValue(CameraController::StereoMode::ToeIn);
    const QVariant sphere = QVariant::fromValue(CursorController::CursorType::Sphere);
    const QVariant both = QVariant::fromValue(CursorController::CursorDisplayMode::Both);
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/media/stills"));
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/media/stills/a.png"));
    // The literal's type matters: 60.0f or 12.5 lets isNumber pick the row for the number tests,
    // while the int 12 of the focus distance divider keeps that row out of them.
    return {
        { "Camera", "eyeDistance", 0.1f, "camera", Clamp{ 0.0, 0.001 }, Clamp{ 1.0, 0.5 } },
        { "Camera", "flipped", true, "camera" },
        { "Camera", "separationBasedOnFocusDistance", false, "camera" },
        { "Camera", "separationBasedOnFocusDistanceDivider", 12, "camera" },
        { "Camera", "displayMode", mono, "camera" },
        { "Camera", "stereoMode", toeIn, "camera" },
        { "Camera", "autoFocus", false, "camera" },
        { "Camera", "showAutoFocusArea", false, "camera" },
        { "Camera", "showFocusPlane", true, "camera" },
        { "Camera", "focusDistance", 25.0f, "camera", Clamp{ 0.0, 0.1 }, Clamp{ 250.0, 100.0 }, true },
        { "Camera", "popOut", 20.0f, "camera", Clamp{ -150.0, -100.0 }, Clamp{ 150.0, 100.0 } },
        { "Camera", "fov", 60.0f, "camera" },
        { "Camera", "fovByPhysicalDim", true, "camera" },
        { "Camera", "screenHeight", 0.6f, "camera" },
        { "Camera", "viewerDistance", 1.5f, "camera" },
        { "Cursor", "cursor", sphere, "cursor" },
        { "Cursor", "displayMode", both, "cursor" },
        { "Cursor", "scaleFactor", 2.0f, "cursor" },
        { "Cursor", "hue", 90.0f, "cursor" },
        { "Cursor", "cursorTint", QColor(Qt::red), "cursor" },
        { "Scene", "mouseSensitivity", 8.0f, "scene" },
        { "Scene", "shiftPressed", true },
        { "Scene", "mousePressedX", 120.0f },
        { "Scene", "lockMouseInPlace", true },
        { "Scene", "zoomAmount", 12.0f, "scene", {}, {}, true },
        { "Scene", "rootFolder", folder, {}, {}, {}, false, callUrlSetter<SceneController, &SceneController::setRootFolder> },
        { "Scene", "currentFile", file, {}, {}, {}, false, callUrlSetter<SceneController, &SceneController::setCurrentFile> },
        { "Scene", "isModel", false, {}, {}, {}, false, callSetter<SceneController, bool, &SceneController::setIsModel> },
        { "Scene", "isVideo", true, {}, {}, {}, false, callSetter<SceneController, bool, &SceneController::setIsVideo> },
        { "Scene", "isLoading", true, {}, {}, {}, false, callSetter<SceneController, bool, &SceneController::setIsLoading> },
        { "Misc", "frustumViewEnabled", true, "misc" },
        { "Misc", "wireframeEnabled", true, "misc" },
        { "Misc", "sideBySide", true },
        { "Misc", "topBottom", true },
        { "Misc", "stretch", true },
        { "Misc", "showRenderStats", true, "misc" },
        { "Misc", "evGain", 1.5f },
        { "Misc", "lightIntensity", 0.8f },
        { "Misc", "contrast", 0.2f },
        { "Misc", "flipEyesForAsset", true },
        { "Video", "paused", true },
        { "Video", "duration", 12.5, {}, {}, {}, false, callSetter<VideoController, double, &VideoController::setDuration> },
        { "Video", "currentTimestamp", 3.25, {}, {}, {}, false,
          callSetter<VideoController, double, &VideoController::setCurrentTimestamp> },
        { "Video", "isDecoding", true, {}, {}, {}, false, callSetter<VideoController, bool, &VideoController::setIsDecoding> },
        { "SpaceMouse", "enabled", true, {}, {}, {}, false,
          callSetter<SpaceMouseController, bool, &SpaceMouseController::setEnabled> },
        { "SpaceMouse", "sensitivity", 7.0f },
        { "SpaceMouse", "tracking", true },
        { "SpaceMouse", "connected", true, {}, {}, {}, false,
          callSetter<SpaceMouseController, bool, &SpaceMouseController::setConnected> },
        { "MenuPane", "miscVisible", true, "menu_pane" },
        { "MenuPane", "cameraVisible", true, "menu_pane" },
        { "MenuPane", "cursorVisible", true, "menu_pane" },
        { "MenuPane", "spaceMouseVisible", true, "menu_pane" },
        { "MenuPane", "videoVisible", true, "menu_pane" },
        { "MenuPane", "navigationVisible", true, "menu_pane" },
        { "MenuPane", "imageLightVisible", true, "menu_pane" },
    };
}

// Floating-point types only: ints and bools can hold neither NaN nor infinity, so the number tests
// have nothing to refuse there.
bool isNumber(const QVariant &value)
{
    return value.metaType().id() == QMetaType::Float || value.metaType().id() == QMetaType::Double;
}

// Takes a plain function pointer, so the predicates passed below must be lambdas without captures.
// The rows keep their order in the table.
std::vector<SetterRow> rowsWhere(bool (*keep)(const SetterRow &))
{
    std::vector<SetterRow> rows;
    for (const SetterRow &row : setterRows()) {
        if (keep(row))
            rows.push_back(row);
    }
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SetterRow. Failures then show "Camera.fov" rather than the raw bytes of the row.
void PrintTo(const SetterRow &row, std::ostream *out)
{
    *out << row.controller << "." << row.property;
}

// Test names may hold only letters, digits and underscores, hence "Camera_fov" without the dot.
// They must also be unique, so a property can have just one row in a suite.
std::string rowName(const testing::TestParamInfo<SetterRow> &info)
{
    return info.param.controller + "_" + info.param.property;
}

// Builds the row's controller by name and reaches its property through the meta-object, so one
// test body serves every row.
class SetterRuleTest : public testing::TestWithParam<SetterRow>
{
protected:
    void SetUp() override
    {
        controller = makeController(row().controller);
        const QMetaObject *meta = controller->metaObject();
        property = meta->property(meta->indexOfProperty(row().property.c_str()));
        ASSERT_TRUE(property.isValid());
        // The spy is attached after construction, so whatever loading the settings announces is
        // not counted.
        spy.emplace(controller.get(), property.notifySignal());
    }

    const SetterRow &row() const { return GetParam(); }

    void write(const QVariant &value)
    {
        // A successful property write says only that the value could be converted and the setter
        // was called, not that the setter accepted it. That is why refused numbers pass here as
        // well.
        if (row().set)
            row().set(controller.get(), value);
        else
            ASSERT_TRUE(property.write(controller.get(), value));
    }

    QVariant stored() const { return property.read(controller.get()); }

    // Exactly one announcement since the last check, carrying the stored value where the signal
    // has an argument.
    void expectOneEmissionOfTheStoredValue()
    {
        // Fatal on purpose: without an emission, reading the first entry below would be out of
        // range.
        ASSERT_EQ(spy->count(), 1);
        if (property.notifySignal().parameterCount() == 1) {
            const QVariant announced = spy->at(0).at(0);
            // The cursor announces through the renderer's enumerations, of the same values.
            if (announced.metaType() != stored().metaType() && announced.metaType().flags().testFlag(QMetaType::IsEnumeration))
                EXPECT_EQ(announced.toInt(), stored().toInt());
            else
                EXPECT_EQ(announced, stored());
        }
        // Starts the next count at zero, so each expectation covers only the writes made since the
        // last one.
        spy->clear();
    }

    void expectSilence()
    {
        EXPECT_EQ(spy->count(), 0);
        spy->clear();
    }

    // Members are destroyed in reverse: the spy before the controller it watches, and the
    // controller while its settings folder still exists and warnings are still collected.
    SettingsSandbox sandbox;
    QtWarningCapture warnings;
    std::unique_ptr<QObject> controller;
    QMetaProperty property;
    std::optional<QSignalSpy> spy;
};

TEST_P(SetterRuleTest, ClampsComparesStoresAnnouncesAndSaves)
{
    // Writing back what a fresh controller holds must do nothing at all, not even create the
    // settings file.
    write(stored());
    expectSilence();
    EXPECT_FALSE(sandbox.fileExists()) << "writing the held value saved";

    write(row().changed);
    EXPECT_EQ(stored(), row().changed);
    expectOneEmissionOfTheStoredValue();
    if (row().group.empty()) {
        EXPECT_FALSE(sandbox.fileExists()) << "a value that is not persisted was saved";
    } else {
        std::vector<std::string> keys;
        // The sandbox returns its keys sorted and the table lists them sorted, so the vectors
        // compare directly. One changed property must bring out the whole group: writing only
        // camera flipped leaves all 15 camera keys in the file.
        for (const QString &key : sandbox.keys())
            keys.push_back(key.toStdString());
        EXPECT_EQ(keys, persistedKeys(row().group));
    }

    // The second write of the same value meets the comparison and has to stop there.
    write(row().changed);
    expectSilence();
    EXPECT_TRUE(warnings.messages().empty());
}

using NumberSetterTest = SetterRuleTest;
using ClampingSetterTest = SetterRuleTest;

// The alias gives the same fixture another suite name, so this test can be instantiated with a
// narrower set of rows.
TEST_P(NumberSetterTest, RefusesNumbersThatAreNotFinite)
{
    // Moves away from the initial value first, so that a setter which fell back to its default on
    // a bad number would be noticed.
    write(row().changed);
    spy->clear();
    const std::string name = row().controller + "." + row().property;
    // Infinity must be refused before clamping: eyeDistance has to stay at 0.1 and not move to its
    // bound 0.5.
    for (const double value : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity() }) {
        write(value);
        expectSilence();
        EXPECT_EQ(stored(), row().changed);
    }
    // One warning for each refused number, naming the property as in "Camera.fov"; the total of
    // three rules out warnings of any other kind.
    EXPECT_EQ(warnings.count(name), 3);
    EXPECT_EQ(warnings.messages().size(), 3u);
}

TEST_P(ClampingSetterTest, ClampsToBothBounds)
{
    for (const Clamp &clamp : { *row().lower, *row().upper }) {
        SCOPED_TRACE(clamp.in);
        write(clamp.in);
        // Compared as floats, because a bound such as 0.001 has no exact binary form and its
        // double differs from its float.
        EXPECT_FLOAT_EQ(stored().toFloat(), float(clamp.out));
        expectOneEmissionOfTheStoredValue();
        // Fails if the setter compares before it clamps: 0.0 differs from the held 0.001, so it
        // would be announced again although nothing changes. Writing the bound itself must be
        // silent too.
        write(clamp.in);
        write(clamp.out);
        expectSilence();
    }
}

TEST_P(NumberSetterTest, ComparesExactlyOrFuzzilyAsStated)
{
    // Next to the lower bound where there is one, so that clamping and comparing meet.
    const double start = row().lower ? row().lower->out : row().changed.toDouble();
    write(start);
    spy->clear();
    // The exact case takes the very next float upwards, which from a lower bound leads into the
    // range and is not clamped back. The fuzzy case moves by a relative 4e-6: zoomAmount goes from
    // 12 to about 12.00005, which an exact comparison would tell apart.
    const double nearby = row().fuzzy ? start * (1.0 + 4e-6) : std::nextafter(float(start), 1e9f);
    write(nearby);
    if (row().fuzzy) {
        expectSilence();
        // The nearby value must be dropped, not stored quietly. The start is narrowed to float
        // because that is what the property holds.
        EXPECT_EQ(stored().toDouble(), float(start));
        // Ten times the step, about 12.0005 for zoomAmount, has to count as a change. The
        // tolerance must therefore lie between these two relative steps.
        write(start * (1.0 + 4e-5));
    }
    expectOneEmissionOfTheStoredValue();
}

// GoogleTest evaluates the row tables inside InitGoogleTest, which main calls after it has created
// the application.
INSTANTIATE_TEST_SUITE_P(EveryWritableProperty, SetterRuleTest, testing::ValuesIn(setterRows()), rowName);
INSTANTIATE_TEST_SUITE_P(EveryNumberProperty, NumberSetterTest,
                         testing::ValuesIn(rowsWhere([](const SetterRow &row) { return isNumber(row.changed); })), rowName);
// Picks eyeDistance, focusDistance and popOut, the rows with bounds.
INSTANTIATE_TEST_SUITE_P(EveryClampedProperty, ClampingSetterTest,
                         testing::ValuesIn(rowsWhere([](const SetterRow &row) { return row.lower.has_value(); })),
                         rowName);

} // namespace
} // namespace OkrelTest
