// Runs the side menu's QML tests: each test file gets an engine of its own with the module's
// import path and a settings folder of its own, empty at the start, the shell's stand-in as the
// context property "Shell" and folders made on disk as "Fixtures".
#include "folder_fixtures.h"
#include "shell_stand_in.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(VarnholtPlugin)

class VarnholtQmlTestSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Mervane"));
        QCoreApplication::setApplicationName(QStringLiteral("Okrel_Skelvor"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("Shell"), new ShellStandIn(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("Fixtures"), new FolderFixtures(engine));
        const auto &folder = m_settingsFolders.emplace_back(std::make_unique<QTemporaryDir>());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder->path() + QStringLiteral("/user"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder->path() + QStringLiteral("/system"));
    }

private:
    std::vector<std::unique_ptr<QTemporaryDir>> m_settingsFolders;
};

QUICK_TEST_MAIN_WITH_SETUP(VarnholtQml, VarnholtQmlTestSetup)

#include "qml_test_main.moc"
