// Loading the whole side menu to its first frame on the offscreen platform, against a flat QML file
// with as many stock controls of each kind (labels, check boxes, sliders, text fields, combo boxes,
// buttons) and no bindings, loaded the same way. Each run starts from a new engine.
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(VarnholtPlugin)

namespace {

// Lives until the process ends: destroyed at exit, it runs post routines whose globals are gone.
QGuiApplication *application = nullptr;

// The menu's dark Material style on the offscreen platform, with settings in a folder of its own.
void ensureApplication()
{
    static QTemporaryDir settingsFolder;
    if (application)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QCoreApplication::setOrganizationName(QStringLiteral("Mervane"));
    QCoreApplication::setApplicationName(QStringLiteral("Okrel_Skelvor"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path() + QStringLiteral("/user"));
    static int argc = 1;
    static char name[] = "side_menu_load_benchmark";
    static char *argv[] = { name, nullptr };
    application = new QGuiApplication(argc, argv);
}

// Creates the component's root item in a window and returns once the window has shown a frame.
bool loadToFirstFrame(QQmlEngine &engine, QQmlComponent &component)
{
    std::unique_ptr<QObject> object(component.create());
    auto *root = qobject_cast<QQuickItem *>(object.get());
    if (!root) {
        fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return false;
    }
    QQuickWindow window;
    root->setParentItem(window.contentItem());
    window.resize(360, 1080);
    QEventLoop loop;
    bool drawn = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        drawn = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    window.show();
    loop.exec();
    object.reset();
    engine.collectGarbage();
    return drawn;
}

const QUrl sideMenuUrl(QStringLiteral("qrc:/qt/qml/common/qml/side_menu.qml"));

struct ControlCounts
{
    int labels = 0;
    int checkBoxes = 0;
    int sliders = 0;
    int textFields = 0;
    int comboBoxes = 0;
    int buttons = 0;
};

// A stock control counts once, without the items it is drawn from (a combo box's text field).
void countControls(const QQuickItem *item, ControlCounts &counts)
{
    int *count = nullptr;
    if (item->inherits("QQuickLabel"))
        count = &counts.labels;
    else if (item->inherits("QQuickCheckBox"))
        count = &counts.checkBoxes;
    else if (item->inherits("QQuickTextField"))
        count = &counts.textFields;
    else if (item->inherits("QQuickComboBox"))
        count = &counts.comboBoxes;
    else if (item->inherits("QQuickButton"))
        count = &counts.buttons;
    else if (QByteArray(item->metaObject()->className()).startsWith("CustomSlider"))
        count = &counts.sliders;
    if (count) {
        ++*count;
        return;
    }
    for (const QQuickItem *child : item->childItems())
        countControls(child, counts);
}

// The stock controls of the menu, counted once in a loaded menu, as one flat column.
QByteArray flatMenu()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    QQmlComponent component(&engine, sideMenuUrl);
    std::unique_ptr<QObject> object(component.create());
    ControlCounts counts;
    if (auto *root = qobject_cast<QQuickItem *>(object.get()))
        countControls(root, counts);
    QByteArray text = "import QtQuick\nimport QtQuick.Controls\nColumn {\n";
    const auto add = [&text](int count, const char *control) {
        for (int i = 0; i < count; ++i)
            text += QByteArray("    ") + control + "\n";
    };
    add(counts.labels, "Label { text: \"Label\" }");
    add(counts.checkBoxes, "CheckBox {}");
    add(counts.sliders, "Slider {}");
    add(counts.textFields, "TextField {}");
    add(counts.comboBoxes, "ComboBox {}");
    add(counts.buttons, "Button { text: \"Button\" }");
    text += "}\n";
    return text;
}

void SideMenuFirstFrame(benchmark::State &state)
{
    ensureApplication();
    for (auto _ : state) {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(":/qt/qml"));
        QQmlComponent component(&engine, sideMenuUrl);
        if (!loadToFirstFrame(engine, component)) {
            state.SkipWithError("the side menu drew no frame");
            return;
        }
    }
}

void SideMenuFirstFrame_Reference(benchmark::State &state)
{
    ensureApplication();
    const QByteArray text = flatMenu();
    for (auto _ : state) {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(text, QUrl(QStringLiteral("qrc:/benchmark/FlatMenu.qml")));
        if (!loadToFirstFrame(engine, component)) {
            state.SkipWithError("the flat menu drew no frame");
            return;
        }
    }
}

} // namespace

BENCHMARK(SideMenuFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(SideMenuFirstFrame_Reference)->Unit(benchmark::kMillisecond);
