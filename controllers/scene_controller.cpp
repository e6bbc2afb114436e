/*
 * Keeps the state of scene interaction and of the opened file, and decides which media files a
 * folder is taken to offer. Mouse sensitivity and zoom amount are saved under "scene"; the other
 * setters store and announce without saving. The folder rules turn a folder's name into name
 * filters, first by extension words, then by folder words, and fall back to every supported kind.
 * folderHoldsMedia asks the disk with those same filters, so its answer follows the choice made
 * from the name.
 */
#include "scene_controller.h"

#include "settings_values_internal.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QSettings>

using Controllers::Private::isFiniteSetting;

// Extensions are written in lower case and without a dot: folder names are lowered before they are
// compared with these lists, and the filter patterns add the dot themselves.
const QStringList SceneController::modelExtensions{ QStringLiteral("obj"), QStringLiteral("fbx"),
                                                    QStringLiteral("gltf"), QStringLiteral("glb") };
const QStringList SceneController::imageExtensions{ QStringLiteral("png"), QStringLiteral("jpg"),
                                                    QStringLiteral("jpeg"), QStringLiteral("tiff"),
                                                    QStringLiteral("tif") };
const QStringList SceneController::videoExtensions{ QStringLiteral("mp4"), QStringLiteral("m4v") };
// Matched as parts of the lowered name, so "models" is found in "old_models" but not in "model". A
// short entry here catches more folders than it may seem.
const QStringList SceneController::modelFolderNames{ QStringLiteral("models") };
const QStringList SceneController::imageFolderNames{ QStringLiteral("stills"), QStringLiteral("images") };
const QStringList SceneController::videoFolderNames{ QStringLiteral("video"), QStringLiteral("videos") };

namespace {

// The name's runs of letters and digits.
QStringList wordsOf(const QString &name)
{
    QStringList words;
    qsizetype start = -1;
    // Runs one step past the last character, so that a word reaching the end of the name is closed
    // and added too. "box-gltf-binary" gives "box", "gltf" and "binary".
    for (qsizetype i = 0; i <= name.size(); ++i) {
        // The bounds test has to come first; at i equal to the size, name.at(i) would be out of
        // range.
        const bool inWord = i < name.size() && name.at(i).isLetterOrNumber();
        if (inWord && start < 0) {
            start = i;
        } else if (!inWord && start >= 0) {
            words.append(name.mid(start, i - start));
            start = -1;
        }
    }
    return words;
}

// The extensions a folder name's extension stands for: glTF comes as text (.gltf) or binary (.glb),
// and the samples' folders name both "glTF" ("Box-glTF-Binary").
QStringList extensionsNamedBy(const QString &extension)
{
    // Works in one direction only: "gltf" brings in "glb", while a folder named after "glb" is
    // asked for that extension alone.
    if (extension == QLatin1String("gltf"))
        return { extension, QStringLiteral("glb") };
    return { extension };
}

// Whether the local folder holds a file that one of the patterns matches, in any letter case as
// the browser's list and the shell match them.
bool folderHoldsAny(const QUrl &folderUrl, const QStringList &patterns)
{
    // A URL that is not local gives an empty path and so counts as holding nothing, without
    // touching the disk.
    const QString path = folderUrl.isLocalFile() ? folderUrl.toLocalFile() : QString();
    if (path.isEmpty())
        return false;
    // Stops at the first match instead of listing the folder. Without the Subdirectories flag,
    // files in nested folders do not count.
    return QDirIterator(path, patterns, QDir::Files).hasNext();
}

bool containsAny(const QString &name, const QStringList &parts)
{
    // Case-sensitive, so the name must already be in lower case; an empty list gives false.
    for (const QString &part : parts) {
        if (name.contains(part))
            return true;
    }
    return false;
}

} // namespace

