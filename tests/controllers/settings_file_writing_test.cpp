// When the controllers' changes reach the settings file: a stream of changes is written once it
// settles, not at each step; what the user set is in the file after the controller or the
// application ends; and the process reads each change at once.
#include "controller_test_support.h"

#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/settings_writer.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <utility>

namespace OkrelTest {
namespace {

// Each write replaces the file with a new one: its inode and modification time in nanoseconds
// tell one write from the next.
std::optional<std::pair<ino_t, long long>> fileIdentity(const QString &path)
{
    struct stat status = {};
    if (stat(path.toLocal8Bit().constData(), &status) != 0)
        return std::nullopt;
    return std::pair{ status.st_ino, status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec };
}

class SettingsFileWritingTest : public testing::Test
{
protected:
    // The file's text once it exists, letting the event loop (and its timers) run meanwhile.
    QString fileTextOnceWritten()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return sandbox.fileExists(); }, 10'000))
                << "the settings file was never written";
        return sandbox.fileText();
    }

    SettingsSandbox sandbox;
};

TEST_F(SettingsFileWritingTest, ABurstOfChangesIsWrittenOnceItSettlesWithTheLastValue)
{
    CameraController camera;
    for (int step = 1; step <= 40; ++step) {
        camera.setPopOut(float(step));
        // What reaches the event loop between two reports, timers aside: QSettings writes its
        // file on such a turn by itself.
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_FALSE(sandbox.fileExists()) << "a step of the burst wrote the file";

    EXPECT_TRUE(fileTextOnceWritten().contains(QStringLiteral("pop_out=40")));
    const auto written = fileIdentity(sandbox.filePath());
    // Longer than the settling time: nothing is left to write.
    QTest::qWait(1500);
    EXPECT_EQ(fileIdentity(sandbox.filePath()), written) << "the burst was written more than once";
}

TEST_F(SettingsFileWritingTest, AChangeIsReadInTheProcessBeforeTheFileIsWritten)
{
    CameraController camera;
    camera.setPopOut(25.0f);
    EXPECT_EQ(QSettings().value("camera/pop_out").toFloat(), 25.0f);
    // The camera's own settings object and another controller's are one.
    CursorController cursor;
    cursor.setScaleFactor(2.5f);
    EXPECT_EQ(QSettings().value("cursor/scale_factor").toFloat(), 2.5f);
    EXPECT_EQ(QSettings().value("camera/pop_out").toFloat(), 25.0f);
}

TEST_F(SettingsFileWritingTest, DestroyingAControllerWritesEveryControllersPendingChanges)
{
    CursorController cursor;
    {
        CameraController camera;
        camera.setPopOut(12.0f);
        cursor.setScaleFactor(3.0f);
        camera.setPopOut(13.0f);
        ASSERT_FALSE(sandbox.fileExists());
    }
    const QString text = sandbox.fileText();
    EXPECT_TRUE(text.contains(QStringLiteral("pop_out=13"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("scale_factor=3"))) << text.toStdString();
}

TEST_F(SettingsFileWritingTest, TheApplicationQuittingWritesThePendingChanges)
{
    CameraController camera;
    camera.setPopOut(-7.0f);
    QString textAtQuit;
    const QMetaObject::Connection reading =
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { textAtQuit = sandbox.fileText(); });
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QObject::disconnect(reading);
    // The test's reader was connected after the writer, which came with the camera.
    EXPECT_TRUE(textAtQuit.contains(QStringLiteral("pop_out=-7"))) << textAtQuit.toStdString();
}

TEST_F(SettingsFileWritingTest, AStreamThatNeverSettlesIsStillWrittenWhileItLasts)
{
    CameraController camera;
    // A change every fifth of a second, more often than the settling time, for up to 15 s.
    for (int step = 1; step <= 75 && !sandbox.fileExists(); ++step) {
        camera.setPopOut(float(step));
        QTest::qWait(200);
    }
    EXPECT_TRUE(sandbox.fileExists()) << "a stream of changes kept the file from being written";
}

} // namespace
} // namespace OkrelTest
