// The QML module "Varnholt" as the shell and the menu use it: singletons and types under their
// names, enumerations reachable by name, one object per singleton whoever asks first, the resource
// paths, the menu's root file, and the module "imports".
#include "controller_test_support.h"

#include <controllers/camera_controller.h>

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickItem>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Static plugins are linked in and registered only through this macro. The argument is the
// plugin's class name, which must agree with the classname line in the module's qmldir, checked
// further down.
Q_IMPORT_QML_PLUGIN(VarnholtPlugin)
Q_IMPORT_QML_PLUGIN(importsPlugin)

// As the shell does first thing; registering the bundle a second time changes nothing.
static void initialiseImageBundle()
{
    // The macro declares an external function, so it must be used outside any namespace; that is
    // why this helper stands above OkrelTest.
    Q_INIT_RESOURCE(images);
}

namespace OkrelTest {
namespace {

// The loops below run over these two lists, so a name added here is checked without further code.
// A new entry in types also needs a file qml/<name>.qml, as EveryResourcePathExists derives the
// path from it.
const std::vector<const char *> singletons{ "Style", "Camera", "Cursor", "MenuPane", "Misc", "Scene", "SpaceMouse", "Video" };
const std::vector<const char *> types{ "ButtonX",      "CheckBoxX",      "SliderValue",    "NonLinearSliderValue",
                                       "SectionTitle", "Logos",          "CustomSlider",   "CameraMenu",
                                       "CursorMenu",   "VideoMenu",      "ImageLightMenu", "MiscMenu",
                                       "SpaceMouseMenu", "DirectoriesListView", "MainMenu", "ValueField" };

// Member order matters: the engine is declared last and so destroyed first, taking its singletons
// with it while the settings sandbox and the warning capture still exist.
class VarnholtModuleTest : public testing::Test
{
protected:
    VarnholtModuleTest() { engine.addImportPath(QStringLiteral(":/qt/qml")); }

