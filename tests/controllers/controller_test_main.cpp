#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

// The controllers' tests run with a GUI application (colours, palettes and fonts need one) on the
// offscreen platform, and the names and settings format the shell sets.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("Mervane"));
    QCoreApplication::setApplicationName(QStringLiteral("Okrel_Skelvor"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
