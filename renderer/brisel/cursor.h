#pragma once

#include <renderer/brisel/color_data.h>
#include <renderer/brisel/shared_enums.h>

#include <Brisel/core/entity.h>

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>

#include <glm/vec3.hpp>

#include <memory>

namespace Brisel {
class Buffer;
class LayerManager;
class Mesh;
class SrtTransform;
class StereoCamera;
class Texture2D;
} // namespace Brisel

namespace tav::brisel {

class BriselWindow;

// One drawn part of the 3D cursor: an entity with its own mesh, a material whose colour block sits
// at set 3, binding 0, and one mesh renderer. Disabling a part takes its mesh off the renderer.
class CursorBase : public Brisel::Entity
{
public:
    CursorBase();
    ~CursorBase() override;

    // Writes the tint into the colour block: the 16 bytes of r, g, b, a.
    virtual void setColor(const ColorData &color);

    Brisel::Mesh *partMesh() const { return mesh.get(); }
    Brisel::Buffer *partColorBuffer() const { return colorBuffer; }

    VelBindings::Property<bool> enabled{ true };

protected:
    // The shader program, the given mesh, the material and the mesh renderer, on the
    // layer of that name (throws std::out_of_range for a name the layer manager does not know).
    struct PartResources {
        const char *vertexShader;
        const char *fragmentShader;
        const char *layerName;
    };
    void build(const Brisel::LayerManager *layerManager, const PartResources &resources,
               std::unique_ptr<Brisel::Mesh> newMesh, Brisel::Texture2D *texture);

    std::unique_ptr<Brisel::Mesh> mesh;
    Brisel::Buffer *colorBuffer = nullptr;
};

// The shaded ball: a unit sphere drawn by the Phong pair, tinted through a 64-byte Phong block.
class BallCursor : public CursorBase
{
public:
    BallCursor();
    ~BallCursor() override;
    void build(const Brisel::LayerManager *layerManager);
    // Ambient and diffuse take r, g, b with alpha 1; the tint's alpha is not used.
    void setColor(const ColorData &color) override;
};

// Three crossed bars along x, z and y, drawn in the tint by the "color" pair.
class CrossCursor : public CursorBase
{
public:
    CrossCursor();
    ~CrossCursor() override;
    void build(const Brisel::LayerManager *layerManager);
};

// A square image turned towards the eye, its texture at set 4, binding 0.
class BillboardCursor : public CursorBase
{
public:
    enum class CursorTexture : int { Default = 0, CrossHair = 1, Dot = 2 };

    explicit BillboardCursor(const Brisel::LayerManager *layerManager);
    ~BillboardCursor() override;

    Brisel::Texture2D *cursorImage() const { return texture; }

    VelBindings::Property<CursorTexture> cursorTexture{ CursorTexture::Default };

private:
    void build(const Brisel::LayerManager *layerManager);
    void loadCursorTexture(CursorTexture value);

    Brisel::Texture2D *texture = nullptr;
};

// The 3D cursor: the ball, the cross and the billboard as child entities, moved and scaled by one
// transform so that it keeps a constant size on screen (20 pixels across for the unit ball at scale
// factor 1), whatever its distance from the camera.
class Cursor : public Brisel::Entity
{
public:
    // The layer manager must know "FocusPlaneAndCursor" and "CursorBillboard". The window is not
    // owned; its height is used by the scale rule.
    Cursor(const Brisel::LayerManager *layerManager, BriselWindow *window);
    ~Cursor() override;

    // Moves the cursor and rescales it, unless locked.
    void setPosition(const glm::vec3 &point);
    glm::vec3 position() const;
    // Shows the parts of a type; an unknown value shows those of Ball.
    void setType(tav::CursorType cursorType);
    // Keeps the last scale while the camera is missing or the window has no height (minimised).
    void updateScale();

    CrossCursor *crossPart() const { return m_cross; }
    BallCursor *ballPart() const { return m_ball; }
    BillboardCursor *billboardPart() const { return m_billboard; }
    Brisel::SrtTransform *cursorTransform() const { return m_transform; }

    VelBindings::Property<Brisel::StereoCamera *> camera{ nullptr };
    VelBindings::Property<tav::CursorType> type{ tav::CursorType::Ball };
    VelBindings::Property<bool> locked{ false };
    VelBindings::Property<ColorData> color{ ColorData{} };
    VelBindings::Property<float> scaleFactor{ 1.0f };
    VelBindings::Property<bool> screenSizeMode{ true };

private:
    void onCameraChanged(Brisel::StereoCamera *newCamera);
    void applyColor(const ColorData &newColor);

    VelBindings::ConnectionHandle m_viewMatrixConnection;
    VelBindings::ConnectionHandle m_projectionMatrixConnection;
    BriselWindow *m_window = nullptr;
    CrossCursor *m_cross = nullptr;
    BallCursor *m_ball = nullptr;
    BillboardCursor *m_billboard = nullptr;
    Brisel::SrtTransform *m_transform = nullptr;
};

} // namespace tav::brisel
