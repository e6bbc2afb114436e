#pragma once

#include <controllers/settings_writer.h>

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

// Where the side menu's media browser and the shell meet: the root folder and the current file,
// what kind of content is shown, the mouse settings of the model view (persisted in the settings
// group "scene"), the Shift fine-adjust state of the sliders, and commands in both directions. It
// also holds the program's one definition of which files and folders are media.
class SceneController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Scene)
    QML_SINGLETON

    Q_PROPERTY(float mouseSensitivity READ mouseSensitivity WRITE setMouseSensitivity NOTIFY mouseSensitivityChanged)
    Q_PROPERTY(bool shiftPressed READ shiftPressed WRITE setShiftPressed NOTIFY shiftPressedChanged)
    Q_PROPERTY(float mousePressedX READ mousePressedX WRITE setMousePressedX NOTIFY mousePressedXChanged)
    Q_PROPERTY(bool lockMouseInPlace READ lockMouseInPlace WRITE setLockMouseInPlace NOTIFY lockMouseInPlaceChanged)
    Q_PROPERTY(float zoomAmount READ zoomAmount WRITE setZoomAmount NOTIFY zoomAmountChanged)
    Q_PROPERTY(float defaultZoomAmount READ defaultZoomAmount CONSTANT)
    Q_PROPERTY(QUrl rootFolder READ rootFolder NOTIFY rootFolderChanged)
    Q_PROPERTY(QUrl currentFile READ currentFile NOTIFY currentFileChanged)
    Q_PROPERTY(bool isModel READ isModel NOTIFY isModelChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY isVideoChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    enum class MediaType : int {
        Model = 0,
        Video = 1,
        Image = 2,
        Unsupported = 3,
    };
    Q_ENUM(MediaType)

    // Lower case, in the order the folder rules test them.
    static const QStringList modelExtensions;
    static const QStringList imageExtensions;
    static const QStringList videoExtensions;
    static const QStringList modelFolderNames;
    static const QStringList imageFolderNames;
    static const QStringList videoFolderNames;

    explicit SceneController(QObject *parent = nullptr);

    float mouseSensitivity() const { return m_mouseSensitivity; }
    bool shiftPressed() const { return m_shiftPressed; }
    float mousePressedX() const { return m_mousePressedX; }
    bool lockMouseInPlace() const { return m_lockMouseInPlace; }
    float zoomAmount() const { return m_zoomAmount; }
    static float defaultZoomAmount() { return 5.0f; }
    QUrl rootFolder() const { return m_rootFolder; }
    QUrl currentFile() const { return m_currentFile; }
    bool isModel() const { return m_isModel; }
    bool isVideo() const { return m_isVideo; }
    bool isLoading() const { return m_isLoading; }

    // Floating-point setters refuse NaN and the infinities; zoomAmount compares fuzzily.
    void setMouseSensitivity(float mouseSensitivity);
    void setShiftPressed(bool shiftPressed);
    void setMousePressedX(float mousePressedX);
    void setLockMouseInPlace(bool lockMouseInPlace);
    void setZoomAmount(float zoomAmount);
    void setRootFolder(const QUrl &rootFolder);
    void setCurrentFile(const QUrl &currentFile);
    void setIsModel(bool isModel);
    void setIsVideo(bool isVideo);
    void setIsLoading(bool isLoading);

    // The file-name patterns of a folder's media. An extension that is a whole word of the folder's
    // name picks that extension alone ("my_glb_files": glb), and "gltf" both glTF containers
    // ("Box-glTF-Binary": gltf and glb), unless the folder holds media files but none of those:
    // then every media file. Else a media folder word anywhere in the name picks its kind
    // ("Stills 2024": images); else every media file.
    Q_INVOKABLE QStringList extensionFiltersForFolder(const QUrl &folderUrl) const;
    // Whether the local folder holds, itself and not in a sub-folder, a file of the patterns
    // extensionFiltersForFolder gives it: one that opening the folder opens.
    Q_INVOKABLE bool folderHoldsMedia(const QUrl &folderUrl) const;
    // Whether the file's local path starts with the folder's, as plain case-sensitive text.
    Q_INVOKABLE bool fileBelongsToFolder(const QUrl &folderUrl, const QUrl &fileUrl) const;
    static MediaType mediaTypeForSuffix(const QString &suffix);
    // "*.ext" then "*.EXT" for each extension in order.
    static QStringList nameFiltersForExtensions(const QStringList &extensions);

Q_SIGNALS:
    // Asks the shell for the root-folder dialog, or to open a file or a folder's first file.
    void OpenLoadModelDialog();
    void OpenFile(QUrl fileUrl);
    void mouseSensitivityChanged();
    void shiftPressedChanged();
    void mousePressedXChanged();
    void lockMouseInPlaceChanged();
    void zoomAmountChanged();
    void rootFolderChanged();
    void currentFileChanged();
    void isModelChanged();
    void isVideoChanged();
    void isLoadingChanged();
    // The shell's keys, for the menu's browser.
    void nextFolder();
    void prevFolder();
    void nextItem();
    void prevItem();
    void selectFolder(int folder);
    void selectItem(int index);

private:
    void loadSettings();
    void saveSettings();

    float m_mouseSensitivity = 5.0f;
    float m_mousePressedX = 0.0f;
    bool m_lockMouseInPlace = false;
    bool m_isModel = true;
    bool m_isVideo = false;
    bool m_isLoading = false;
    QUrl m_rootFolder;
    QUrl m_currentFile;
    bool m_shiftPressed = false;
    float m_zoomAmount = defaultZoomAmount();
    bool m_settingsLoaded = false;
    Controllers::SettingsWriter m_settingsWriter;
};
