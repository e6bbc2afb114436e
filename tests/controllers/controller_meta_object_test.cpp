// What QML and the shell see of each controller: element name, properties with their types, access,
// notify signals and initial values, the signals and invokable methods in order, the enumerations.
#include "controller_tables.h"
#include "controller_test_support.h"

#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/scene_controller.h>

#include <QtCore/QMetaEnum>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaProperty>
#include <QtCore/QUrl>
#include <QtGui/QColor>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

// Compares the meta-object that moc builds for each of eight classes with a hand-written table.
// controllerTables fills one ControllerTable per class, the instantiation turns each into a test
// case, and the test makes the controller by its element name and checks class information, then
// properties, then methods. Properties and methods are matched by position, so one that is added,
// removed or moved in a controller needs the same change in its table. A separate test checks the
// names and numbers of five enumerations.
enum class Access { ReadWrite, ReadOnly, Constant };

// One expected property. The rows keep pointers and not the text, so these must point to string
// literals or other static storage, because the rows outlive the function that builds them.
struct PropertyRow
{
    const char *name;
    const char *type;
    Access access;
    const char *notify; // signature, or nullptr for constants
    QVariant initial; // invalid: not compared here
};

// The expected face of one controller. Its names are std::string so that comparing them with the
// const char pointers Qt returns compares text and not addresses.
struct ControllerTable
{
    std::string className;
    std::string element;
    std::vector<PropertyRow> properties;
    // moc puts signals ahead of slots and invokables whatever their order in the class, so
    // declaration order holds within each of those kinds.
    std::vector<std::string> methods; // signals and invokables, in declaration order
};

constexpr Access RW = Access::ReadWrite;
constexpr Access RO = Access::ReadOnly;
constexpr Access Constant = Access::Constant;

