#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/qnamespace.h>

#include <renderer/brisel/fit_scale.h>

#include <glm/vec3.hpp>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class AppStyle;
class QColor;

namespace tav {
class Spacemouse;
class StereoCamera;
struct ModelNavParameters;
} // namespace tav

namespace tav::qt {

class MainWindow;

// Qt connections that are dropped when their holder goes, also when its constructor throws.
class ScopedConnections
{
public:
    ScopedConnections() = default;
    ~ScopedConnections();
    ScopedConnections(const ScopedConnections &) = delete;
    ScopedConnections &operator=(const ScopedConnections &) = delete;

    void add(QMetaObject::Connection connection);

private:
    std::vector<QMetaObject::Connection> m_connections;
};

// Makes the 3D mouse of the renderer initializer from the program camera and the shared model
// bounds. Tests pass one that records the calls.
using SpacemouseFactory =
        std::function<std::unique_ptr<Spacemouse>(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters)>;

// The 3D mouse on this platform's navigation library; without the driver it logs that once, its
// operations have no effect, and it finds the driver when that starts.
std::unique_ptr<Spacemouse> makeSpacemouseNavlib(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters);

// Where a newly loaded model puts the camera: in front of the scene on the +z side, far enough back
// for the whole model to fit the main camera's view, and the box and pivot of the 3D mouse.
struct CameraPlacement
{
    glm::vec3 position{ 0.0f };
    glm::vec3 viewDirection{ 0.0f, 0.0f, -1.0f };
    glm::vec3 upVector{ 0.0f, 1.0f, 0.0f };
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    // From the camera to the scene centre, where the focus goes.
    float distance = 0.0f;
    // Twice the model's extent on every axis, about its centre.
    glm::vec3 boxMin{ 0.0f };
    glm::vec3 boxMax{ 0.0f };
    glm::vec3 pivot{ 0.0f };
};

// For a model of the given centre and full extent, seen by a camera of the given width / height
// ratio and vertical field of view in degrees whose eyes stand apart by the rule: far enough back
// for the whole model box to show in each eye's view, both ways, with a margin of 5 % of the view's
// half size. A model without extent is placed as one a thousandth of a unit across. The far plane
// lies beyond the model's far side, and the near plane at most halfway to its near side.
CameraPlacement placeCameraInFront(const glm::vec3 &center, const glm::vec3 &size, float aspectRatio,
                                   float fieldOfView, const brisel::EyeDistanceRule &eyeDistance);

// The scale of a model: its largest extent, or 1 for a model without extent. The camera's eye
// distance and its limits are taken in these units, so that every model gets the depth a model one
// unit across gets.
float modelScale(const glm::vec3 &size);

// The camera controller's focus percent (0 at the near plane, 100 at the far one) for a world
// distance, clamped to that range.
float focusPercentFromWorld(float distance, float nearPlane, float farPlane);
// The camera's world focus distance for a focus percent, moved towards the viewer (negative pop-out)
// or away from it by the pop-out percent; at most 99 % towards the viewer, so it never reaches 0.
float focusDistanceFromPercent(float percent, float popOut, float nearPlane, float farPlane);

// Red, green, blue and alpha in 0 to 1.
std::array<float, 4> colorComponents(const QColor &color);

// The program's widget style where the platform has it, its icon and the style's palette for the
// whole application, and the centred dock title.
void applyApplicationLook(MainWindow &mainWindow, const AppStyle &style);

// Puts a copy of tightly packed RGBA8 pixels on the clipboard as an image.
void putImageOnClipboard(const unsigned char *pixels, unsigned int width, unsigned int height);

// Takes the topmost override cursor of that shape off Qt's stack, wherever it lies in it; those
// above it stay, in their order. Nothing changes without one. Qt only pops the top, and the wait
// cursor and a drag's cursor come and go in any order.
void removeOverrideCursor(Qt::CursorShape shape);

// A handler of a Qt signal failed: logs it at critical level with the handler's name and ends the
// event loop with exit code 1, so that no exception travels through Qt.
void reportHandlerFailure(const char *handler, const std::exception &error);

} // namespace tav::qt
