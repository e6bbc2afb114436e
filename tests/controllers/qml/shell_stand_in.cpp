/*
 * Lets a QML test change state through the controllers' C++ setters. The setters and the cursor
 * key look up the module's singleton by name in the test's own engine, so bindings there see the
 * change; settingsValue() bypasses the controllers and reads QSettings directly.
 */
#include "shell_stand_in.h"

#include <controllers/cursor_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/space_mouse_controller.h>
#include <controllers/video_controller.h>

#include <QtCore/QSettings>
#include <QtQml/QQmlEngine>

ShellStandIn::ShellStandIn(QQmlEngine *engine)
    : QObject(engine)
    , m_engine(engine)
{
}

template <typename Controller>
Controller *ShellStandIn::controller(const char *name) const
{
    // The module registers its types on its first import, so the singleton is looked up per call.
    const int typeId = qmlTypeId("Varnholt", 1, 0, name);
    // qmlTypeId() gives a negative number for an unregistered name; singletonInstance() creates
    // the singleton if QML has not used it yet.
    auto *instance = typeId < 0 ? nullptr : m_engine->singletonInstance<Controller *>(typeId);
    // qFatal() ends the process, so callers use the result without a null check.
    if (!instance)
        qFatal("The singleton %s of the module Varnholt is not available", name);
    return instance;
}

void ShellStandIn::setRootFolder(const QUrl &rootFolder) const
{
    controller<SceneController>("Scene")->setRootFolder(rootFolder);
}

void ShellStandIn::setIsModel(bool isModel) const
{
    controller<SceneController>("Scene")->setIsModel(isModel);
}

void ShellStandIn::setIsVideo(bool isVideo) const
{
    controller<SceneController>("Scene")->setIsVideo(isVideo);
}

void ShellStandIn::setVideoDuration(double duration) const
{
    controller<VideoController>("Video")->setDuration(duration);
}

void ShellStandIn::setVideoTimestamp(double timestamp) const
{
    controller<VideoController>("Video")->setCurrentTimestamp(timestamp);
}

void ShellStandIn::setVideoDecoding(bool isDecoding) const
{
    controller<VideoController>("Video")->setIsDecoding(isDecoding);
}

void ShellStandIn::setSpaceMouseConnected(bool connected) const
{
    controller<SpaceMouseController>("SpaceMouse")->setConnected(connected);
}

void ShellStandIn::cycleCursorDisplayMode() const
{
    controller<CursorController>("Cursor")->cycleDisplayMode();
}

QString ShellStandIn::settingsValue(const QString &key) const
{
    // A default-constructed object takes the organization, application name and format set in
    // applicationAvailable(), so it reads the same store as the controllers.
    const QSettings settings;
    return settings.value(key).toString();
}