// States the whole expectation without asking a controller for anything, so a changed default
// shows up as a difference. Enumeration defaults go through QVariant::fromValue because a scoped
// enumeration does not convert to QVariant by itself.
std::vector<ControllerTable> controllerTables()
{
    using Display = CameraController::DisplayMode;
    using Stereo = CameraController::StereoMode;
    std::vector<ControllerTable> tables;
    // Fifteen properties are writable and seven are constants holding a default. Such a default
    // stands in two rows, for example 40 in fov and fovDefaultValue, so a new default means
    // changing both. The signals keep their own order: focusDistanceChanged comes before
    // autoFocusChanged, though the properties stand the other way round.
    tables.push_back({ "CameraController",
                       "Camera",
                       {
                           { "eyeDistance", "float", RW, "eyeDistanceChanged(float)", 0.06f },
                           { "flipped", "bool", RW, "flippedChanged(bool)", false },
                           { "separationBasedOnFocusDistance", "bool", RW,
                             "separationBasedOnFocusDistanceChanged(bool)", true },
                           { "separationBasedOnFocusDistanceDivider", "int", RW,
                             "separationBasedOnFocusDistanceDividerChanged(int)", 30 },
                           { "displayMode", "CameraController::DisplayMode", RW,
                             "displayModeChanged(CameraController::DisplayMode)", QVariant::fromValue(Display::Stereo) },
                           { "stereoMode", "CameraController::StereoMode", RW,
                             "stereoModeChanged(CameraController::StereoMode)",
                             QVariant::fromValue(Stereo::AsymmetricFrustum) },
                           { "autoFocus", "bool", RW, "autoFocusChanged(bool)", true },
                           { "showAutoFocusArea", "bool", RW, "showAutoFocusAreaChanged(bool)", true },
                           { "showFocusPlane", "bool", RW, "showFocusPlaneChanged(bool)", false },
                           { "focusDistance", "float", RW, "focusDistanceChanged(float)", 10.0f },
                           { "popOut", "float", RW, "popOutChanged(float)", 0.0f },
                           { "fov", "float", RW, "fovChanged(float)", 40.0f },
                           { "fovByPhysicalDim", "bool", RW, "fovByPhysicalDimChanged(bool)", false },
                           { "screenHeight", "float", RW, "screenHeightChanged(float)", 0.4f },
                           { "viewerDistance", "float", RW, "viewerDistanceChanged(float)", 1.0f },
                           { "eyeDistanceDefaultValue", "float", Constant, nullptr, 0.06f },
                           { "separationBasedOnFocusDistanceDividerDefaultValue", "int", Constant, nullptr, 30 },
                           { "focusDistanceDefaultValue", "float", Constant, nullptr, 10.0f },
                           { "popOutDefaultValue", "float", Constant, nullptr, 0.0f },
                           { "screenHeightDefaultValue", "float", Constant, nullptr, 0.4f },
                           { "viewerDistanceDefaultValue", "float", Constant, nullptr, 1.0f },
                           { "fovDefaultValue", "float", Constant, nullptr, 40.0f },
                       },
                       { "eyeDistanceChanged(float)", "flippedChanged(bool)",
                         "separationBasedOnFocusDistanceChanged(bool)",
                         "separationBasedOnFocusDistanceDividerChanged(int)",
                         "displayModeChanged(CameraController::DisplayMode)",
                         "stereoModeChanged(CameraController::StereoMode)", "focusDistanceChanged(float)",
                         "popOutChanged(float)", "autoFocusChanged(bool)", "showAutoFocusAreaChanged(bool)",
                         "showFocusPlaneChanged(bool)", "fovChanged(float)", "fovByPhysicalDimChanged(bool)",
                         "screenHeightChanged(float)", "viewerDistanceChanged(float)", "viewAll()" } });

    // The property types are the controller's own enumerations while the signals carry the tav
    // ones. Signatures are compared as text, so each has to be spelled as declared. The initial
    // tint has the initial hue of 167, with saturation 200, value 255 and full alpha, so both rows
    // must agree on the hue. A notify name need not follow its property, as scaleFactor and
    // cursorScaleChanged show.
    tables.push_back({ "CursorController",
                       "Cursor",
                       {
                           { "cursor", "CursorController::CursorType", RW, "cursorChanged(tav::CursorType)",
                             QVariant::fromValue(CursorController::CursorType::Ball) },
                           { "displayMode", "CursorController::CursorDisplayMode", RW,
                             "displayModeChanged(tav::CursorDisplayMode)",
                             QVariant::fromValue(CursorController::CursorDisplayMode::ThreeDimensionalOnly) },
                           { "scaleFactor", "float", RW, "cursorScaleChanged(float)", 1.0f },
                           { "hue", "float", RW, "cursorHueChanged(float)", 167.0f },
                           { "cursorTint", "QColor", RW, "cursorTintChanged(QColor)",
                             QColor::fromHsv(167, 200, 255, 255) },
                       },
                       { "cursorChanged(tav::CursorType)", "cursorScaleChanged(float)", "cursorTintChanged(QColor)",
                         "cursorHueChanged(float)", "displayModeChanged(tav::CursorDisplayMode)" } });

    // These notify signals carry no value, so a listener has to read the property again. QUrl()
    // makes a valid QVariant holding an empty URL, so rootFolder and currentFile do get compared.
    // isModel starts true even though there is no current file. OpenLoadModelDialog and OpenFile
    // stand ahead of the change signals, which in moc's order makes them signals too.
    tables.push_back({ "SceneController",
                       "Scene",
                       {
                           { "mouseSensitivity", "float", RW, "mouseSensitivityChanged()", 5.0f },
                           { "shiftPressed", "bool", RW, "shiftPressedChanged()", false },
                           { "mousePressedX", "float", RW, "mousePressedXChanged()", 0.0f },
                           { "lockMouseInPlace", "bool", RW, "lockMouseInPlaceChanged()", false },
                           { "zoomAmount", "float", RW, "zoomAmountChanged()", 5.0f },
                           { "defaultZoomAmount", "float", Constant, nullptr, 5.0f },
                           { "rootFolder", "QUrl", RO, "rootFolderChanged()", QUrl() },
                           { "currentFile", "QUrl", RO, "currentFileChanged()", QUrl() },
                           { "isModel", "bool", RO, "isModelChanged()", true },
                           { "isVideo", "bool", RO, "isVideoChanged()", false },
                           { "isLoading", "bool", RO, "isLoadingChanged()", false },
                       },
                       { "OpenLoadModelDialog()", "OpenFile(QUrl)", "mouseSensitivityChanged()", "shiftPressedChanged()",
                         "mousePressedXChanged()", "lockMouseInPlaceChanged()", "zoomAmountChanged()",
                         "rootFolderChanged()", "currentFileChanged()", "isModelChanged()", "isVideoChanged()",
                         "isLoadingChanged()", "nextFolder()", "prevFolder()", "nextItem()", "prevItem()",
                         "selectFolder(int)", "selectItem(int)", "extensionFiltersForFolder(QUrl)",
                         "folderHoldsMedia(QUrl)", "fileBelongsToFolder(QUrl,QUrl)" } });

    // The stretch property comes before showRenderStats, but their signals come the other way
    // round. Each list is matched in its own order, so neither may be sorted to fit the other.
    tables.push_back({ "MiscController",
                       "Misc",
                       {
                           { "frustumViewEnabled", "bool", RW, "frustumViewEnabledChanged(bool)", false },
                           { "wireframeEnabled", "bool", RW, "wireframeEnabledChanged(bool)", false },
                           { "sideBySide", "bool", RW, "sideBySideChanged(bool)", false },
                           { "topBottom", "bool", RW, "topBottomChanged(bool)", false },
                           { "stretch", "bool", RW, "stretchChanged(bool)", false },
                           { "showRenderStats", "bool", RW, "showRenderStatsChanged(bool)", false },
                           { "evGain", "float", RW, "evGainChanged(float)", 0.0f },
                           { "lightIntensity", "float", RW, "lightIntensityChanged(float)", 0.5f },
                           { "contrast", "float", RW, "contrastChanged(float)", 0.5f },
                           { "flipEyesForAsset", "bool", RW, "flipEyesForAssetChanged(bool)", false },
                       },
                       { "frustumViewEnabledChanged(bool)", "wireframeEnabledChanged(bool)", "sideBySideChanged(bool)",
                         "topBottomChanged(bool)", "showRenderStatsChanged(bool)", "stretchChanged(bool)",
                         "evGainChanged(float)", "lightIntensityChanged(float)", "contrastChanged(float)",
                         "flipEyesForAssetChanged(bool)" } });

    // seekForward, seekBackward and seekAt stand ahead of isDecodingChanged, which in moc's order
    // makes them signals, although no property is tied to them.
    tables.push_back({ "VideoController",
                       "Video",
                       {
                           { "paused", "bool", RW, "pausedChanged(bool)", false },
                           { "duration", "double", RO, "durationChanged(double)", 0.0 },
                           { "currentTimestamp", "double", RO, "currentTimestampChanged(double)", 0.0 },
                           { "isDecoding", "bool", RO, "isDecodingChanged(bool)", false },
                       },
                       { "pausedChanged(bool)", "durationChanged(double)", "currentTimestampChanged(double)",
                         "seekForward()", "seekBackward()", "seekAt(double)", "isDecodingChanged(bool)" } });

    // enabled and connected are read-only to QML but not constant, so each needs a notify signal
    // for bindings to follow it. The default sensitivity of 5 stands in two rows.
    tables.push_back({ "SpaceMouseController",
                       "SpaceMouse",
                       {
                           { "enabled", "bool", RO, "enabledChanged(bool)", false },
                           { "sensitivity", "float", RW, "sensitivityChanged(float)", 5.0f },
                           { "defaultSensitivity", "float", Constant, nullptr, 5.0f },
                           { "tracking", "bool", RW, "trackingChanged(bool)", false },
                           { "connected", "bool", RO, "connectedChanged(bool)", false },
                       },
                       { "enabledChanged(bool)", "sensitivityChanged(float)", "trackingChanged(bool)",
                         "connectedChanged(bool)" } });

    tables.push_back({ "MenuPaneController",
                       "MenuPane",
                       {
                           { "miscVisible", "bool", RW, "miscVisibleChanged(bool)", false },
                           { "cameraVisible", "bool", RW, "cameraVisibleChanged(bool)", false },
                           { "cursorVisible", "bool", RW, "cursorVisibleChanged(bool)", false },
                           { "spaceMouseVisible", "bool", RW, "spaceMouseVisibleChanged(bool)", false },
                           { "videoVisible", "bool", RW, "videoVisibleChanged(bool)", false },
                           { "navigationVisible", "bool", RW, "navigationVisibleChanged(bool)", false },
                           { "imageLightVisible", "bool", RW, "imageLightVisibleChanged(bool)", false },
                       },
                       { "miscVisibleChanged(bool)", "cameraVisibleChanged(bool)", "cursorVisibleChanged(bool)",
                         "spaceMouseVisibleChanged(bool)", "videoVisibleChanged(bool)",
                         "navigationVisibleChanged(bool)", "imageLightVisibleChanged(bool)" } });

    // Twenty properties: 15 colours, the palette and four fonts, pushed in the order the class
    // declares them. All are constant, so there are no notify signals and the list of methods is
    // empty. The empty braces give an invalid QVariant, which turns off the comparison of values.
    std::vector<PropertyRow> style;
    for (const char *colour : { "background", "base", "alternateBase", "toolTipBase", "toolTipText", "text", "button",
                                "buttonHover", "buttonDisabled", "accent", "buttonText", "brightText", "link",
                                "highlight", "highlightedText" })
        style.push_back({ colour, "QColor", Constant, nullptr, {} });
    style.push_back({ "palette", "QPalette", Constant, nullptr, {} });
    for (const char *font : { "fontH1", "fontH2", "fontDefault", "fontButton" })
        style.push_back({ font, "QFont", Constant, nullptr, {} });
    tables.push_back({ "AppStyle", "Style", std::move(style), {} });
    return tables;
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ControllerTable. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ControllerTable &table, std::ostream *out)
{
    *out << table.className;
}

