// The root-folder dialog, driven in process on the tests' X server: its settings restored and
// saved, the chosen folder in the side menu and in the configuration file, and the dialog gone once
// it has finished.
#include "media_opening_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <vector>

namespace OkrelTest {
namespace {

class RootFolderDialogTest : public MediaOpeningTest
{
protected:
    RootFolderDialogTest()
    {
        media.makeFolder("start");
        media.makeFolder("chosen");
        media.makeFolder("bookmarked");
    }

    // Opens the dialog from the side menu's button and waits until it shows.
    QFileDialog *openDialog()
    {
        Q_EMIT scene.OpenLoadModelDialog();
        QFileDialog *dialog = window.findChild<QFileDialog *>();
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }

    // As the dialog's Choose button does; the file dialog's own check of the choice runs.
    static void accept(QDialog *dialog) { dialog->accept(); }

    // Lets the event loop run the deferred deletions.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QString configPath() const { return QDir(workingFolder.path()).filePath("config.json"); }
    void writeConfig(const QByteArray &content) const
    {
        QFile file(configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QByteArray readConfig() const
    {
        QFile file(configPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(RootFolderDialogTest, TheDialogOpensAsLastSavedAndAnAcceptedFolderBecomesTheRootEverywhere)
{
    // The state of an earlier dialog, with a bookmark in its side bar.
    QByteArray earlierState;
    {
        QFileDialog earlier;
        earlier.setOption(QFileDialog::DontUseNativeDialog);
        earlier.setSidebarUrls({ media.url("bookmarked") });
        earlierState = earlier.saveState();
    }
    {
        QSettings settings;
        settings.setValue("lastDirName", media.path("start"));
        settings.setValue("lastFileDialogState", earlierState);
        settings.setValue("lastFileDialogPos", QPoint(140, 90));
    }
    writeConfig(R"({ "root_folder": "C:/old", "background_color": [0.1, 0.2, 0.3, 1.0], "autoplay_video": true })");
    // No root folder shown: the dialog opens where the last one was left.
    scene.setRootFolder(QUrl());

    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Select Root Folder");
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->directory().absolutePath(), media.path("start"));
    EXPECT_TRUE(dialog->sidebarUrls().contains(media.url("bookmarked")));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->viewMode(), QFileDialog::List);
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->pos(), QPoint(140, 90));

    dialog->move(200, 120);
    dialog->setDirectory(media.path("chosen"));
    accept(dialog);

    EXPECT_EQ(scene.rootFolder(), media.url("chosen"));
    const QSettings settings;
    EXPECT_EQ(settings.value("lastDirName").toString(), media.path("chosen"));
    EXPECT_EQ(settings.value("lastFileDialogPos").toPoint(), QPoint(200, 120));
    EXPECT_FALSE(settings.value("lastFileDialogState").toByteArray().isEmpty());
    const QJsonObject config = QJsonDocument::fromJson(readConfig()).object();
    EXPECT_EQ(config.value("root_folder").toString(), media.path("chosen"));
    EXPECT_EQ(config.value("autoplay_video").toBool(), true);
    EXPECT_EQ(config.value("background_color").toArray().size(), 4);
    EXPECT_EQ(config.size(), 3);

    EXPECT_TRUE(dialog);
    settle();
    EXPECT_FALSE(dialog);
    EXPECT_EQ(window.findChild<QFileDialog *>(), nullptr);

    // The next dialog opens where this one was left.
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), media.path("chosen"));
    EXPECT_EQ(dialog->pos(), QPoint(200, 120));
    dialog->reject();
    settle();
}

TEST_F(RootFolderDialogTest, TheDialogOpensAtTheCurrentRootFolderWhenThereIsOne)
{
    media.makeFolder("library");
    {
        // A state saved while the dialog showed another folder does not move it.
        QFileDialog earlier;
        earlier.setOption(QFileDialog::DontUseNativeDialog);
        earlier.setDirectory(media.path("bookmarked"));
        QSettings settings;
        settings.setValue("lastDirName", media.path("start"));
        settings.setValue("lastFileDialogState", earlier.saveState());
    }
    struct Case {
        const char *name;
        QUrl root;
        QString opensAt;
    };
    const std::vector<Case> cases = {
        { "root folder", media.url("library"), media.path("library") },
        { "root folder gone", media.url("gone"), media.path("start") },
        { "no root folder", QUrl(), media.path("start") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scene.setRootFolder(c.root);
        QPointer<QFileDialog> dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->directory().absolutePath(), c.opensAt);
        // Accepted as it opened, it keeps that folder.
        accept(dialog);
        EXPECT_EQ(scene.rootFolder(), QUrl::fromLocalFile(c.opensAt));
        settle();
        QSettings().setValue("lastDirName", media.path("start"));
    }
}

TEST_F(RootFolderDialogTest, ASelectedSubFolderIsTheChosenOne)
{
    QSettings().setValue("lastDirName", workingFolder.path());
    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(media.path(""));
    // Typed in the name field, as a click on the row would put it there.
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, "chosen");
    ASSERT_EQ(dialog->selectedFiles(), QStringList{ media.path("chosen") });
    EXPECT_EQ(dialog->directory().absolutePath(), media.path(""));
    accept(dialog);
    EXPECT_EQ(scene.rootFolder(), media.url("chosen"));
    settle();
}

// The chosen folder is kept for the next start also without a configuration file: one is written,
// with the background a start without a file shows. One that holds no JSON object is left alone.
TEST_F(RootFolderDialogTest, WithoutAConfigurationFileOneKeepsTheChosenFolderAndAnInvalidOneIsLeftAlone)
{
    struct Case
    {
        const char *name;
        QByteArray config;
        const char *warning;
    };
    const std::vector<Case> cases = {
        { "no file", {}, nullptr },
        { "not JSON", "root_folder = C:/media\n", "Configuration file is not a JSON object" },
        { "an array", "[ \"C:/media\" ]", "Configuration file is not a JSON object" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(configPath());
        if (!c.config.isNull())
            writeConfig(c.config);
        QtWarningCapture warnings;
        QPointer<QFileDialog> dialog = openDialog();
        ASSERT_TRUE(dialog);
        dialog->setDirectory(media.path("chosen"));
        accept(dialog);
        settle();
        EXPECT_FALSE(dialog);
        EXPECT_EQ(scene.rootFolder(), media.url("chosen"));
        EXPECT_EQ(QSettings().value("lastDirName").toString(), media.path("chosen"));
        EXPECT_EQ(warnings.count(c.warning ? c.warning : "Configuration file"), c.warning ? 1 : 0);
        EXPECT_TRUE(QDir(workingFolder.path()).entryList(QDir::Files).size() <= 1);
        if (!c.config.isNull()) {
            EXPECT_EQ(readConfig(), c.config);
            continue;
        }
        const QJsonObject written = QJsonDocument::fromJson(readConfig()).object();
        EXPECT_EQ(written, QJsonObject({ { "background_color", "#4d4d4d" }, { "root_folder", media.path("chosen") } }));
        // The next start opens the browser there.
        scene.setRootFolder(QUrl());
        initializer.reset();
        construct();
        EXPECT_EQ(scene.rootFolder(), media.url("chosen"));
        QFile::remove(configPath());
    }
}

TEST_F(RootFolderDialogTest, ARejectedDialogSavesOnlyItsStateAndPosition)
{
    QSettings().setValue("lastDirName", media.path("start"));
    writeConfig(R"({ "root_folder": "C:/old" })");
    const QByteArray config = readConfig();
    const QUrl root = scene.rootFolder();

    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->move(60, 70);
    dialog->setDirectory(media.path("chosen"));
    dialog->reject();

    const QSettings settings;
    EXPECT_EQ(settings.value("lastDirName").toString(), media.path("start"));
    EXPECT_EQ(settings.value("lastFileDialogPos").toPoint(), QPoint(60, 70));
    EXPECT_FALSE(settings.value("lastFileDialogState").toByteArray().isEmpty());
    EXPECT_EQ(scene.rootFolder(), root);
    EXPECT_EQ(readConfig(), config);
    settle();
    EXPECT_FALSE(dialog);
}

} // namespace
} // namespace OkrelTest
