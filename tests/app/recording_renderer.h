#pragma once

#include <navigation/spacemouse.h>
#include <renderer/brisel/renderer_callback.h>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

class QMouseEvent;
class QWindow;

namespace tav {
class StereoCamera;
struct ModelNavParameters;
} // namespace tav

namespace OkrelTest {

// One call into the renderer or the 3D mouse: the operation, the property key where it has one,
// and the value with its type.
struct RecordedCall
{
    std::string call;
    std::string key;
    std::type_index type = typeid(void);
    std::any value;
};

// The calls of the renderer and the 3D mouse in the order they came.
struct CallLog
{
    std::vector<RecordedCall> calls;

    void add(std::string call, std::string key = {}, std::any value = {});
    int count(std::string_view call) const;
    // The position of the first call of that name (and key), or -1.
    int indexOf(std::string_view call, std::string_view key = {}) const;
    // The keys of the setProperty calls, in order.
    std::vector<std::string> propertyKeys() const;
};

// Whether two values hold the same type and value; knows the types the shell sends.
bool sameValue(const std::any &a, const std::any &b);
std::string describe(const std::any &value);

// The render window of the tests: the QWindow the main window embeds.
struct TestRenderWindow
{
    QWindow *renderWindow = nullptr;
    QWindow *window() const { return renderWindow; }
};

// A renderer without a GPU with the application renderer's interface. It records every call into
// the log given to setLog before it was made, and reports through the shell's callback on request.
class RecordingRenderer
{
public:
    using ScreenshotCallback = std::function<void(const unsigned char *data, unsigned int width, unsigned int height)>;

    static void setLog(CallLog *log);
    // The next renderer's createAspects reports this autofocus distance from its first frame.
    static void reportAutoFocusDuringNextCreate(float distance);
    // The next renderer's createAspects throws std::runtime_error, as without a GPU device.
    static void failNextCreateAspects();

    RecordingRenderer(TestRenderWindow *window, const tav::StereoCamera &camera, tav::brisel::RendererCallback callback);
    ~RecordingRenderer();
    RecordingRenderer(const RecordingRenderer &) = delete;
    RecordingRenderer &operator=(const RecordingRenderer &) = delete;

    void createAspects(std::shared_ptr<tav::ModelNavParameters> navParameters, const glm::vec4 &clearColor);
    void setProperty(std::string_view key, std::any value);
    void showImage(std::filesystem::path path);
    // Records "startImageLoad"; the decode ends at once unless holdImageDecodes is set, and
    // finishImageLoad then records "showImage", as showImage does.
    void startImageLoad(std::filesystem::path path, std::function<void()> wake);
    bool imageLoadFinished() const { return m_imageDecoded; }
    bool finishImageLoad();
    // Ends the held decode: wake is called as the renderer's worker would.
    void endImageDecode();
    void loadModel(std::filesystem::path path);
    // Records "loadModel"; the import ends at once, so finishModelLoad has nothing left to do,
    // unless holdImports is set: then it runs until endImport.
    void startModelLoad(std::filesystem::path path, std::function<void()> wake);
    // Throws std::runtime_error with the failure a held import ended with.
    bool finishModelLoad();
    // The held import ends, failed when failure is not empty: the shell is woken as the renderer's
    // import thread wakes it.
    void endImport(std::string failure = {});
    void playVideo(std::filesystem::path path);
    float cameraAspectRatio() const { return aspectRatio; }
    float cameraFieldOfView() const { return fieldOfView; }
    glm::vec3 cursorPosition() const { return cursor; }
    glm::vec3 sceneCenter() const { return center; }
    glm::vec3 sceneSize() const { return size; }
    bool isFocusAreaDragging() const { return focusAreaDragging; }
    void setCursorVisible(bool visible);
    void screenshot(const ScreenshotCallback &callback);
    void seekForward(double seconds);
    void seekBackward(double seconds);
    void notifyAspectRatio(float aspectRatio);
    // Records the program camera's focus distance as the value.
    void updateCameraView();
    void updateCameraProjection();
    // Reports "scene_loaded" while hasModel is set, as the renderer does for a loaded model.
    void viewAll();
    void forwardMouseEvent(QMouseEvent *event);
    QWindow *window() const { return m_window->window(); }
    // Records the wait; false while stillDrawing is set, as for a frame the GPU draws on.
    bool framesDrawnWithin(std::chrono::milliseconds bound) const;

    // A report of the renderer to the shell.
    void report(std::string_view key, std::any value) { m_callback(key, std::move(value)); }

    // What the read-outs return.
    glm::vec3 center{ 0.0f };
    glm::vec3 size{ 0.0f };
    glm::vec3 cursor{ 0.0f };
    float aspectRatio = 1.0f;
    float fieldOfView = 45.0f;
    bool hasModel = false;
    bool holdImports = false;
    bool focusAreaDragging = false;
    // A frame is still being drawn: framesDrawnWithin answers false.
    bool stillDrawing = false;
    // Decodes started from now on end only at endImageDecode.
    bool holdImageDecodes = false;
    // setProperty throws std::runtime_error for this key.
    std::string failingKey;
    // Runs inside showImage, loadModel and playVideo after the call is recorded, with its name: the
    // reports the renderer makes while it opens a file, or its failure.
    std::function<void(std::string_view call, const std::filesystem::path &path)> whileOpening;
    // The capture the screenshot hands over.
    std::vector<unsigned char> screenshotPixels;
    unsigned int screenshotWidth = 0;
    unsigned int screenshotHeight = 0;

private:
    CallLog *m_log;
    float m_autoFocusDuringCreate;
    bool m_failCreateAspects;
    TestRenderWindow *m_window;
    const tav::StereoCamera &m_camera;
    tav::brisel::RendererCallback m_callback;
    std::filesystem::path m_decodingImage;
    std::function<void()> m_imageWake;
    bool m_imageDecoded = false;
    bool m_importRunning = false;
    std::string m_importFailure;
    std::function<void()> m_wake;
};

// A 3D mouse that records its calls, with the model box and pivot it sees at modelChanged.
class RecordingSpacemouse : public tav::Spacemouse
{
public:
    RecordingSpacemouse(tav::StereoCamera *camera, std::shared_ptr<tav::ModelNavParameters> parameters, CallLog &log);

    void setUserPivot(bool userPivot) override;
    void setSensitivity(float sensitivity) override;
    void setTracking(bool tracking) override;
    void viewChanged() override;
    void modelChanged() override;
    void setFitAction(std::function<void()> fit) override;
    void setDeviceListener(std::function<void(bool present)> listener) override;

    tav::StereoCamera *stereoCamera() const { return camera; }
    // What the shell handed over, for the test to call as the device would.
    std::function<void()> fitAction;
    std::function<void(bool)> deviceListener;
    std::shared_ptr<tav::ModelNavParameters> parameters;

private:
    CallLog &m_log;
};

} // namespace OkrelTest
