// The 3D cursor under the system pointer in every display mode of the program's renderer, read from
// the window as the X server holds it. In Stereo the window shows the eyes side by side, each at
// half size in the window's middle band: the pointer near any corner of either eye's picture has
// the cursor drawn there, and at the same place in the other eye's picture.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <renderer/brisel/shared_enums.h>

#include <glm/trigonometric.hpp>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using OkrelTest::Image;

constexpr uint32_t WindowWidth = 256;
constexpr uint32_t WindowHeight = 160;
// Pointer positions this far inside a picture's corners leave the cursor whole inside it.
constexpr float Inset = 14.0f;

struct Picture {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// The pictures a display mode shows in the window: the two eyes side by side at half the window's
// width and height in Stereo, one picture filling the window otherwise.
std::vector<Picture> picturesOf(tav::DisplayMode mode)
{
    const float width = float(WindowWidth);
    const float height = float(WindowHeight);
    if (mode != tav::DisplayMode::Stereo)
        return { { 0.0f, 0.0f, width, height } };
    const float top = height * 0.25f;
    return { { 0.0f, top, width * 0.5f, height * 0.5f }, { width * 0.5f, top, width * 0.5f, height * 0.5f } };
}

// The centre of what differs inside a picture from the clear colour, the window's top left pixel,
// if anything does.
std::optional<glm::vec2> drawnCentre(const Image &image, const Picture &picture)
{
    const OkrelTest::Rgba8 clear = image.pixels.front();
    glm::dvec2 sum(0.0);
    size_t count = 0;
    for (int y = int(picture.y); y < int(picture.y + picture.height); ++y) {
        for (int x = int(picture.x); x < int(picture.x + picture.width); ++x) {
            const OkrelTest::Rgba8 &pixel = image.pixels[size_t(y) * image.width + size_t(x)];
            bool differs = false;
            for (int channel = 0; channel < 3; ++channel)
                differs = differs || std::abs(int(pixel[channel]) - int(clear[channel])) > 24;
            if (!differs)
                continue;
            sum += glm::dvec2(x + 0.5, y + 0.5);
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return glm::vec2(sum / double(count));
}

// The centre of the pixels that differ between two pictures of the window, if any do.
std::optional<glm::vec2> centreOfChange(const Image &before, const Image &after)
{
    glm::dvec2 sum(0.0);
    size_t count = 0;
    for (size_t index = 0; index < after.pixels.size() && index < before.pixels.size(); ++index) {
        bool differs = false;
        for (int channel = 0; channel < 3; ++channel)
            differs = differs || std::abs(int(after.pixels[index][channel]) - int(before.pixels[index][channel])) > 24;
        if (differs) {
            sum += glm::dvec2(double(index % after.width) + 0.5, double(index / after.width) + 0.5);
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return glm::vec2(sum / double(count));
}

class PointerTest : public BuiltBriselRendererTest
{
protected:
    void SetUp() override
    {
        BuiltBriselRendererTest::SetUp();
        if (HasFatalFailure())
            return;
        m_renderer->setProperty("show_focus_area", false);
        m_renderer->setProperty("show_focus_plane", false);
        m_renderer->setProperty("frustum_view_enabled", false);
        m_renderer->setProperty("cursor_type", tav::CursorType::Sphere);
        m_window->resize(WindowWidth, WindowHeight);
        // The cursor is drawn with a model only; this one lies behind the camera. With nothing in
        // view the cursor lies on the convergence plane, where both eyes see it at the same place
        // of their pictures.
        m_renderer->loadModel(m_folder.write("behind.obj", OkrelTest::boxObj(glm::vec3(-1.0f, -1.0f, -30.0f),
                                                                             glm::vec3(1.0f, 1.0f, -28.0f))));
        ASSERT_NE(m_renderer->model(), nullptr);
        lookFromTenUnitsBeforeTheOrigin(float(WindowWidth) / float(WindowHeight));
        runFrames(3);
    }

    // The window once the picking has followed the pointer and the frames have settled.
    Image windowWithPointerAt(const glm::vec2 &pointer)
    {
        m_window->moveCursor(int16_t(pointer.x), int16_t(pointer.y));
        runFrames(4);
        return m_window->contents();
    }

    // A wall across the whole view, 5 units before the camera; the convergence plane lies at 10.
    void loadWall()
    {
        m_renderer->loadModel(m_folder.write("wall.obj", OkrelTest::boxObj(glm::vec3(-20.0f, -20.0f, -5.0f),
                                                                         glm::vec3(20.0f, 20.0f, -4.8f))));
        ASSERT_NE(m_renderer->model(), nullptr);
        m_renderer->updateCameraView();
        m_renderer->updateCameraProjection();
    }

    OkrelTest::ModelFolder m_folder;
};

TEST_F(PointerTest, TheCursorIsDrawnUnderThePointerNearTheCornersOfEveryPicture)
{
    for (const tav::DisplayMode mode :
         { tav::DisplayMode::Stereo, tav::DisplayMode::Mono, tav::DisplayMode::Left, tav::DisplayMode::Right }) {
        m_renderer->setProperty("display_mode", mode);
        const std::vector<Picture> pictures = picturesOf(mode);
        for (const Picture &pointed : pictures) {
            // Near the corners, and the middle, of the picture the pointer is over.
            const float left = pointed.x + Inset;
            const float right = pointed.x + pointed.width - Inset;
            const float top = pointed.y + Inset;
            const float bottom = pointed.y + pointed.height - Inset;
            const glm::vec2 middle(pointed.x + pointed.width * 0.5f, pointed.y + pointed.height * 0.5f);
            for (const glm::vec2 pointer : { glm::vec2(left, top), glm::vec2(right, top), glm::vec2(left, bottom),
                                             glm::vec2(right, bottom), middle }) {
                SCOPED_TRACE(testing::Message() << "display mode " << int(mode) << ", pointer at (" << pointer.x
                                                << ", " << pointer.y << ")");
                const Image shown = windowWithPointerAt(pointer);
                ASSERT_EQ(shown.width, WindowWidth);
                ASSERT_EQ(shown.height, WindowHeight);
                // Every picture shows the cursor where the pointer is in the one it is over.
                const glm::vec2 withinPicture(pointer.x - pointed.x, pointer.y - pointed.y);
                for (size_t index = 0; index < pictures.size(); ++index) {
                    SCOPED_TRACE(testing::Message() << "picture " << index);
                    const Picture &picture = pictures[index];
                    const std::optional<glm::vec2> drawn = drawnCentre(shown, picture);
                    ASSERT_TRUE(drawn.has_value()) << "no cursor drawn";
                    EXPECT_NEAR(drawn->x, picture.x + withinPicture.x, 1.0f);
                    EXPECT_NEAR(drawn->y, picture.y + withinPicture.y, 1.0f);
                }
            }
        }
    }
}

// The pick under the pointer is the one under it in the eye's picture: a small box in the top left
// of the view is picked with the pointer over it in either eye's picture, and missed just below it.
TEST_F(PointerTest, ThePickIsTheSceneUnderThePointerInTheEyesPicture)
{
    // Its near face at z = -2, 8 units before the camera; seen along +z with y up, x grows to the
    // left.
    m_renderer->loadModel(m_folder.write("box.obj", OkrelTest::boxObj(glm::vec3(2.2f, 1.2f, -2.0f),
                                                                    glm::vec3(2.6f, 1.6f, -1.6f))));
    ASSERT_NE(m_renderer->model(), nullptr);
    m_renderer->updateCameraView();
    m_renderer->updateCameraProjection();
    m_renderer->setProperty("display_mode", tav::DisplayMode::Stereo);
    runFrames(3);
    // Where the middle of the box's near face is in a picture, for the camera's vertical field of
    // view of 45 degrees.
    const float halfHeight = 8.0f * std::tan(glm::radians(45.0f) * 0.5f);
    const float halfWidth = halfHeight * float(WindowWidth) / float(WindowHeight);
    for (const Picture &picture : picturesOf(tav::DisplayMode::Stereo)) {
        SCOPED_TRACE(testing::Message() << "picture at x " << picture.x);
        const glm::vec2 onBox(picture.x + (0.5f - 2.4f / halfWidth * 0.5f) * picture.width,
                              picture.y + (0.5f - 1.4f / halfHeight * 0.5f) * picture.height);
        windowWithPointerAt(onBox);
        EXPECT_NEAR(m_renderer->cursorPosition().z, -2.0f, 1e-3f);
        windowWithPointerAt(onBox + glm::vec2(0.0f, 8.0f));
        EXPECT_NEAR(m_renderer->cursorPosition().z, 0.0f, 1e-3f) << "beside the box, on the convergence plane";
    }
}

// A pointer move asks for one frame, which places the 3D cursor and draws it there; the cursor's
// move asks for no frame after it.
TEST_F(PointerTest, APointerMoveOverTheModelDrawsOneFrame)
{
    ASSERT_NO_FATAL_FAILURE(loadWall());
    windowWithPointerAt(glm::vec2(100.0f, 80.0f));
    Brisel::AspectEngine &engine = m_renderer->aspectEngine();
    for (int move = 1; move <= 3; ++move) {
        SCOPED_TRACE(move);
        const glm::vec3 before = m_renderer->cursorPosition();
        m_window->moveCursor(int16_t(100 + 10 * move), 80);
        const uint64_t framesBefore = engine.frameCount();
        // As the window's motion event does.
        engine.requestFrame();
        for (int pass = 0; pass < 10 && engine.updatePending(); ++pass)
            m_application->processEvents(0);
        EXPECT_EQ(engine.frameCount() - framesBefore, 1u);
        EXPECT_NE(m_renderer->cursorPosition(), before);
    }
}

// With one eye's picture in the whole window, the cursor on a surface nearer than the convergence
// plane, which that eye sees shifted against the centre view, is still drawn under the pointer.
TEST_F(PointerTest, OnASurfaceOffTheConvergencePlaneTheCursorIsDrawnUnderThePointerInOneEyesPicture)
{
    ASSERT_NO_FATAL_FAILURE(loadWall());
    for (const tav::DisplayMode mode : { tav::DisplayMode::Mono, tav::DisplayMode::Left, tav::DisplayMode::Right }) {
        m_renderer->setProperty("display_mode", mode);
        for (const glm::vec2 pointer : { glm::vec2(128.0f, 80.0f), glm::vec2(60.0f, 50.0f), glm::vec2(200.0f, 120.0f) }) {
            SCOPED_TRACE(testing::Message() << "display mode " << int(mode) << ", pointer at (" << pointer.x << ", "
                                            << pointer.y << ")");
            const Image withCursor = windowWithPointerAt(pointer);
            EXPECT_NEAR(m_renderer->cursorPosition().z, -5.0f, 1e-3f) << "on the wall";
            m_renderer->setCursorVisible(false);
            runFrames(3);
            const Image wallAlone = m_window->contents();
            m_renderer->setCursorVisible(true);
            const std::optional<glm::vec2> drawn = centreOfChange(wallAlone, withCursor);
            ASSERT_TRUE(drawn.has_value()) << "no cursor drawn";
            EXPECT_NEAR(drawn->x, pointer.x, 1.0f);
            EXPECT_NEAR(drawn->y, pointer.y, 1.0f);
        }
    }
}

} // namespace
} // namespace TavTest
