#include "renderer_initializer_support.h"

#include "main_window.h"

#include <controllers/app_style.h>
#include <navigation/spacemouse_navlib.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QObject>
#include <QtGui/QClipboard>
#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tav::qt {

namespace {

constexpr float radiansPerDegree = 0.017453292f;
// The half extent of a model that has none, so that the camera still gets a place and planes.
constexpr float smallestHalfExtent = 0.001f;
// The share of each eye's view, from its middle to its borders, that a fitted model takes.
constexpr float fitFill = 1.0f / 1.05f;

} // namespace

ScopedConnections::~ScopedConnections()
{
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
}

void ScopedConnections::add(QMetaObject::Connection connection)
{
    m_connections.push_back(std::move(connection));
}

std::unique_ptr<Spacemouse> makeSpacemouseNavlib(StereoCamera *camera, std::shared_ptr<ModelNavParameters> parameters)
{
    return std::make_unique<SpacemouseNavlib>(camera, std::move(parameters));
}

CameraPlacement placeCameraInFront(const glm::vec3 &center, const glm::vec3 &size, float aspectRatio,
                                   float fieldOfView, const brisel::EyeDistanceRule &eyeDistance)
{
    glm::vec3 halfExtent = 0.5f * size;
    float largestHalfExtent = std::max({ halfExtent.x, halfExtent.y, halfExtent.z });
    if (!(largestHalfExtent > 0.0f)) {
        halfExtent = glm::vec3(smallestHalfExtent);
        largestHalfExtent = smallestHalfExtent;
    }
    const float distance = brisel::computeFitDistance(halfExtent, aspectRatio, fieldOfView, eyeDistance, fitFill);

    CameraPlacement placement;
    // A model's front faces +z (glTF defines it so, and viewers show every format from there): the
    // camera looks at it from that side, along -z.
    placement.position = glm::vec3(center.x, center.y, center.z + distance);
    placement.distance = distance;
    // Room to zoom out to three times the model's size; a narrow field of view puts the camera
    // further back than that, and the far plane follows it.
    placement.farPlane = std::max(10.0f * largestHalfExtent, 2.0f * (distance + halfExtent.z));
    placement.nearPlane = placement.farPlane < 100.0f ? 0.01f : 0.1f;
    // A small model would have its near side, or all of it, before that near plane.
    const float nearestSide = distance - halfExtent.z;
    if (!(placement.nearPlane < 0.5f * nearestSide))
        placement.nearPlane = std::min(placement.farPlane / 1000.0f, 0.5f * nearestSide);
    placement.boxMin = center - size;
    placement.boxMax = center + size;
    placement.pivot = center;
    return placement;
}

float modelScale(const glm::vec3 &size)
{
    const float largest = std::max({ size.x, size.y, size.z });
    return largest > 0.0f && std::isfinite(largest) ? largest : 1.0f;
}

float focusPercentFromWorld(float distance, float nearPlane, float farPlane)
{
    return std::clamp((distance - nearPlane) / (farPlane - nearPlane), 0.0f, 1.0f) * 100.0f;
}

float focusDistanceFromPercent(float percent, float popOut, float nearPlane, float farPlane)
{
    const double base = double(nearPlane) + (double(farPlane) - double(nearPlane)) * double(percent) * 0.01;
    const double factor = 1.0 + double(std::clamp(popOut, -99.0f, 100.0f)) * 0.01;
    return static_cast<float>(base * factor);
}

std::array<float, 4> colorComponents(const QColor &color)
{
    return { color.redF(), color.greenF(), color.blueF(), color.alphaF() };
}

void applyApplicationLook(MainWindow &mainWindow, const AppStyle &style)
{
    // Not every platform's style factory knows the style; the widget style then stays as it is.
    if (QStyle *widgetStyle = QStyleFactory::create(QStringLiteral("Material")))
        QApplication::setStyle(widgetStyle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.ico")));
    QApplication::setPalette(style.palette());
    mainWindow.dock()->setStyleSheet(QStringLiteral("QDockWidget::title { text-align: center; }"));
}

void putImageOnClipboard(const unsigned char *pixels, unsigned int width, unsigned int height)
{
    // The image only borrows the pixels; the pixmap is the copy that stays.
    const QImage image(pixels, static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
    QGuiApplication::clipboard()->setPixmap(QPixmap::fromImage(image), QClipboard::Clipboard);
}

void removeOverrideCursor(Qt::CursorShape shape)
{
    std::vector<QCursor> above;
    while (const QCursor *cursor = QGuiApplication::overrideCursor()) {
        const bool found = cursor->shape() == shape;
        if (!found)
            above.push_back(*cursor);
        QGuiApplication::restoreOverrideCursor();
        if (found)
            break;
    }
    for (auto cursor = above.rbegin(); cursor != above.rend(); ++cursor)
        QGuiApplication::setOverrideCursor(*cursor);
}

void reportHandlerFailure(const char *handler, const std::exception &error)
{
    qCritical().nospace() << handler << " failed: " << error.what();
    QCoreApplication::exit(1);
}

} // namespace tav::qt