SceneController::SceneController(QObject *parent)
    : QObject(parent)
{
    // Keeps the load from saving: setting the sensitivity would otherwise store the zoom amount
    // before it has been read.
    m_settingsLoaded = false;
    loadSettings();
    m_settingsLoaded = true;
}

void SceneController::setMouseSensitivity(float mouseSensitivity)
{
    if (!isFiniteSetting(mouseSensitivity, "Scene.mouseSensitivity") || mouseSensitivity == m_mouseSensitivity)
        return;
    m_mouseSensitivity = mouseSensitivity;
    Q_EMIT mouseSensitivityChanged();
    saveSettings();
}

void SceneController::setShiftPressed(bool shiftPressed)
{
    if (shiftPressed == m_shiftPressed)
        return;
    m_shiftPressed = shiftPressed;
    Q_EMIT shiftPressedChanged();
}

void SceneController::setMousePressedX(float mousePressedX)
{
    if (!isFiniteSetting(mousePressedX, "Scene.mousePressedX") || mousePressedX == m_mousePressedX)
        return;
    m_mousePressedX = mousePressedX;
    Q_EMIT mousePressedXChanged();
}

void SceneController::setLockMouseInPlace(bool lockMouseInPlace)
{
    if (lockMouseInPlace == m_lockMouseInPlace)
        return;
    m_lockMouseInPlace = lockMouseInPlace;
    Q_EMIT lockMouseInPlaceChanged();
}

void SceneController::setZoomAmount(float zoomAmount)
{
    // The comparison is relative, about one part in 100000: going from 1.0 to 1.000001 is no
    // change, so rounding noise causes neither a signal nor a save.
    if (!isFiniteSetting(zoomAmount, "Scene.zoomAmount") || qFuzzyCompare(zoomAmount, m_zoomAmount))
        return;
    m_zoomAmount = zoomAmount;
    Q_EMIT zoomAmountChanged();
    saveSettings();
}

void SceneController::setRootFolder(const QUrl &rootFolder)
{
    if (rootFolder == m_rootFolder)
        return;
    m_rootFolder = rootFolder;
    Q_EMIT rootFolderChanged();
}

void SceneController::setCurrentFile(const QUrl &currentFile)
{
    if (currentFile == m_currentFile)
        return;
    m_currentFile = currentFile;
    Q_EMIT currentFileChanged();
}

void SceneController::setIsModel(bool isModel)
{
    if (isModel == m_isModel)
        return;
    m_isModel = isModel;
    Q_EMIT isModelChanged();
}

void SceneController::setIsVideo(bool isVideo)
{
    if (isVideo == m_isVideo)
        return;
    m_isVideo = isVideo;
    Q_EMIT isVideoChanged();
}

void SceneController::setIsLoading(bool isLoading)
{
    if (isLoading == m_isLoading)
        return;
    m_isLoading = isLoading;
    Q_EMIT isLoadingChanged();
}

QStringList SceneController::extensionFiltersForFolder(const QUrl &folderUrl) const
{
    // fileName is the part after the last slash, so a URL ending in a slash gives an empty name,
    // which matches no rule and ends in the full list.
    const QString name = folderUrl.fileName(QUrl::FullyDecoded).toLower();
    // An extension counts only as a word of its own, so that "objects" or "tiffany" does not hide
    // every other kind of media; folder words are looked for anywhere ("myvideos").
    const QStringList words = wordsOf(name);
    // Eleven extensions, each in lower and upper case, make 22 patterns.
    const QStringList everything = nameFiltersForExtensions(videoExtensions + imageExtensions + modelExtensions);
    // The order decides when a name holds several extensions: models before images before videos,
    // and within a kind the order of its list. "obj-png" is treated as a model folder.
    for (const QStringList *extensions : { &modelExtensions, &imageExtensions, &videoExtensions }) {
        for (const QString &extension : *extensions) {
            if (!words.contains(extension))
                continue;
            // For the word "gltf" this also covers *.glb, so "Box-glTF-Binary" with only a .glb
            // file inside keeps its narrow filter.
            const QStringList named = nameFiltersForExtensions(extensionsNamedBy(extension));
            // A name that promises a kind the folder does not hold would hide all it does hold.
            if (!folderHoldsAny(folderUrl, named) && folderHoldsAny(folderUrl, everything))
                return everything;
            // Also reached when the folder holds no supported file at all; an empty "png" folder
            // keeps the image pattern of its name.
            return named;
        }
    }
    // Folder words are tried only after every extension word has failed, so "png-models" lists PNG
    // files. Unlike above, the contents are not checked here.
    if (containsAny(name, modelFolderNames))
        return nameFiltersForExtensions(modelExtensions);
    if (containsAny(name, imageFolderNames))
        return nameFiltersForExtensions(imageExtensions);
    if (containsAny(name, videoFolderNames))
        return nameFiltersForExtensions(videoExtensions);
    return everything;
}

