#include "recording_renderer.h"

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/shared_enums.h>
#include <renderer/brisel/stereo_camera.h>

#include <array>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace OkrelTest {

namespace {

CallLog *currentLog = nullptr;
float nextAutoFocusDuringCreate = 0.0f;
bool nextCreateAspectsFails = false;

template<typename T>
bool sameAs(const std::any &a, const std::any &b)
{
    return a.type() == typeid(T) && b.type() == typeid(T) && std::any_cast<T>(a) == std::any_cast<T>(b);
}

} // namespace

void CallLog::add(std::string call, std::string key, std::any value)
{
    const std::type_index type = value.type();
    calls.push_back({ std::move(call), std::move(key), type, std::move(value) });
}

int CallLog::count(std::string_view call) const
{
    int n = 0;
    for (const RecordedCall &recorded : calls)
        n += recorded.call == call ? 1 : 0;
    return n;
}

int CallLog::indexOf(std::string_view call, std::string_view key) const
{
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].call == call && (key.empty() || calls[i].key == key))
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> CallLog::propertyKeys() const
{
    std::vector<std::string> keys;
    for (const RecordedCall &recorded : calls) {
        if (recorded.call == "setProperty")
            keys.push_back(recorded.key);
    }
    return keys;
}

bool sameValue(const std::any &a, const std::any &b)
{
    if (!a.has_value() || !b.has_value())
        return a.has_value() == b.has_value();
    return sameAs<bool>(a, b) || sameAs<float>(a, b) || sameAs<double>(a, b) || sameAs<tav::DisplayMode>(a, b)
            || sameAs<tav::CursorType>(a, b) || sameAs<std::array<float, 4>>(a, b)
            || sameAs<std::array<float, 2>>(a, b);
}

std::string describe(const std::any &value)
{
    std::ostringstream text;
    if (!value.has_value())
        text << "(none)";
    else if (value.type() == typeid(bool))
        text << "bool " << std::any_cast<bool>(value);
    else if (value.type() == typeid(float))
        text << "float " << std::any_cast<float>(value);
    else if (value.type() == typeid(double))
        text << "double " << std::any_cast<double>(value);
    else if (value.type() == typeid(tav::DisplayMode))
        text << "DisplayMode " << int(std::any_cast<tav::DisplayMode>(value));
    else if (value.type() == typeid(tav::CursorType))
        text << "CursorType " << int(std::any_cast<tav::CursorType>(value));
    else if (value.type() == typeid(std::array<float, 4>)) {
        const auto v = std::any_cast<std::array<float, 4>>(value);
        text << "float[4] " << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3];
    } else if (value.type() == typeid(std::array<float, 2>)) {
        const auto v = std::any_cast<std::array<float, 2>>(value);
        text << "float[2] " << v[0] << ' ' << v[1];
    } else
        text << value.type().name();
    return text.str();
}

void RecordingRenderer::setLog(CallLog *log)
{
    currentLog = log;
}

void RecordingRenderer::reportAutoFocusDuringNextCreate(float distance)
{
    nextAutoFocusDuringCreate = distance;
}

void RecordingRenderer::failNextCreateAspects()
{
    nextCreateAspectsFails = true;
}

RecordingRenderer::RecordingRenderer(TestRenderWindow *window, const tav::StereoCamera &camera,
                                     tav::brisel::RendererCallback callback)
    : m_log(currentLog)
    , m_autoFocusDuringCreate(std::exchange(nextAutoFocusDuringCreate, 0.0f))
    , m_failCreateAspects(std::exchange(nextCreateAspectsFails, false))
    , m_window(window)
    , m_camera(camera)
    , m_callback(std::move(callback))
{
    m_log->add("constructed");
}

RecordingRenderer::~RecordingRenderer()
{
    m_log->add("destroyed");
}

void RecordingRenderer::createAspects(std::shared_ptr<tav::ModelNavParameters> navParameters,
                                      const glm::vec4 &clearColor)
{
    m_log->add("createAspects", {}, std::make_pair(std::move(navParameters), clearColor));
    if (m_failCreateAspects)
        throw std::runtime_error("no GPU device");
    // The real scene runs its first frame here, and the picking layer may report.
    if (m_autoFocusDuringCreate > 0.0f)
        report("auto_focus_distance", m_autoFocusDuringCreate);
    m_log->add("createAspects returned");
}

void RecordingRenderer::setProperty(std::string_view key, std::any value)
{
    if (key == failingKey)
        throw std::runtime_error("property refused");
    m_log->add("setProperty", std::string(key), std::move(value));
}

