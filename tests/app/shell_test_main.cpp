#include <xvfb_display.h>

#ifdef OKREL_SHELL_TEST_PUMP
#include <app/brisel_gui_application.h>
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// On X, Qt reads the keyboard map through libxkbcommon-x11, which copies names with strndup from
// buffers without a terminating zero. AddressSanitizer's strict string checks take that for an
// overflow, and its options are read before main: the tests run again in a fresh image without them.
void leaveStrictStringChecks(char **argv)
{
    const char *options = std::getenv("ASAN_OPTIONS");
    if (!options)
        return;
    std::string relaxed = options;
    const std::string strict = "strict_string_checks=1";
    const std::size_t at = relaxed.find(strict);
    if (at == std::string::npos)
        return;
    relaxed.replace(at, strict.size(), "strict_string_checks=0");
    setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
}

#if defined(OKREL_SHELL_TEST_PROGRAM)
// The test builds the program's own application itself.
#elif defined(OKREL_SHELL_TEST_PUMP)
using TestApplication = BriselGuiApplication;
#else
using TestApplication = QApplication;
#endif

} // namespace

// The shell's tests run a widget application on a private Xvfb server, so that windows, dialogs,
// focus and the system cursor behave as on a desktop. Qt Quick draws in software. The tests of what
// runs in frames have the program's own application object, which pumps the framework's loop.
int main(int argc, char **argv)
{
    leaveStrictStringChecks(argv);
#ifdef OKREL_SHELL_TEST_PROGRAM
    // Room for the program's main window at its full size.
    OkrelTest::XvfbDisplay display(1920, 1200);
#else
    OkrelTest::XvfbDisplay display;
#endif
    if (!display.isRunning()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
#ifdef OKREL_SHELL_TEST_PROGRAM
    testing::InitGoogleTest(&argc, argv);
#else
    qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setOrganizationName(QStringLiteral("Mervane"));
    QCoreApplication::setApplicationName(QStringLiteral("Okrel_Skelvor"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    TestApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
#endif
    return RUN_ALL_TESTS();
}
