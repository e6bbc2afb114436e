/*
 * Does the disk and settings work for opening media and choosing the root folder. Sidecar values
 * travel as a QJsonObject: sidecarContent builds one from the controller and applySidecar feeds
 * one back, while reading and writing files is left to readJsonObjectFile and replaceFileContent.
 * The root folder functions share QSettings entries, so what storeFileDialogState and
 * storeLastDirectory save shapes the next dialog. The configuration file is changed by reading the
 * whole object, setting one key and replacing the file.
 */
#include <app/media_files.h>

#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>

#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QPoint>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <filesystem>
#include <system_error>

namespace tav::qt {

namespace {

const QString lastDirNameKey = QStringLiteral("lastDirName");
const QString lastFileDialogStateKey = QStringLiteral("lastFileDialogState");
const QString lastFileDialogPosKey = QStringLiteral("lastFileDialogPos");

// Sidecar keys, used for both writing and reading: after a rename, the values in existing sidecars
// would no longer be found.
const QString contrastKey = QStringLiteral("contrast");
const QString evGainKey = QStringLiteral("ev_gain");
const QString lightIntensityKey = QStringLiteral("light_intensity");
const QString sideBySideKey = QStringLiteral("side_by_side");
const QString topBottomKey = QStringLiteral("top_bottom");
const QString stretchKey = QStringLiteral("stretch");
const QString flipEyesKey = QStringLiteral("flip_eyes");

// Goes through UTF-16 because Windows would read a narrow string in its code page and could miss
// names outside it.
std::filesystem::path filesystemPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

std::optional<QFileInfo> firstMediaFileInFolder(const SceneController &scene, const QFileInfo &folder)
{
    const QString folderPath = folder.absoluteFilePath();
    const QStringList filters = scene.extensionFiltersForFolder(QUrl::fromLocalFile(folderPath));
    // Sorting by QDir::Name without IgnoreCase goes by character code, so "B.png" comes before
    // "a.png". An empty filter list would let every file through.
    const QFileInfoList files = QDir(folderPath).entryInfoList(filters, QDir::Files, QDir::Name);
    qDebug() << "Extension filters for folder" << folderPath << filters << files;
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

bool nameContainsAny(const QString &name, const QStringList &entries)
{
    for (const QString &entry : entries) {
        // The entry may stand anywhere: "_sbs" is found at index 4 of "clip_sbs.mp4". An empty
        // entry is found at index 0 of every name.
        if (name.indexOf(entry) >= 0)
            return true;
    }
    return false;
}

bool hasNonAsciiCharacter(const QString &text)
{
    for (const QChar character : text) {
        // Each QChar is one UTF-16 unit. Surrogates lie far above 127, so characters stored as a
        // pair are noticed too.
        if (character.unicode() > 127)
            return true;
    }
    return false;
}

void showWarningBox(const QString &title, const QString &text)
{
    QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
}

bool replaceFileContent(const QString &path, const QByteArray &content, QString *error)
{
    const QFileInfo target(path);
    // A rename can depend on the rights to the folder rather than to the file, so without this
    // check a read-only target could still be replaced.
    if (target.exists() && !target.isWritable()) {
        *error = QStringLiteral("the file is not writable");
        return false;
    }
    // One temporary name per target: what an interrupted write left there is overwritten.
    const QString temporaryPath = path + QStringLiteral(".tmp");
    QFile temporary(temporaryPath);
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = temporary.errorString();
        return false;
    }
    // The temporary file takes the target's place, so the permissions have to be carried over or
    // the target would end up with those of a new file.
    if (target.exists())
        temporary.setPermissions(target.permissions());
    // write() may only fill a buffer; the flush makes an error such as a full disk show up here,
    // while the old file is still in place.
    const bool written = temporary.write(content) == content.size() && temporary.flush();
    temporary.close();
    if (!written || temporary.error() != QFileDevice::NoError) {
        *error = temporary.errorString();
        temporary.remove();
        return false;
    }
    std::error_code renameError;
    // This rename replaces an existing target, whereas QFile::rename refuses when one exists. The
    // error_code overload reports failure without throwing.
    std::filesystem::rename(filesystemPath(temporaryPath), filesystemPath(path), renameError);
    if (renameError) {
        *error = QString::fromStdString(renameError.message());
        QFile::remove(temporaryPath);
        return false;
    }
    return true;
}

JsonObjectFile readJsonObjectFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return { JsonObjectFile::Status::Missing, {} };
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return { JsonObjectFile::Status::Unreadable, {} };
    // Text that does not parse gives a null document, so a syntax error, an empty file and a
    // top-level array all end as NotAnObject.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return { JsonObjectFile::Status::NotAnObject, {} };
    return { JsonObjectFile::Status::Read, document.object() };
}

QJsonObject sidecarContent(const MiscController &misc, bool withLayout)
{
    QJsonObject sidecar;
    // Widening a float to double is exact: 0.3f is written as about 0.300000012 and narrows back
    // to the same float when read.
    sidecar.insert(contrastKey, double(misc.contrast()));
    sidecar.insert(evGainKey, double(misc.evGain()));
    sidecar.insert(lightIntensityKey, double(misc.lightIntensity()));
    if (withLayout) {
        sidecar.insert(sideBySideKey, misc.sideBySide());
        sidecar.insert(topBottomKey, misc.topBottom());
        sidecar.insert(stretchKey, misc.stretch());
        sidecar.insert(flipEyesKey, misc.flipEyesForAsset());
    }
    return sidecar;
}

QStringList applySidecar(MiscController &misc, const QJsonObject &sidecar, bool withLayout)
{
    QStringList ignored;
    // A value of another type would come out as the type's default: it is left out instead, and named.
    const auto present = [&](const QString &key, QJsonValue::Type type) {
        // An absent key is Undefined and passed over in silence; an explicit null has a type of
        // its own and is reported as wrong.
        const QJsonValue value = sidecar.value(key);
        if (value.isUndefined())
            return false;
        if (value.type() == type)
            return true;
        ignored.append(key + (type == QJsonValue::Double ? QStringLiteral(" (needs a number)")
                                                         : QStringLiteral(" (needs true or false)")));
        return false;
    };
    if (present(evGainKey, QJsonValue::Double))
        misc.setEvGain(float(sidecar.value(evGainKey).toDouble()));
    if (present(lightIntensityKey, QJsonValue::Double))
        misc.setLightIntensity(float(sidecar.value(lightIntensityKey).toDouble()));
    if (present(contrastKey, QJsonValue::Double))
        misc.setContrast(float(sidecar.value(contrastKey).toDouble()));
    // Without layout the four keys below are neither applied nor reported, even when their type is
    // wrong.
    if (!withLayout)
        return ignored;
    if (present(sideBySideKey, QJsonValue::Bool))
        misc.setSideBySide(sidecar.value(sideBySideKey).toBool());
    if (present(topBottomKey, QJsonValue::Bool))
        misc.setTopBottom(sidecar.value(topBottomKey).toBool());
    if (present(stretchKey, QJsonValue::Bool))
        misc.setStretch(sidecar.value(stretchKey).toBool());
    if (present(flipEyesKey, QJsonValue::Bool))
        misc.setFlipEyesForAsset(sidecar.value(flipEyesKey).toBool());
    return ignored;
}

bool sidecarGivesFramePacking(const QJsonObject &sidecar)
{
    // A false counts as an answer: {"side_by_side": false} gives true here, while {"stretch":
    // true} alone gives false.
    return sidecar.value(sideBySideKey).isBool() || sidecar.value(topBottomKey).isBool();
}

QFileDialog *createRootFolderDialog(QWidget *parent, const QUrl &rootFolder)
{
    const QSettings settings;
    const QByteArray state = settings.value(lastFileDialogStateKey).toByteArray();
    auto *dialog = new QFileDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Select Root Folder"));
    // The saved state holds a directory of its own: the one the dialog opens at is set after it.
    if (!state.isEmpty())
        dialog->restoreState(state);
    const QFileInfo root(rootFolder.toLocalFile());
    // A root folder that no longer exists fails isDir() and falls back to the stored directory.
    dialog->setDirectory(rootFolder.isLocalFile() && root.isDir() ? root.absoluteFilePath()
                                                                 : settings.value(lastDirNameKey).toString());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setViewMode(QFileDialog::List);
    // The dialog outlives its closing, so its state and selection can still be read afterwards;
    // deleting it is left to the parent or the caller.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    return dialog;
}

void openAtSavedPosition(QFileDialog *dialog)
{
    // open() returns at once, so the user's choice is not yet known when this function ends.
    dialog->open();
    // The first time the window system places it.
    const QSettings settings;
    if (settings.contains(lastFileDialogPosKey))
        dialog->move(settings.value(lastFileDialogPosKey).toPoint());
}

void storeFileDialogState(const QFileDialog &dialog)
{
    QSettings settings;
    settings.setValue(lastFileDialogStateKey, dialog.saveState());
    settings.setValue(lastFileDialogPosKey, dialog.pos());
}

QString chosenFolder(const QFileDialog &dialog)
{
    const QStringList selected = dialog.selectedFiles();
    if (!selected.isEmpty())
        return QFileInfo(selected.first()).absoluteFilePath();
    return dialog.directory().absolutePath();
}

void storeLastDirectory(const QString &folder)
{
    QSettings().setValue(lastDirNameKey, folder);
}

void writeRootFolderToConfig(const QString &configPath, const QString &folder)
{
    JsonObjectFile config = readJsonObjectFile(configPath);
    switch (config.status) {
    // The chosen folder is kept for the next start all the same, in a new file that shows the
    // background a start without a file shows (0.3 grey, as near as eight bits come).
    case JsonObjectFile::Status::Missing:
        // 0.3 of 255 is 76.5, rounded up to 77, which is 4d in hexadecimal.
        config.object.insert(QStringLiteral("background_color"), QStringLiteral("#4d4d4d"));
        break;
    // This case and the next return before the write, which would otherwise replace the user's
    // text with an object holding only the root folder.
    case JsonObjectFile::Status::Unreadable:
        qWarning() << "Failed to open configuration file for reading, root folder not saved:" << configPath;
        return;
    case JsonObjectFile::Status::NotAnObject:
        qWarning() << "Configuration file is not a JSON object, root folder not saved:" << configPath;
        return;
    case JsonObjectFile::Status::Read:
        break;
    }
    QJsonObject object = config.object;
    // Overwrites an existing entry. QJsonObject keeps its keys sorted, so the file is written in
    // key order, whatever order it had before.
    object.insert(QStringLiteral("root_folder"), folder);
    QString error;
    if (!replaceFileContent(configPath, QJsonDocument(object).toJson(QJsonDocument::Indented), &error))
        qWarning() << "Failed to open configuration file for writing:" << configPath << error;
}

} // namespace tav::qt