class ControllerMetaObjectTest : public testing::TestWithParam<ControllerTable>
{
};

TEST_P(ControllerMetaObjectTest, PublishesItsPropertiesAndSignalsAsGiven)
{
    const ControllerTable &table = GetParam();
    // Declared before the controller so that it is in place during construction and is destroyed
    // after the controller. The initial values in the tables are those of a controller with
    // nothing stored.
    const SettingsSandbox sandbox;
    const std::unique_ptr<QObject> controller = makeController(table.element);
    const QMetaObject *meta = controller->metaObject();

    EXPECT_EQ(meta->className(), table.className);
    // The offsets used below leave out whatever a base class declares. Requiring QObject as the
    // direct base makes sure that no property or signal sits unnoticed in a class between.
    EXPECT_EQ(meta->superClass(), &QObject::staticMetaObject);
    // Exactly two entries of the class's own are expected, the two looked up next. The element
    // name has to be given explicitly: a plain QML_ELEMENT would store "auto" instead of, say,
    // "Camera".
    ASSERT_EQ(meta->classInfoCount() - meta->classInfoOffset(), 2);
    const QMetaClassInfo element = meta->classInfo(meta->indexOfClassInfo("QML.Element"));
    const QMetaClassInfo singleton = meta->classInfo(meta->indexOfClassInfo("QML.Singleton"));
    EXPECT_EQ(element.value(), table.element);
    EXPECT_STREQ(singleton.value(), "true");

    // Properties and rows are paired by index, so the sizes have to agree before the loop starts.
    // Counting from propertyOffset leaves out objectName, which belongs to QObject.
    ASSERT_EQ(size_t(meta->propertyCount() - meta->propertyOffset()), table.properties.size());
    for (size_t i = 0; i < table.properties.size(); ++i) {
        const PropertyRow &row = table.properties[i];
        const QMetaProperty property = meta->property(meta->propertyOffset() + int(i));
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(property.name(), row.name);
        EXPECT_STREQ(property.typeName(), row.type);
        EXPECT_EQ(property.isWritable(), row.access == Access::ReadWrite);
        // The two flags tell three kinds of access apart: writable and not constant for ReadWrite,
        // neither for ReadOnly, constant and not writable for Constant.
        EXPECT_EQ(property.isConstant(), row.access == Access::Constant);
        if (row.notify) {
            EXPECT_EQ(property.notifySignal().methodSignature().toStdString(), row.notify);
        } else {
            EXPECT_FALSE(property.hasNotifySignal());
        }
        if (row.initial.isValid()) {
            EXPECT_EQ(property.read(controller.get()), row.initial);
        }
    }

    // methodOffset leaves out what QObject declares, such as deleteLater. moc lists a method with
    // default arguments once per possible argument count, so giving a parameter a default adds an
    // entry here.
    std::vector<std::string> methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods.push_back(meta->method(i).methodSignature().toStdString());
    EXPECT_EQ(methods, table.methods);
}

