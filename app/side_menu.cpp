#include "side_menu.h"

#include <controllers/app_style.h>
#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/menu_pane_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/space_mouse_controller.h>
#include <controllers/video_controller.h>

#include <QtCore/QDebug>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>
#include <string>

Q_IMPORT_QML_PLUGIN(VarnholtPlugin)
Q_IMPORT_QML_PLUGIN(importsPlugin)

namespace tav::qt {
namespace {

template<typename Controller>
Controller *controller(QQmlEngine &engine, const char *elementName)
{
    auto *typed = qobject_cast<Controller *>(SideMenu::singleton(engine, elementName));
    if (!typed)
        throw std::runtime_error(std::string("The side menu's singleton Varnholt.") + elementName +
                                 " is not a " + Controller::staticMetaObject.className());
    return typed;
}

// One step of a percent or metre value, finer while Shift is held.
float step(const QKeyEvent &event, float coarse, float fine)
{
    return (event.modifiers() & Qt::ShiftModifier) ? fine : coarse;
}

} // namespace

SideMenu::SideMenu(QWidget *parent, const QUrl &root)
    : QWidget(parent)
{
    // Quick Controls read these when the engine first imports them. The menu's root item sets the
    // dark theme for what it holds, but a list's popup opens in the window's overlay, outside it: the
    // default theme must be the dark one too, or the popup draws its light rows on white.
    qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
    QQuickStyle::setStyle(QStringLiteral("Material"));

    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setContentsMargins(5, 5, 5, 5);

    m_engine = new QQmlEngine(this);
    // Qt 6.4 does not look in the resources' module folder by itself.
    m_engine->addImportPath(QStringLiteral(":/qt/qml"));

    m_view = new QQuickView(m_engine, nullptr);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setSource(root.isEmpty() ? QUrl(QString::fromLatin1(defaultRoot)) : root);
    // The container owns the view from here on.
    m_viewContainer = QWidget::createWindowContainer(m_view, this);
    m_viewContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_viewContainer->setFocusPolicy(Qt::StrongFocus);
    // The view has logged the QML errors; the program goes on with an empty menu, since the
    // controllers do not need their QML.
    if (m_view->status() == QQuickView::Error)
        qWarning().noquote() << "The side menu" << m_view->source().toString() << "did not load; the menu stays empty";

    m_scene = controller<SceneController>(*m_engine, "Scene");
    m_camera = controller<CameraController>(*m_engine, "Camera");
    m_cursor = controller<CursorController>(*m_engine, "Cursor");
    m_misc = controller<MiscController>(*m_engine, "Misc");
    m_spaceMouse = controller<SpaceMouseController>(*m_engine, "SpaceMouse");
    m_video = controller<VideoController>(*m_engine, "Video");
    m_menuPane = controller<MenuPaneController>(*m_engine, "MenuPane");
    m_style = controller<AppStyle>(*m_engine, "Style");

    updateClearColor();
    m_layout->addWidget(m_viewContainer);
}

SideMenu::~SideMenu()
{
    // The view's scene goes before the engine its items belong to.
    closeView();
}

void SideMenu::closeView()
{
    delete m_viewContainer;
    m_viewContainer = nullptr;
    m_view = nullptr;
}

QSize SideMenu::sizeHint() const
{
    const QSize root = m_view ? m_view->initialSize() : QSize();
    return root.grownBy(m_layout->contentsMargins());
}

QObject *SideMenu::singleton(QQmlEngine &engine, const char *elementName)
{
    int typeId = qmlTypeId("Varnholt", 1, 0, elementName);
    if (typeId < 0) {
        // The module registers its types when first imported, which a root file that failed to
        // load may never have done.
        QQmlComponent moduleImport(&engine);
        moduleImport.setData("import QtQml\nimport Varnholt 1.0\nQtObject {}\n", QUrl());
        typeId = qmlTypeId("Varnholt", 1, 0, elementName);
    }
    QObject *instance = typeId < 0 ? nullptr : engine.singletonInstance<QObject *>(typeId);
    if (!instance)
        throw std::runtime_error(std::string("The QML engine has no singleton Varnholt.") + elementName);
    return instance;
}

bool SideMenu::handleKeyPress(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_C:
        Q_EMIT m_camera->viewAll();
        return true;
    case Qt::Key_F:
        m_misc->setFrustumViewEnabled(!m_misc->frustumViewEnabled());
        return true;
    case Qt::Key_W:
        m_misc->setWireframeEnabled(!m_misc->wireframeEnabled());
        return true;
    case Qt::Key_Shift:
        m_scene->setShiftPressed(true);
        return true;
    case Qt::Key_F2:
        if (shift)
            m_camera->setShowAutoFocusArea(!m_camera->showAutoFocusArea());
        else
            m_camera->setAutoFocus(!m_camera->autoFocus());
        return true;
    case Qt::Key_F3:
    case Qt::Key_F4:
        // Autofocus owns the focus distance while it is on; the user hears why the key does nothing.
        if (!m_camera->autoFocus()) {
            const float direction = event->key() == Qt::Key_F3 ? -1.0f : 1.0f;
            m_camera->setFocusDistance(m_camera->focusDistance() + direction * step(*event, 10.0f, 1.0f));
        } else {
            showNote(focusDistanceHeldNote());
        }
        return true;
    case Qt::Key_F5:
    case Qt::Key_F6: {
        const float direction = event->key() == Qt::Key_F5 ? -1.0f : 1.0f;
        m_camera->setPopOut(m_camera->popOut() + direction * step(*event, 10.0f, 1.0f));
        return true;
    }
    case Qt::Key_F7:
    case Qt::Key_F8:
        // Tied to the focus distance, the eye distance follows it instead.
        if (!m_camera->separationBasedOnFocusDistance()) {
            const float direction = event->key() == Qt::Key_F7 ? -1.0f : 1.0f;
            m_camera->setEyeDistance(m_camera->eyeDistance() + direction * step(*event, 0.01f, 0.005f));
        } else {
            showNote(eyeDistanceHeldNote());
        }
        return true;
    default:
        return false;
    }
}

bool SideMenu::textFieldHasFocus() const
{
    if (!m_view || QGuiApplication::focusWindow() != m_view)
        return false;
    const QQuickItem *item = m_view->activeFocusItem();
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

QString SideMenu::focusDistanceHeldNote()
{
    return QStringLiteral("Auto Convergence sets the convergence distance: F2 turns it off");
}

QString SideMenu::eyeDistanceHeldNote()
{
    return QStringLiteral("The camera separation follows the convergence distance: turn off "
                          "\"Camera Sep. depends on Conv. Dist.\" to set it");
}

void SideMenu::showNote(const QString &note)
{
    // Beside the pointer, where the user looks while pressing the key, for a few seconds.
    QToolTip::showText(QCursor::pos(), note, nullptr, QRect(), noteMilliseconds);
}

void SideMenu::updateClearColor()
{
    if (m_view)
        m_view->setColor(m_style->palette().color(QPalette::Window));
}

} // namespace tav::qt

#include "moc_side_menu.cpp"