bool SceneController::folderHoldsMedia(const QUrl &folderUrl) const
{
    // The filters depend on the name, so a folder "videos" that holds only PNG files gives false:
    // its name narrows the search to mp4 and m4v.
    return folderHoldsAny(folderUrl, extensionFiltersForFolder(folderUrl));
}

bool SceneController::fileBelongsToFolder(const QUrl &folderUrl, const QUrl &fileUrl) const
{
    if (!folderUrl.isValid() || !fileUrl.isValid())
        return false;
    // toLocalFile returns an empty string for a URL that is not local. The test below is needed
    // because every path starts with the empty string.
    const QString folderPath = folderUrl.toLocalFile();
    const QString filePath = fileUrl.toLocalFile();
    if (folderPath.isEmpty() || filePath.isEmpty())
        return false;
    // Plain text, no separator check: a sibling whose name extends the folder's ("media2" beside
    // "media") counts too.
    return filePath.startsWith(folderPath, Qt::CaseSensitive);
}

// Expects the suffix without its dot: "OBJ" is a model, while ".obj" and an empty suffix are
// unsupported.
SceneController::MediaType SceneController::mediaTypeForSuffix(const QString &suffix)
{
    if (modelExtensions.contains(suffix, Qt::CaseInsensitive))
        return MediaType::Model;
    if (videoExtensions.contains(suffix, Qt::CaseInsensitive))
        return MediaType::Video;
    if (imageExtensions.contains(suffix, Qt::CaseInsensitive))
        return MediaType::Image;
    return MediaType::Unsupported;
}

QStringList SceneController::nameFiltersForExtensions(const QStringList &extensions)
{
    QStringList filters;
    filters.reserve(extensions.size() * 2);
    for (const QString &extension : extensions) {
        // "mp4" becomes "*.mp4" and "*.MP4". A matcher that respects letter case therefore finds
        // these two spellings, but not "*.Mp4".
        const QString pattern = QStringLiteral("*.%1").arg(extension);
        filters.append(pattern);
        filters.append(pattern.toUpper());
    }
    return filters;
}

void SceneController::loadSettings()
{
    using namespace Controllers::Private;
    const QSettings settings;
    // Both values are read with a lower bound above zero, and pass through the setters like any
    // later change.
    setMouseSensitivity(readFloat(settings, "scene/mouse_sensitivity", 5.0f, { .above = 0.0f }));
    setZoomAmount(readFloat(settings, "scene/zoom_amount", defaultZoomAmount(), { .above = 0.0f }));
}

void SceneController::saveSettings()
{
    // The setters called by loadSettings come through here as well and have to be turned away
    // until the constructor has finished loading.
    if (!m_settingsLoaded)
        return;
    QSettings &settings = m_settingsWriter.change();
    settings.setValue(QStringLiteral("scene/mouse_sensitivity"), m_mouseSensitivity);
    settings.setValue(QStringLiteral("scene/zoom_amount"), m_zoomAmount);
}

#include "moc_scene_controller.cpp"