// The element name becomes the end of the test name, as in a name ending with /Camera. googletest
// needs these suffixes to be unique and made of letters, digits and underscores, so two tables
// cannot share an element.
INSTANTIATE_TEST_SUITE_P(Controllers, ControllerMetaObjectTest, testing::ValuesIn(controllerTables()),
                         [](const testing::TestParamInfo<ControllerTable> &info) { return info.param.element; });

// One expected enumeration. Both Qt descriptions are needed: QMetaEnum gives the keys and numbers,
// QMetaType the full name with its class.
struct EnumRow
{
    QMetaEnum meta;
    QMetaType type;
    const char *typeName;
    std::vector<std::pair<std::string, int>> values;
};

// The numbers are pinned together with the names and their order: an enumerator inserted before
// Mono would make Mono 2 and fail here. QMetaEnum::fromType compiles only for enumerations
// registered with Qt, so dropping a registration breaks the build of this test.
TEST(ControllerEnumerationTest, CarryTheSharedValuesUnderTheirOwnNames)
{
    const std::vector<EnumRow> rows{
        { QMetaEnum::fromType<CameraController::DisplayMode>(), QMetaType::fromType<CameraController::DisplayMode>(),
          "CameraController::DisplayMode",
          { { "Stereo", 0 }, { "Mono", 1 }, { "Left", 2 }, { "Right", 3 } } },
        { QMetaEnum::fromType<CameraController::StereoMode>(), QMetaType::fromType<CameraController::StereoMode>(),
          "CameraController::StereoMode", { { "ToeIn", 0 }, { "AsymmetricFrustum", 1 } } },
        { QMetaEnum::fromType<CursorController::CursorType>(), QMetaType::fromType<CursorController::CursorType>(),
          "CursorController::CursorType",
          { { "Ball", 0 }, { "Cross", 1 }, { "CrossHair", 2 }, { "Dot", 3 }, { "Sphere", 4 } } },
        { QMetaEnum::fromType<CursorController::CursorDisplayMode>(),
          QMetaType::fromType<CursorController::CursorDisplayMode>(), "CursorController::CursorDisplayMode",
          { { "Both", 0 }, { "ThreeDimensionalOnly", 1 }, { "SystemCursorOnly", 2 } } },
        { QMetaEnum::fromType<SceneController::MediaType>(), QMetaType::fromType<SceneController::MediaType>(),
          "SceneController::MediaType", { { "Model", 0 }, { "Video", 1 }, { "Image", 2 }, { "Unsupported", 3 } } },
    };
    for (const EnumRow &row : rows) {
        SCOPED_TRACE(row.typeName);
        EXPECT_STREQ(row.type.name(), row.typeName);
        // True for an enum class, whose keys do not leak into the surrounding class.
        EXPECT_TRUE(row.meta.isScoped());
        std::vector<std::pair<std::string, int>> values;
        for (int i = 0; i < row.meta.keyCount(); ++i)
            values.emplace_back(row.meta.key(i), row.meta.value(i));
        EXPECT_EQ(values, row.values);
    }
}

} // namespace
} // namespace OkrelTest
