// Dialogs keep their keys: a window-modal file dialog of the main window and a message box without
// a parent take typed text, Return and Esc, and no shortcut acts behind them.
#include "shell_test_fixture.h"

#include <controllers/cursor_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

namespace OkrelTest {
namespace {

// Sends one press and release per character to the window, not to a widget, so the window's own
// focus handling picks the receiver. toLatin1() gives 0 for a character outside Latin-1, so the
// text has to stay within it.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

class DialogKeysTest : public ShellTest
{
protected:
    DialogKeysTest()
    {
        window.show();
        // EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // What the keys of the main window would have changed.
    void expectShortcutsUntouched() const
    {
        // Callers first set the display mode to ThreeDimensionalOnly; otherwise the third check
        // would depend on the mode the controller starts with.
        EXPECT_FALSE(menu.miscController()->wireframeEnabled());
        EXPECT_FALSE(menu.miscController()->frustumViewEnabled());
        EXPECT_EQ(menu.cursorController()->displayMode(), CursorController::CursorDisplayMode::ThreeDimensionalOnly);
        EXPECT_FALSE(window.isFullScreen());
    }

    // A folder dialog as the root-folder dialog opens it, with a folder whose name holds shortcut keys.
    std::unique_ptr<QFileDialog> openFolderDialog()
    {
        // In the main window c, f, w and the space would show everything, switch the frustum view,
        // switch the wireframe and change the display mode.
        EXPECT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("cfw a")));
        auto dialog = std::make_unique<QFileDialog>(&window, QStringLiteral("Root folder"), folder.path());
        dialog->setFileMode(QFileDialog::Directory);
        // Qt's own widget dialog is needed: a native one has no QLineEdit child to look up and
        // would not get the key events sent by QTest.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        // open() returns at once and makes the dialog window-modal, while exec() would block
        // before the test could send a key.
        dialog->open();
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // Lives as long as the fixture, so each test gets an empty folder, and mkdir above cannot meet
    // one left by another test.
    QTemporaryDir folder;
};

TEST_F(DialogKeysTest, AFileDialogOfTheMainWindowTakesTextAndReturn)
{
    menu.cursorController()->setDisplayMode(CursorController::CursorDisplayMode::ThreeDimensionalOnly);
    const auto dialog = openFolderDialog();
    // The object name Qt's widget dialog gives to its name field.
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    // Typed where the user types: into the dialog's window, which hands it to the focused field.
    nameField->setFocus();
    typeText(dialog->windowHandle(), QStringLiteral("cfw a"));
    EXPECT_EQ(nameField->text(), QStringLiteral("cfw a"));
    expectShortcutsUntouched();

    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    // Compared as directories, so a different spelling of the same path does not fail the test.
    EXPECT_EQ(QDir(dialog->selectedFiles().front()), QDir(folder.path() + QStringLiteral("/cfw a")));
    expectShortcutsUntouched();
}

TEST_F(DialogKeysTest, AFileDialogOfTheMainWindowIsCancelledWithEsc)
{
    menu.cursorController()->setDisplayMode(CursorController::CursorDisplayMode::ThreeDimensionalOnly);
    const auto dialog = openFolderDialog();
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    expectShortcutsUntouched();
}

TEST_F(DialogKeysTest, AMessageBoxWithoutParentClosesFromTheKeyboard)
{
    menu.cursorController()->setDisplayMode(CursorController::CursorDisplayMode::ThreeDimensionalOnly);
    // Three ways to close a box with one button: Space presses the focused button, Return the
    // default one, and Escape the only button there is. Each key needs a new box, as the one
    // before is closed.
    for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape }) {
        SCOPED_TRACE(key);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsupported Path"), QStringLiteral("Not here."),
                        QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // The box has no use for W, so this shows that an unused key is not passed on to the
        // wireframe shortcut.
        QTest::keyClick(box.windowHandle(), Qt::Key_W);
        QTest::keyClick(box.windowHandle(), key);
        EXPECT_FALSE(box.isVisible());
        expectShortcutsUntouched();
    }
}

TEST_F(DialogKeysTest, WhileAModalDialogIsOpenTheMainWindowsKeysPass)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsupported Path"), QStringLiteral("Not here."),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Set by hand, so that the release at the end has something to clear.
    menu.sceneController()->setShiftPressed(true);
    // The filter is called directly for the main window, the menu's view and the render window.
    // False means the press is left to go on to its target, and the wireframe check below shows
    // that it did not act either.
    for (QObject *target : std::initializer_list<QObject *>{ &window, menu.view(), renderWindow }) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
        EXPECT_FALSE(watcher.eventFilter(target, &press));
    }
    EXPECT_FALSE(menu.miscController()->wireframeEnabled());
    // Shift going up is still seen, though not taken from anyone.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_FALSE(watcher.eventFilter(&window, &release));
    EXPECT_FALSE(menu.sceneController()->shiftPressed());
}

} // namespace
} // namespace OkrelTest
