#pragma once

// Opening media files and folders, the root-folder dialog and the current file's sidecar.

#include <app/main_window.h>
#include <app/media_files.h>
#include <app/renderer_initializer.h>

#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/video_controller.h>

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
    m_pendingImage = {};
    Renderer *renderer = sceneRenderer();
    if (mediaType == SceneController::MediaType::Image && renderer) {
        // The picture decodes off the window's thread; until it is ready, what is shown stays as it
        // is, with its values and its sidecar.
        m_pendingImage = { path, sideBySide, topBottom, stretch };
        QObject *context = m_modelLoadContext.get();
        renderer->startImageLoad(std::filesystem::path(path.toStdString()), [this, context] {
            QMetaObject::invokeMethod(context, [this] { finishImageLoad(); }, Qt::QueuedConnection);
        });
        finishImageLoad(); // a decode may end at once
        return;
    }
    prepareOpening(path, sideBySide, topBottom);

    try {
        switch (mediaType) {
        case SceneController::MediaType::Image:
            showDecodedImage(renderer, sideBySide, topBottom, stretch);
            break;
        case SceneController::MediaType::Video:
            m_scene->setIsModel(false);
            m_scene->setIsVideo(true);
            m_misc->setSideBySide(sideBySide);
            m_misc->setTopBottom(topBottom);
            m_misc->setStretch(stretch);
            m_video->setPaused(!m_autoplayVideo);
            if (renderer)
                renderer->playVideo(std::filesystem::path(m_currentAssetPath));
            break;
        case SceneController::MediaType::Model:
            m_scene->setIsModel(true);
            m_scene->setIsVideo(false);
            m_misc->setSideBySide(false);
            m_misc->setTopBottom(false);
            m_misc->setStretch(false);
            if (renderer) {
                QObject *context = m_modelLoadContext.get();
                renderer->startModelLoad(std::filesystem::path(m_currentAssetPath), [this, context] {
                    QMetaObject::invokeMethod(context, [this] { finishModelLoad(); }, Qt::QueuedConnection);
                });
                m_pendingModelPath = path;
                // The file's values hold from the start: a change made while it imports is the
                // user's, kept and saved as any other.
                loadMetaInfo(path);
                finishModelLoad(); // an import may end at once
                return;
            }
            break;
        case SceneController::MediaType::Unsupported:
            return;
        }
    } catch (const std::exception &error) {
        reportOpenFailure(path, error);
        return;
    }
    m_mainWindow->showOpenFile(name);
    loadMetaInfo(path);
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::prepareOpening(const QString &path, bool sideBySide, bool topBottom)
{
    resetImageView();
    // No sidecar is written until the new file's is read: the resets below leave the previous
    // file's alone.
    m_sidecarPath.clear();
    m_misc->setLightIntensity(MiscController::lightIntensityDefaultValue());
    m_misc->setContrast(MiscController::contrastDefaultValue());
    m_misc->setEvGain(MiscController::evGainDefaultValue());
    m_misc->setFlipEyesForAsset(false);

    m_currentAssetPath = path.toStdString();
    m_aspectRatioAutodetect = !QFileInfo::exists(path + QLatin1String(sidecarSuffix)) && !sideBySide && !topBottom;
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::showDecodedImage(Renderer *renderer, bool sideBySide, bool topBottom, bool stretch)
{
    m_scene->setIsModel(false);
    m_scene->setIsVideo(false);
    m_misc->setSideBySide(sideBySide);
    m_misc->setTopBottom(topBottom);
    m_misc->setStretch(stretch);
    // The renderer reports the picture's aspect ratio inside this call.
    if (renderer && !renderer->finishImageLoad())
        throw std::logic_error("The picture was shown before its decode ended");
}

template<typename Window, typename Renderer>
void RendererInitializer<Window, Renderer>::finishImageLoad()
{
    Renderer *renderer = sceneRenderer();
    if (!renderer || m_pendingImage.path.isEmpty() || !renderer->imageLoadFinished())
        return;
    const PendingImage image = std::exchange(m_pendingImage, {});
    // The opening goes on as for any file, now that its picture is ready.
    prepareOpening(image.path, image.sideBySide, image.topBottom);
    try {
        showDecodedImage(renderer, image.sideBySide, image.topBottom, image.stretch);
    } catch (const std::exception &error) {
        reportOpenFailure(image.path, error);
        return;
    }
    m_mainWindow->showOpenFile(QFileInfo(image.path).fileName());
    loadMetaInfo(image.path);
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
    // from a renderer that gave up half-way.
    m_aspectRatioAutodetect = false;
    m_sidecarPath.clear();
    if (m_scene->isLoading())
        onRendererNotification("is_loading", false);
    const QString message = QString::fromLocal8Bit(error.what());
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
    const QStringList ignored = applySidecar(*m_misc, sidecar.object, !m_scene->isModel());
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