void RecordingRenderer::showImage(std::filesystem::path path)
{
    m_log->add("showImage", path.string());
    if (whileOpening)
        whileOpening("showImage", path);
}

void RecordingRenderer::startImageLoad(std::filesystem::path path, std::function<void()> wake)
{
    m_log->add("startImageLoad", path.string());
    m_decodingImage = std::move(path);
    m_imageWake = std::move(wake);
    m_imageDecoded = !holdImageDecodes;
}

void RecordingRenderer::endImageDecode()
{
    m_imageDecoded = true;
    if (m_imageWake)
        m_imageWake();
}

bool RecordingRenderer::finishImageLoad()
{
    if (!m_imageDecoded || m_decodingImage.empty())
        return false;
    m_imageDecoded = false;
    showImage(std::exchange(m_decodingImage, {}));
    return true;
}

void RecordingRenderer::loadModel(std::filesystem::path path)
{
    m_log->add("loadModel", path.string());
    if (whileOpening)
        whileOpening("loadModel", path);
}

void RecordingRenderer::startModelLoad(std::filesystem::path path, std::function<void()> wake)
{
    if (!holdImports) {
        loadModel(std::move(path));
        return;
    }
    m_log->add("loadModel", path.string());
    m_importRunning = true;
    m_wake = std::move(wake);
}

bool RecordingRenderer::finishModelLoad()
{
    if (m_importRunning)
        return false;
    if (!m_importFailure.empty())
        throw std::runtime_error(std::exchange(m_importFailure, {}));
    return true;
}

void RecordingRenderer::endImport(std::string failure)
{
    m_importRunning = false;
    m_importFailure = std::move(failure);
    if (m_wake)
        std::exchange(m_wake, {})();
}

void RecordingRenderer::playVideo(std::filesystem::path path)
{
    m_log->add("playVideo", path.string());
    if (whileOpening)
        whileOpening("playVideo", path);
}

void RecordingRenderer::setCursorVisible(bool visible)
{
    m_log->add("setCursorVisible", {}, visible);
}

void RecordingRenderer::screenshot(const ScreenshotCallback &callback)
{
    m_log->add("screenshot");
    callback(screenshotPixels.data(), screenshotWidth, screenshotHeight);
}

void RecordingRenderer::seekForward(double seconds)
{
    m_log->add("seekForward", {}, seconds);
}

void RecordingRenderer::seekBackward(double seconds)
{
    m_log->add("seekBackward", {}, seconds);
}

void RecordingRenderer::notifyAspectRatio(float ratio)
{
    m_log->add("notifyAspectRatio", {}, ratio);
}

void RecordingRenderer::updateCameraView()
{
    m_log->add("updateCameraView", {}, m_camera.focusDistance.get());
}

void RecordingRenderer::updateCameraProjection()
{
    m_log->add("updateCameraProjection");
}

void RecordingRenderer::viewAll()
{
    m_log->add("viewAll");
    if (hasModel)
        report("scene_loaded", std::any());
}

void RecordingRenderer::forwardMouseEvent(QMouseEvent *)
{
    m_log->add("forwardMouseEvent");
}

bool RecordingRenderer::framesDrawnWithin(std::chrono::milliseconds bound) const
{
    m_log->add("framesDrawnWithin", {}, bound);
    return !stillDrawing;
}

RecordingSpacemouse::RecordingSpacemouse(tav::StereoCamera *camera, std::shared_ptr<tav::ModelNavParameters> parameters,
                                         CallLog &log)
    : tav::Spacemouse(camera, parameters)
    , parameters(std::move(parameters))
    , m_log(log)
{
}

void RecordingSpacemouse::setUserPivot(bool userPivot)
{
    m_log.add("spacemouse.setUserPivot", {}, userPivot);
}

void RecordingSpacemouse::setSensitivity(float sensitivity)
{
    m_log.add("spacemouse.setSensitivity", {}, sensitivity);
}

void RecordingSpacemouse::setTracking(bool tracking)
{
    m_log.add("spacemouse.setTracking", {}, tracking);
}

void RecordingSpacemouse::viewChanged()
{
    m_log.add("spacemouse.viewChanged");
}

void RecordingSpacemouse::modelChanged()
{
    // What the 3D mouse finds in the shared record when it is told.
    m_log.add("spacemouse.modelChanged", {}, *parameters);
}

void RecordingSpacemouse::setFitAction(std::function<void()> fit)
{
    fitAction = std::move(fit);
}

void RecordingSpacemouse::setDeviceListener(std::function<void(bool present)> listener)
{
    deviceListener = std::move(listener);
}

} // namespace OkrelTest