    // The object made from the QML text; the test fails on any error.
    std::unique_ptr<QObject> create(const QString &qml)
    {
        QQmlComponent component(&engine);
        // The URL only gives the text a base for relative paths and a name in error messages; no
        // such file has to exist.
        component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/Test.qml")));
        std::unique_ptr<QObject> object(component.create());
        // A failed expectation does not stop the test, and null is returned, so callers that use
        // the object assert on it first.
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    SettingsSandbox sandbox;
    QtWarningCapture warnings;
    QQmlEngine engine;
};

TEST_F(VarnholtModuleTest, RegistersTheSingletonsAndTypesUnderTheirNamesAtVersionOne)
{
    // These imports come before the singleton checks because the module registers its types on
    // first import. For ButtonX the text ends in "Item { ButtonX {} }".
    for (const char *type : types) {
        SCOPED_TRACE(type);
        create(QStringLiteral("import QtQuick\nimport Varnholt 1.0\nItem { %1 {} }").arg(QLatin1String(type)));
    }
    for (const char *singleton : singletons) {
        SCOPED_TRACE(singleton);
        EXPECT_GE(qmlTypeId("Varnholt", 1, 0, singleton), 0);
        // A later minor version such as 1.7 still finds a type registered at 1.0, while major
        // version 2 must find nothing.
        EXPECT_GE(qmlTypeId("Varnholt", 1, 7, singleton), 0);
        EXPECT_LT(qmlTypeId("Varnholt", 2, 0, singleton), 0);
    }
    EXPECT_TRUE(warnings.messages().empty());
}

TEST_F(VarnholtModuleTest, EnumerationsAreReachableByName)
{
    // The onCompleted handler runs inside create(), so the assignment to displayMode has been made
    // by the time the camera is read below.
    const auto object = create(QStringLiteral(R"(import QtQml
import Varnholt
QtObject {
    property var values: [Camera.DisplayMode.Stereo, Camera.DisplayMode.Mono, Camera.DisplayMode.Left,
        Camera.DisplayMode.Right, Camera.StereoMode.ToeIn, Camera.StereoMode.AsymmetricFrustum,
        Cursor.CursorType.Ball, Cursor.CursorType.Cross, Cursor.CursorType.CrossHair, Cursor.CursorType.Dot,
        Cursor.CursorType.Sphere, Cursor.CursorDisplayMode.Both, Cursor.CursorDisplayMode.ThreeDimensionalOnly,
        Cursor.CursorDisplayMode.SystemCursorOnly]
    Component.onCompleted: Camera.displayMode = Camera.DisplayMode.Left
})"));
    ASSERT_TRUE(object);
    QList<int> values;
    for (const QVariant &value : object->property("values").toList())
        values.append(value.toInt());
    // Four enumerations in a row, each counting from 0: display modes 0 to 3, stereo modes 0 to 1,
    // cursor types 0 to 4 and cursor display modes 0 to 2, 14 values in all.
    EXPECT_EQ(values, (QList<int>{ 0, 1, 2, 3, 0, 1, 0, 1, 2, 3, 4, 0, 1, 2 }));
    auto *camera = engine.singletonInstance<CameraController *>(qmlTypeId("Varnholt", 1, 0, "Camera"));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->displayMode(), CameraController::DisplayMode::Left);
}

TEST_F(VarnholtModuleTest, TheShellAndQmlSeeTheSameSingletons)
{
    // Builds one object with a property per singleton, such as "property QtObject theStyle:
    // Style". The prefix is needed because a QML property name cannot start with a capital letter.
    QString qml = QStringLiteral("import QtQml\nimport Varnholt\nQtObject {\n");
    for (const char *singleton : singletons)
        qml += QStringLiteral("    property QtObject the%1: %1\n").arg(QLatin1String(singleton));
    qml += QStringLiteral("}\n");
    const auto object = create(qml);
    ASSERT_TRUE(object);
    for (const char *singleton : singletons) {
        SCOPED_TRACE(singleton);
        // QML has already used the singletons here, so the C++ lookup must return those objects
        // and not make second ones.
        QObject *fromShell = engine.singletonInstance<QObject *>(qmlTypeId("Varnholt", 1, 0, singleton));
        ASSERT_TRUE(fromShell);
        EXPECT_EQ(object->property(QStringLiteral("the%1").arg(QLatin1String(singleton)).toUtf8()).value<QObject *>(),
                  fromShell);
        EXPECT_EQ(engine.singletonInstance<QObject *>(qmlTypeId("Varnholt", 1, 0, singleton)), fromShell);
        // The engine owns it and destroys it with itself.
        EXPECT_EQ(QQmlEngine::objectOwnership(fromShell), QQmlEngine::JavaScriptOwnership);
    }
}

TEST_F(VarnholtModuleTest, ASingletonTheMenuHasNotTouchedIsMadeOnRequestAndLoadsItsSettings)
{
    // Written before the camera exists, since the values are loaded when it is made. 33 differs
    // from the default of 40, so a camera that ignored the file would be noticed.
    sandbox.writeFile("[camera]\nfov=33\n");
    // The module is known once an engine has imported it; the camera itself is not made by that.
    create(QStringLiteral("import QtQml\nimport Varnholt\nQtObject {}"));
    auto *camera = engine.singletonInstance<CameraController *>(qmlTypeId("Varnholt", 1, 0, "Camera"));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->fov(), 33.0f);
}

TEST_F(VarnholtModuleTest, EveryResourcePathExists)
{
    initialiseImageBundle();
    const std::vector<const char *> paths{
        ":/imports/qmldir",
        ":/imports/imports.qml",
        ":/icon.ico",
        ":/qt/qml/common/qmldir",
        ":/qt/qml/common/qml/side_menu.qml",
        ":/qt/qml/Varnholt/qmldir",
        ":/qt/qml/Varnholt/qml/mervane.png",
        ":/qt/qml/Varnholt/qml/varnholt_white.svg",
    };
    for (const char *path : paths)
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path))) << path;
    for (const char *type : types) {
        const QString path = QStringLiteral(":/qt/qml/Varnholt/qml/%1.qml").arg(QLatin1String(type));
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    // An image that cannot be decoded is null and has size 0 x 0, so this checks the content as
    // well as the path.
    EXPECT_EQ(QImage(QStringLiteral(":/qt/qml/Varnholt/qml/mervane.png")).size(), QSize(456, 105));
    EXPECT_FALSE(QImage(QStringLiteral(":/icon.ico")).isNull());
    QFile qmldir(QStringLiteral(":/qt/qml/Varnholt/qmldir"));
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(qmldir.readAll());
    // The newline in the searched text pins the end of the line, so a longer module name starting
    // with Varnholt would not match.
    EXPECT_TRUE(text.contains(QStringLiteral("module Varnholt\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("prefer :/qt/qml/Varnholt/\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("classname VarnholtPlugin\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("ButtonX 1.0 qml/ButtonX.qml\n")));
}

TEST_F(VarnholtModuleTest, TheMenuRootLoadsByItsUrlWithoutAnyMessage)
{
    // A qrc URL is loaded synchronously, so create() can follow at once without waiting for the
    // component's status.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/common/qml/side_menu.qml")));
    const std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("width").toReal(), 360.0);
    EXPECT_EQ(root->property("height").toReal(), 1080.0);
    // Reports each captured message as a failure of its own, so the test output shows the text and
    // not just a count.
    for (const std::string &message : warnings.messages())
        ADD_FAILURE() << message;
}

TEST_F(VarnholtModuleTest, TheImportsModuleResolves)
{
    // The returned object is dropped at once: create() itself reports an import that does not
    // resolve, and the check below catches mere warnings.
    create(QStringLiteral("import imports\nimport QtQuick\nItem {}"));
    EXPECT_TRUE(warnings.messages().empty());
}

// Searches the object tree and the item tree, which differ where controls move their content.
QObject *findByName(QObject *object, const QString &name)
{
    // Depth first, starting with the object itself; the first match ends the search, and null
    // means that neither tree holds the name. An item found in both trees may be visited twice.
    if (object->objectName() == name)
        return object;
    for (QObject *child : object->children()) {
        if (QObject *found = findByName(child, name))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = findByName(child, name))
                return found;
        }
    }
    return nullptr;
}

// The open sections come from the settings file, so a new engine, as at the next start, shows the
// sections the user opened.
TEST_F(VarnholtModuleTest, SectionsOpenedByClicksAreOpenInANewEngine)
{
    // The caller owns the returned root and must declare it after the engine, so that it is
    // destroyed before the engine it belongs to.
    const auto load = [](QQmlEngine &menuEngine) {
        menuEngine.addImportPath(QStringLiteral(":/qt/qml"));
        QQmlComponent component(&menuEngine, QUrl(QStringLiteral("qrc:/qt/qml/common/qml/side_menu.qml")));
        std::unique_ptr<QObject> root(component.create());
        EXPECT_TRUE(root) << component.errorString().toStdString();
        return root;
    };
    const QStringList sections{ QStringLiteral("video"),  QStringLiteral("imageLight"), QStringLiteral("camera"),
                                QStringLiteral("cursor"), QStringLiteral("navigation"), QStringLiteral("misc") };
    // Only two of the six are opened, so the other four show that closed sections stay closed.
    const QStringList opened{ QStringLiteral("camera"), QStringLiteral("misc") };
    {
        // Leaving this block destroys the menu and then the engine with its singletons. The second
        // engine must therefore make new ones, which can learn the open sections only from the
        // settings.
        QQmlEngine firstStart;
        const auto root = load(firstStart);
        ASSERT_TRUE(root);
        for (const QString &section : opened) {
            QObject *header = findByName(root.get(), section + QStringLiteral("Header"));
            ASSERT_TRUE(header);
            auto *toggle = header->property("toggle").value<QObject *>();
            ASSERT_TRUE(toggle);
            // As a click on the header's toggle ends.
            ASSERT_TRUE(QMetaObject::invokeMethod(toggle, "clicked"));
            // Checked at once, so a toggle that does nothing fails here and is not mistaken for a
            // setting that was lost.
            EXPECT_TRUE(header->property("isVisible").toBool());
        }
    }
    QQmlEngine nextStart;
    const auto root = load(nextStart);
    ASSERT_TRUE(root);
    for (const QString &section : sections) {
        SCOPED_TRACE(section.toStdString());
        // Object names are the section's name plus a suffix: "camera" gives "cameraHeader" and
        // "cameraSection".
        QObject *header = findByName(root.get(), section + QStringLiteral("Header"));
        QObject *content = findByName(root.get(), section + QStringLiteral("Section"));
        ASSERT_TRUE(header && content);
        // The header's state and the content's visibility are compared separately, as the menu
        // could restore one without the other: both true for "camera", both false for "video".
        EXPECT_EQ(header->property("isVisible").toBool(), opened.contains(section));
        EXPECT_EQ(content->property("visible").toBool(), opened.contains(section));
    }
    // Covers both engines, as the capture lasts for the whole test.
    for (const std::string &message : warnings.messages())
        ADD_FAILURE() << message;
}

} // namespace
} // namespace OkrelTest
