#pragma once

#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class MiscController;
class QByteArray;
class QFileDialog;
class QUrl;
class QWidget;
class SceneController;

// The file work behind opening media: a folder's first media file, the per-file sidecars and the
// root-folder dialog with its settings and "config.json".
namespace tav::qt {

// The sidecar of a media file sits beside it under the media file's whole name plus this suffix.
inline constexpr const char *sidecarSuffix = ".m3d";

// The first file in name order of those the folder's name asks for, or none; logs what it found.
std::optional<QFileInfo> firstMediaFileInFolder(const SceneController &scene, const QFileInfo &folder);

// Whether any entry of the list occurs in the name, case-sensitively.
bool nameContainsAny(const QString &name, const QStringList &entries);
bool hasNonAsciiCharacter(const QString &text);

// A warning box without parent, with an OK button; returns when the user has closed it.
void showWarningBox(const QString &title, const QString &text);

// Writes the whole content to a file beside the target, then renames it over the target, so that a
// program stopped half-way leaves the old file or the new one, never a part of either. There is no
// flush to disk: a slider drag writes on every step, and a power cut costs at most the newest
// values. An existing target that is not writable is refused, as a plain rewrite would refuse it.
// On failure the reason goes to error.
bool replaceFileContent(const QString &path, const QByteArray &content, QString *error);

struct JsonObjectFile
{
    enum class Status { Missing, Unreadable, NotAnObject, Read };
    Status status = Status::Missing;
    QJsonObject object;
};
JsonObjectFile readJsonObjectFile(const QString &path);

// The sidecar's values from the Misc controller; the layout and the file's eye swap only for
// images and videos.
QJsonObject sidecarContent(const MiscController &misc, bool withLayout);
// Sets the values the sidecar holds; a key that is absent or of the wrong JSON type leaves its value
// alone. Returns the keys of the wrong type, each with the type it needs.
QStringList applySidecar(MiscController &misc, const QJsonObject &sidecar, bool withLayout);
// Whether the sidecar says how the eye images are packed: side by side or top-bottom, as true or
// false. One that does not leaves the packing to the file's name or its aspect ratio.
bool sidecarGivesFramePacking(const QJsonObject &sidecar);

// The root-folder dialog in the view state last saved, at the current root folder when that is a
// folder, else at the directory last chosen; not yet open.
QFileDialog *createRootFolderDialog(QWidget *parent, const QUrl &rootFolder);
// Opens it window-modal at the position last saved, if any.
void openAtSavedPosition(QFileDialog *dialog);
// Saves the dialog's view state and position.
void storeFileDialogState(const QFileDialog &dialog);
// The folder the user chose: the selected one, else the one shown.
QString chosenFolder(const QFileDialog &dialog);
void storeLastDirectory(const QString &folder);
// Sets "root_folder" in the configuration file and keeps its other keys. A missing file is created,
// with the background a start without a file shows; one that is not a JSON object is left as it
// is, with a warning.
void writeRootFolderToConfig(const QString &configPath, const QString &folder);

} // namespace tav::qt
