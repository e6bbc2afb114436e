#pragma once

// Opening media files and folders, the root-folder dialog and the current file's sidecar.

#include <app/main_window.h>
#include <app/media_files.h>
#include <app/renderer_initializer.h>

#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/video_controller.h>

#include <renderer/brisel/mesh_loader.h>

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QFileDialog>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace tav::qt {

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::openFile(const QUrl &url)
{
    QFileInfo file(url.toLocalFile());
    if (file.isDir()) {
        const std::optional<QFileInfo> first = firstMediaFileInFolder(*m_scene, file);
        if (!first)
            return;
        file = *first;
    }
    const QString path = file.filePath();
    const QString suffix = file.suffix().toLower();
    const QString name = file.fileName();
    const bool sideBySide = nameContainsAny(name, m_sideBySideSuffixes);
    const bool topBottom = nameContainsAny(name, m_topBottomSuffixes);
    const bool stretch = nameContainsAny(name, m_stretchSuffixes);
    qDebug() << "FileSelected" << url << suffix << "sbs" << sideBySide << "tb" << topBottom << "stretch" << stretch;

    // A refused file changes nothing: the previous file stays current, with its view, its values,
    // its sidecar and its content.
    if (hasNonAsciiCharacter(path)) {
        qWarning() << "File path contains non-ASCII characters, skipping:" << path;
        showWarningBox(QStringLiteral("Unsupported Path"),
                       QStringLiteral("The file path contains non-ASCII characters which are not supported.\n\nPath: ")
                               + path);
        return;
    }
    const SceneController::MediaType mediaType = SceneController::mediaTypeForSuffix(suffix);
    if (mediaType == SceneController::MediaType::Unsupported)
        return;

    m_scene->setCurrentFile(url);
    m_pendingModelPath.clear();
    m_pendingImagePath.clear();
    Renderer *renderer = sceneRenderer();
    const bool decodes = mediaType == SceneController::MediaType::Image && renderer;
    // A picture decodes off the window's thread; until it is ready, the one shown keeps its look
    // and its view.
    if (decodes) {
        m_fileValuesHeld = true;
    } else {
        releaseFileValues();
        resetImageView();
    }
    prepareOpening(path, sideBySide || topBottom);

    const bool isModel = mediaType == SceneController::MediaType::Model;
    m_scene->setIsModel(isModel);
    m_scene->setIsVideo(mediaType == SceneController::MediaType::Video);
    // A model takes no layout from its name.
    m_misc->setSideBySide(sideBySide && !isModel);
    m_misc->setTopBottom(topBottom && !isModel);
    m_misc->setStretch(stretch && !isModel);
    if (mediaType == SceneController::MediaType::Video)
        m_video->setPaused(!m_autoplayVideo);
    // The file's values hold from the moment it is picked: a change made while it decodes or
    // imports is the user's, kept and saved as any other.
    loadMetaInfo(path);
    if (!renderer) {
        m_mainWindow->showOpenFile(name);
        return;
    }

    const std::filesystem::path filePath(m_currentAssetPath);
    QObject *context = m_modelLoadContext.get();
    try {
        switch (mediaType) {
        case SceneController::MediaType::Image:
            m_pendingImagePath = path;
            renderer->startImageLoad(filePath, [this, context] {
                QMetaObject::invokeMethod(context, [this] { finishImageLoad(); }, Qt::QueuedConnection);
            });
            finishImageLoad(); // a decode may end at once
            return;
        case SceneController::MediaType::Video:
            renderer->playVideo(filePath);
            break;
        case SceneController::MediaType::Model:
            renderer->startModelLoad(filePath, [this, context] {
                QMetaObject::invokeMethod(context, [this] { finishModelLoad(); }, Qt::QueuedConnection);
            });
            m_pendingModelPath = path;
            finishModelLoad(); // an import may end at once
            return;
        case SceneController::MediaType::Unsupported:
            return;
        }
    } catch (const std::exception &error) {
        reportOpenFailure(path, error);
        return;
    }
    m_mainWindow->showOpenFile(name);
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::prepareOpening(const QString &path, bool nameGivesFramePacking)
{
    // No sidecar is written until the new file's is read: the resets below leave the previous
    // file's alone. Nor is a layout set before then the user's.
    m_sidecarPath.clear();
    m_aspectRatioAutodetect = false;
    m_nameGivesFramePacking = nameGivesFramePacking;
    m_misc->setLightIntensity(MiscController::lightIntensityDefaultValue());
    m_misc->setContrast(MiscController::contrastDefaultValue());
    m_misc->setEvGain(MiscController::evGainDefaultValue());
    m_misc->setFlipEyesForAsset(false);
    m_currentAssetPath = path.toStdString();
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::finishImageLoad()
{
    Renderer *renderer = sceneRenderer();
    if (!renderer || m_pendingImagePath.isEmpty() || !renderer->imageLoadFinished())
        return;
    const QString path = std::exchange(m_pendingImagePath, QString());
    // The picture shows with the values its file has now, in a view of its own.
    releaseFileValues();
    resetImageView();
    try {
        // The renderer reports the picture's aspect ratio inside this call.
        if (!renderer->finishImageLoad())
            throw std::logic_error("The picture was shown before its decode ended");
    } catch (const std::exception &error) {
        reportOpenFailure(path, error);
        return;
    }
    m_mainWindow->showOpenFile(QFileInfo(path).fileName());
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::releaseFileValues()
{
    if (!std::exchange(m_fileValuesHeld, false))
        return;
    setFileValueProperty("side_by_side", m_misc->sideBySide());
    setFileValueProperty("top_bottom", m_misc->topBottom());
    setFileValueProperty("stretch", m_misc->stretch());
    setFileValueProperty("ev_gain", m_misc->evGain());
    setFileValueProperty("light_intensity", m_misc->lightIntensity());
    setFileValueProperty("contrast", m_misc->contrast());
    updateFlipped();
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::setFileValueProperty(std::string_view key, std::any value)
{
    if (!m_fileValuesHeld)
        setRendererProperty(key, std::move(value));
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::reportVideoFailure(const QString &message)
{
    // The file opened and played: what stopped it is the news, not the opening.
    const QString path = QString::fromStdString(m_currentAssetPath);
    qWarning() << "Video stopped part-way" << path << ":" << message;
    QTimer::singleShot(0, m_video, [message, path] {
        showWarningBox(QStringLiteral("Video Stopped"), QStringLiteral("The video stopped part-way.\n\n") + message
                                                                + QStringLiteral("\n\nPath: ") + path);
    });
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::finishModelLoad()
{
    Renderer *renderer = sceneRenderer();
    if (!renderer || m_pendingModelPath.isEmpty())
        return;
    try {
        if (!renderer->finishModelLoad())
            return;
    } catch (const std::exception &error) {
        reportOpenFailure(std::exchange(m_pendingModelPath, QString()), error);
        return;
    }
    const QString path = std::exchange(m_pendingModelPath, QString());
    m_mainWindow->showOpenFile(QFileInfo(path).fileName());
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::reportOpenFailure(const QString &path, const std::exception &error)
{
    // The program goes on without the file: no sidecar for it, and no loading state left over
    // from a renderer that gave up half-way. The view shows the background, and the title no file.
    m_mainWindow->showNoFile();
    m_aspectRatioAutodetect = false;
    m_sidecarPath.clear();
    if (m_scene->isLoading())
        onRendererNotification("is_loading", false);
    const QString message = QString::fromLocal8Bit(error.what());
    // A model with nothing to show is no fault of the file nor of the program: the box tells the
    // user, and the log only notes it.
    if (dynamic_cast<const tav::brisel::NothingToShow *>(&error))
        qInfo() << "Cannot open file" << path << ":" << message;
    else
        qWarning() << "Cannot open file" << path << ":" << message;
    showWarningBox(QStringLiteral("Cannot Open File"),
                   QStringLiteral("The file could not be opened.\n\n") + message + QStringLiteral("\n\nPath: ") + path);
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::loadMetaInfo(const QString &path)
{
    const QString sidecarPath = path + QLatin1String(sidecarSuffix);
    // The values the file was opened with are its own; only others need a sidecar.
    m_sidecarDefaults = sidecarContent(*m_misc, !m_scene->isModel());
    const JsonObjectFile sidecar = readJsonObjectFile(sidecarPath);
    // What the sidecar does not say, the file shows as it would without one: its frame packing
    // then comes from its name or its aspect ratio.
    const bool withLayout = !m_scene->isModel();
    m_aspectRatioAutodetect = withLayout && !m_nameGivesFramePacking && !sidecarGivesFramePacking(sidecar.object);
    switch (sidecar.status) {
    case JsonObjectFile::Status::Missing:
        m_sidecarPath = sidecarPath;
        return;
    // A sidecar this program cannot take stays as it is: it stays inactive, so nothing overwrites it.
    case JsonObjectFile::Status::Unreadable:
        qWarning() << "Failed to open Meta Info file for reading:" << sidecarPath;
        return;
    case JsonObjectFile::Status::NotAnObject:
        qWarning() << "Invalid Meta Info JSON in file:" << sidecarPath;
        return;
    case JsonObjectFile::Status::Read:
        break;
    }
    m_sidecarPath = sidecarPath;
    m_sidecar = sidecar.object;
    // Each value that changes rewrites the sidecar; the last rewrite holds them all.
    const QStringList ignored = applySidecar(*m_misc, sidecar.object, withLayout);
    if (!ignored.isEmpty())
        qWarning().noquote() << "Meta Info file" << sidecarPath
                             << "has values of the wrong JSON type, they keep their reset values:"
                             << ignored.join(QStringLiteral(", "));
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::saveMetaInfo()
{
    if (m_sidecarPath.isEmpty())
        return;
    m_sidecar = sidecarContent(*m_misc, !m_scene->isModel());
    // A user who only looks at files leaves their folder as it was.
    if (m_sidecar == m_sidecarDefaults && !QFileInfo::exists(m_sidecarPath))
        return;
    QString error;
    if (!replaceFileContent(m_sidecarPath, QJsonDocument(m_sidecar).toJson(QJsonDocument::Indented), &error))
        qWarning() << "Failed to open Meta Info file for writing:" << m_sidecarPath << error;
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::openRootFolderDialog()
{
    QFileDialog *dialog = createRootFolderDialog(m_mainWindow, m_scene->rootFolder());
    // Qt announces finished before accepted: the state is saved, then the folder applied, and the
    // dialog goes once the event loop runs again.
    connectHandler(dialog, &QFileDialog::finished, "QFileDialog::finished",
                   [this, dialog] { saveFileDialogState(dialog); });
    connectHandler(dialog, &QFileDialog::accepted, "QFileDialog::accepted", [this, dialog] { applyRootFolder(dialog); });
    openAtSavedPosition(dialog);
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::saveFileDialogState(QFileDialog *dialog)
{
    storeFileDialogState(*dialog);
    dialog->deleteLater();
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::applyRootFolder(QFileDialog *dialog)
{
    const QString folder = chosenFolder(*dialog);
    storeLastDirectory(folder);
    m_scene->setRootFolder(QUrl::fromLocalFile(folder));
    writeRootFolderToConfig(QStringLiteral("config.json"), folder);
}

} // namespace tav::qt
