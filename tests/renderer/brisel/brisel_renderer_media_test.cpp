// Opening media through the renderer: model loads that succeed and fail with their reports and
// bounds, images in a row, videos through a recording video renderer, and the video read-outs.
#include "brisel_renderer_fixture.h"
#include "model_files.h"
#include "picture_files.h"
#include "stereo_render_frame_fixture.h"

#include <renderer/brisel/stereo_image.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>

#include <gmock/gmock.h>
#include <image_comparison.h>
#include <stb_image_write.h>
#include <wait_until.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

namespace TavTest {
namespace {

using tav::brisel::StereoRenderAlgorithm;

class MediaTest : public BuiltBriselRendererTest
{
protected:
    // A model of one triangle per box, spanning the box from its minimum to its maximum corner.
    std::filesystem::path writeBoxes(const std::string &name, const std::vector<std::array<glm::vec3, 2>> &boxes,
                                     const std::vector<OkrelTest::GltfMaterial> &materials = {})
    {
        std::vector<OkrelTest::GltfMesh> meshes;
        std::vector<OkrelTest::GltfNode> nodes;
        std::vector<int> sceneNodes;
        for (const auto &[low, high] : boxes) {
            meshes.push_back({ { low, high, glm::vec3(low.x, high.y, low.z) }, {}, materials.empty() ? -1 : 0 });
            nodes.push_back({ int(meshes.size()) - 1 });
            sceneNodes.push_back(int(nodes.size()) - 1);
        }
        return m_folder.write(name, OkrelTest::gltfDocument(meshes, nodes, materials, sceneNodes));
    }

    std::filesystem::path writeImage(const std::string &name, int width, int height)
    {
        const std::filesystem::path path = m_folder.path() / name;
        const std::vector<uint8_t> texels(size_t(width) * height * 4, 200);
        if (!stbi_write_png(path.c_str(), width, height, 4, texels.data(), width * 4))
            throw std::runtime_error("cannot write " + path.string());
        return path;
    }

    bool isChildOfRoot(const Brisel::Entity *entity) const
    {
        const auto children = m_renderer->rootEntity()->children();
        return std::find(children.begin(), children.end(), entity) != children.end();
    }

    OkrelTest::ModelFolder m_folder;
};

TEST_F(MediaTest, AModelLoadReportsItsStartEndAndBoundsAndReplacesThePreviousModel)
{
    const std::filesystem::path first = writeBoxes("first.gltf", { { glm::vec3(0.0f), glm::vec3(1.0f) } });
    m_renderer->loadModel(first);
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{ "is_loading", "is_loading", "scene_loaded" }));
    ASSERT_EQ(m_reports.size(), 3u);
    EXPECT_TRUE(std::any_cast<bool>(m_reports[0].value));
    EXPECT_FALSE(std::any_cast<bool>(m_reports[1].value));
    EXPECT_FALSE(m_reports[2].value.has_value());
    EXPECT_EQ(m_renderer->contentMode, StereoRenderAlgorithm::Model);
    EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Model);
    EXPECT_EQ(m_renderer->algorithm()->renderPhases.get().size(), 7u);
    Brisel::Entity *firstModel = m_renderer->model();
    ASSERT_NE(firstModel, nullptr);
    EXPECT_TRUE(isChildOfRoot(firstModel));
    EXPECT_EQ(m_renderer->drawnVertices, 3u);
    // Freed on the import's thread once the next model is handed over.
    std::atomic<bool> firstDestroyed{ false };
    firstModel->aboutToBeDestroyed.connect([&firstDestroyed](Brisel::Entity *) { firstDestroyed = true; });
    runFrames(2);

    // The example of two boxes: the bounds merge, the camera stays where it was.
    const glm::mat4 pose = m_renderer->mainCamera->transform()->localMatrix.get();
    const size_t before = m_reports.size();
    m_renderer->loadModel(writeBoxes("two.gltf", { { glm::vec3(0, 0, 0), glm::vec3(1, 1, 1) },
                                                   { glm::vec3(-1, 2, 0), glm::vec3(0, 3, 5) } }));
    EXPECT_EQ(reportedKeys(before), (std::vector<std::string>{ "is_loading", "is_loading", "scene_loaded" }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runningModelImports() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(firstDestroyed.load());
    EXPECT_EQ(m_renderer->drawnVertices, 6u);
    EXPECT_EQ(m_renderer->sceneCenter(), glm::vec3(0.0f, 1.5f, 2.5f));
    EXPECT_EQ(m_renderer->sceneSize(), glm::vec3(2.0f, 3.0f, 5.0f));
    EXPECT_EQ(m_navigation->boxMin, glm::vec3(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_navigation->boxMax, glm::vec3(1.0f, 3.0f, 5.0f));
    EXPECT_EQ(m_renderer->mainCamera->transform()->localMatrix.get(), pose);
    runFrames(2);

    // viewAll again finds the same bounds and reports again.
    m_renderer->viewAll();
    EXPECT_EQ(reportedKeys(before + 3), (std::vector<std::string>{ "scene_loaded" }));
}

TEST_F(MediaTest, AFailedLoadReportsItsEndThrowsAndLeavesNoModel)
{
    m_renderer->loadModel(writeBoxes("first.gltf", { { glm::vec3(0.0f), glm::vec3(1.0f) } }));
    const glm::vec3 center = m_renderer->sceneCenter();
    m_reports.clear();

    EXPECT_THROW(m_renderer->loadModel(m_folder.path() / "missing.gltf"), std::runtime_error);
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{ "is_loading", "is_loading" }));
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_TRUE(std::any_cast<bool>(m_reports[0].value));
    EXPECT_FALSE(std::any_cast<bool>(m_reports[1].value));
    EXPECT_EQ(m_renderer->model(), nullptr);
    EXPECT_EQ(m_renderer->drawnVertices, 0u);
    EXPECT_EQ(m_renderer->contentMode, StereoRenderAlgorithm::Model);

    m_renderer->viewAll();
    EXPECT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_renderer->sceneCenter(), center);
    runFrames(2);
}

TEST_F(MediaTest, AModelWithoutBoundsStoresAndReportsNoBounds)
{
    // Skybox meshes carry no bounding volume.
    m_renderer->loadModel(writeBoxes("sky.gltf", { { glm::vec3(-5.0f), glm::vec3(5.0f) } }, { { "skybox" } }));
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{ "is_loading", "is_loading" }));
    EXPECT_NE(m_renderer->model(), nullptr);
    EXPECT_EQ(m_renderer->sceneCenter(), glm::vec3(0.0f));
    EXPECT_EQ(m_renderer->sceneSize(), glm::vec3(0.0f));
    EXPECT_EQ(m_navigation->boxMin, glm::vec3(0.0f));
    EXPECT_EQ(m_navigation->boxMax, glm::vec3(0.0f));
    runFrames(2);
}

TEST_F(MediaTest, TwoImagesInARowReportTheirRatiosAndRebuildThePhasesOnce)
{
    int phaseChanges = 0;
    m_renderer->algorithm()->renderPhases.valueChanged.connect(
            [&phaseChanges](const std::vector<tav::brisel::BriselRenderer::RenderPhase> &) { ++phaseChanges; });
    int contentModeChanges = 0;
    m_renderer->algorithm()->contentMode.valueChanged.connect([&contentModeChanges](int) { ++contentModeChanges; });

    const std::filesystem::path wide = writeImage("wide.png", 8, 4);
    m_renderer->showImage(wide);
    runFrames(2);
    m_renderer->showImage(writeImage("square.png", 4, 4));
    runFrames(2);

    EXPECT_EQ(phaseChanges, 1);
    EXPECT_EQ(contentModeChanges, 1);
    EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Image);
    EXPECT_EQ(m_renderer->drawnVertices, 6u);
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{ "update_stereo_mode_based_on_aspect_ratio",
                                                         "update_stereo_mode_based_on_aspect_ratio" }));
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(std::any_cast<float>(m_reports[0].value), 2.0f);
    EXPECT_EQ(std::any_cast<float>(m_reports[1].value), 1.0f);
    EXPECT_EQ(m_renderer->stereoImage()->path.get(), m_folder.path() / "square.png");
}

// The picture decodes on a worker thread: the model stays shown, and nothing is reported, until the
// shell takes the finished decode; the frames after it draw the new texture (the validation layer
// watches the swap). A model opened while a picture decodes drops the picture.
TEST_F(MediaTest, APictureReplacesWhatIsShownOnlyOnceTakenAndAModelLoadDropsADecodeInProgress)
{
    m_renderer->loadModel(writeBoxes("box.gltf", { { glm::vec3(0.0f), glm::vec3(1.0f) } }));
    runFrames(2);
    m_reports.clear();

    // The decode wakes the shell when its picture wants its GPU image and when it ended; the shell
    // asks imageLoadFinished each time, which hands the picture its image.
    std::atomic<int> wakes = 0;
    m_renderer->startImageLoad(writeImage("wide.png", 8, 4), [&wakes] { ++wakes; });
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return m_renderer->imageLoadFinished(); }, std::chrono::seconds(30)))
            << "the decode did not end within 30 s";
    EXPECT_EQ(wakes, 2);
    runFrames(2);
    EXPECT_TRUE(m_renderer->imageLoadFinished());
    EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Model);
    const auto ratioReports = [this] {
        const std::vector<std::string> keys = reportedKeys();
        return std::count(keys.begin(), keys.end(), "update_stereo_mode_based_on_aspect_ratio");
    };
    EXPECT_EQ(ratioReports(), 0);

    ASSERT_TRUE(m_renderer->finishImageLoad());
    EXPECT_FALSE(m_renderer->finishImageLoad()) << "taken once";
    EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Image);
    EXPECT_EQ(ratioReports(), 1);
    runFrames(2);
    m_renderer->showImage(writeImage("tall.png", 4, 8));
    runFrames(3);
    EXPECT_EQ(m_renderer->stereoImage()->aspectRatio.get(), 0.5f);
    // Of the same size, the next picture gets a texture and an image of its own all the same: its
    // decode's thread fills the image's fresh memory.
    const Brisel::Texture2D *shown = m_renderer->stereoImage()->texture();
    m_renderer->showImage(writeImage("tall_again.png", 4, 8));
    runFrames(3);
    EXPECT_NE(m_renderer->stereoImage()->texture(), shown);

    m_renderer->startImageLoad(writeImage("square.png", 4, 4));
    m_renderer->startModelLoad(m_folder.path() / "box.gltf");
    EXPECT_FALSE(m_renderer->imageLoadFinished());
    EXPECT_FALSE(m_renderer->finishImageLoad());
    EXPECT_EQ(m_renderer->stereoImage()->aspectRatio.get(), 0.5f);
}

// A picture of four coloured quadrants, 301 x 226: an odd width gives a linear image's rows a pitch
// of their own.
std::filesystem::path writeQuadrants(const std::filesystem::path &folder)
{
    constexpr int Width = 301;
    constexpr int Height = 226;
    std::vector<uint8_t> texels(size_t(Width) * Height * 4);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const bool right = x >= Width / 2;
            const bool lower = y >= Height / 2;
            const std::array<uint8_t, 4> color = { uint8_t(right ? 230 : 20), uint8_t(lower ? 200 : 40),
                                                   uint8_t(right == lower ? 180 : 60), 255 };
            std::copy(color.begin(), color.end(), texels.begin() + (size_t(y) * Width + x) * 4);
        }
    }
    const std::filesystem::path path = folder / "quadrants.png";
    if (!stbi_write_png(path.c_str(), Width, Height, 4, texels.data(), Width * 4))
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

// A picture is drawn from the GPU image its decode's thread wrote (on lavapipe a linear one):
// its four quadrants fill the view in place.
TEST_F(MediaTest, APictureIsDrawnFromTheImageItsDecodeWrote)
{
    m_renderer->showImage(writeQuadrants(m_folder.path()));
    runFrames(3);
    EXPECT_TRUE(OkrelTest::matchesExpectedImage(capture(), "renderer/brisel/expected/picture_quadrants.png",
                                                { .channel = 3, .differingPixels = 0 }));
}

// A photo is one quad over the whole view, drawn with one sample a pixel: where each eye's half maps
// one to one onto its layer, the view shows the photo's own texels (four samples a pixel blended
// each with its neighbours, at the samples' offsets); a model gets its samples back.
TEST_F(MediaTest, APhotoMappedOneToOneShowsItsOwnTexels)
{
    StereoRenderAlgorithm *algorithm = m_renderer->algorithm();
    const Brisel::RenderAlgorithm::SamplesCount sceneSamples = algorithm->samples.get();
    const OkrelTest::Image view = capture();
    std::vector<uint8_t> texels(size_t(view.width) * view.height * 4);
    for (size_t i = 0; i < texels.size(); i += 4) {
        const size_t pixel = i / 4;
        const size_t x = pixel % view.width;
        const size_t y = pixel / view.width;
        texels[i] = uint8_t((x * 37 + y * 11) & 0xff);
        texels[i + 1] = uint8_t(((x ^ y) * 23) & 0xff);
        texels[i + 2] = uint8_t((x + y) % 2 ? 240 : 15);
        texels[i + 3] = 255;
    }
    const std::filesystem::path path = m_folder.path() / "one_to_one.png";
    ASSERT_TRUE(stbi_write_png(path.c_str(), int(view.width), int(view.height), 4, texels.data(), int(view.width) * 4));
    m_renderer->setProperty("side_by_side", true);
    m_renderer->showImage(path);
    runFrames(3);
    EXPECT_EQ(algorithm->samples.get(), Brisel::RenderAlgorithm::SamplesCount::Samples1);
    const OkrelTest::Image shown = capture();
    ASSERT_EQ(shown.width, view.width);
    ASSERT_EQ(shown.height, view.height);
    size_t differing = 0;
    for (size_t pixel = 0; pixel < shown.pixels.size(); ++pixel) {
        for (size_t channel = 0; channel < 3; ++channel)
            differing += std::abs(int(shown.pixels[pixel][channel]) - int(texels[pixel * 4 + channel])) > 1;
    }
    EXPECT_EQ(differing, 0u) << "of " << shown.pixels.size() * 3 << " channels";

    m_renderer->loadModel(writeBoxes("box.gltf", { { glm::vec3(-1.0f), glm::vec3(1.0f) } }));
    EXPECT_EQ(algorithm->samples.get(), sceneSamples);
}

// A picture or a video that cannot be opened throws with its cause and leaves the background on
// screen, never a texture without texels; a good file after it shows again.
TEST_F(MediaTest, BrokenPhotosAndVideosThrowWithTheirCauseAndShowTheBackground)
{
    const std::filesystem::path good = writeImage("good.png", 8, 4);
    const std::string jpeg = [] {
        std::string bytes;
        stbi_write_jpg_to_func([](void *context, void *data, int size) {
            static_cast<std::string *>(context)->append(static_cast<const char *>(data), size_t(size)); },
            &bytes, 16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 90).data(), 90);
        return bytes;
    }();
    struct BrokenCase {
        const char *name;
        std::filesystem::path file;
        bool video;
        const char *cause;
    };
    const BrokenCase cases[] = {
        { "not an image", m_folder.write("text.png", "not a picture"), false, "It is not an image that can be read" },
        { "a truncated JPEG", m_folder.write("cut.jpg", jpeg.substr(0, jpeg.size() / 3)), false,
          "It is not an image that can be read" },
        { "an empty PNG", m_folder.write("empty.png", ""), false, "The file is empty." },
        { "an empty MP4", m_folder.write("empty.mp4", ""), true, "The file is empty." },
        { "a text MP4", m_folder.write("text.mp4", "not a video"), true, "It is not a video file that can be read" },
    };
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_renderer->showImage(good);
        runFrames(1);
        try {
            if (c.video)
                m_renderer->playVideo(c.file);
            else
                m_renderer->showImage(c.file);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.cause, 0), 0u) << error.what();
        }
        EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Nothing);
        EXPECT_EQ(m_renderer->algorithm()->videoRenderer(), nullptr);
        EXPECT_EQ(m_renderer->drawnVertices, 0u);
        runFrames(2);
    }
    m_renderer->showImage(good);
    EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Image);
    EXPECT_TRUE(m_renderer->stereoImage()->loadFailure().empty());
}

TEST_F(MediaTest, AVideoStartStopsThePreviousVideoThenSetsThePath)
{
    const auto log = std::make_shared<VideoLog>();
    m_renderer->algorithm()->videoRendererFactory = [log] { return std::make_unique<RecordingVideoRenderer>(log); };
    m_renderer->videoFileCheck = {}; // the recording renderer plays names, not files
    m_renderer->loadModel(writeBoxes("model.gltf", { { glm::vec3(0.0f), glm::vec3(1.0f) } }));
    EXPECT_EQ(m_renderer->drawnVertices, 3u);

    m_renderer->playVideo("first.mp4");
    EXPECT_EQ(m_renderer->drawnVertices, 6u);
    EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Video);
    EXPECT_EQ(m_renderer->algorithm()->videoPath.get(), "first.mp4");
    // The model stays loaded, hidden.
    EXPECT_NE(m_renderer->model(), nullptr);
    runFrames(2);
    ASSERT_EQ(log->made, 1);
    const size_t mark = log->calls.size();

    m_renderer->playVideo("second.mp4");
    // The first video renderer is gone at once; the algorithm makes the next on its next frame.
    EXPECT_EQ(log->since(mark), (std::vector<std::string>{ "destroyed" }));
    EXPECT_EQ(m_renderer->algorithm()->videoRenderer(), nullptr);
    runFrames(1);
    EXPECT_EQ(log->made, 2);
    const std::vector<std::string> calls = log->since(mark);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], "initialize");
    EXPECT_EQ(calls[2], "path second.mp4");
    EXPECT_EQ(m_renderer->drawnVertices, 6u);
}

TEST_F(MediaTest, TheVideoReadOutsAreReportedOnlyWhenTheyChange)
{
    const auto log = std::make_shared<VideoLog>();
    log->duration = 12.5;
    log->timestamp = 1.0;
    log->aspectRatio = 2.0f;
    m_renderer->algorithm()->videoRendererFactory = [log] { return std::make_unique<RecordingVideoRenderer>(log); };
    m_renderer->videoFileCheck = {}; // the recording renderer plays names, not files
    m_renderer->playVideo("clip.mp4");
    runFrames(4);
    // The render that takes the first frame tells its aspect ratio; the read-outs follow it.
    EXPECT_EQ(reportedKeys(), (std::vector<std::string>{ "update_stereo_mode_based_on_aspect_ratio",
                                                         "current_video_timestamp", "video_duration",
                                                         "video_decoder_running" }));
    ASSERT_EQ(m_reports.size(), 4u);
    EXPECT_EQ(std::any_cast<float>(m_reports[0].value), 2.0f);
    EXPECT_EQ(std::any_cast<double>(m_reports[1].value), 1.0);
    EXPECT_EQ(std::any_cast<double>(m_reports[2].value), 12.5);
    EXPECT_TRUE(std::any_cast<bool>(m_reports[3].value));

    log->timestamp = 2.0;
    runFrames(3);
    log->runningDecoder = false;
    runFrames(3);
    EXPECT_EQ(reportedKeys(4), (std::vector<std::string>{ "current_video_timestamp", "video_decoder_running" }));
    ASSERT_EQ(m_reports.size(), 6u);
    EXPECT_EQ(std::any_cast<double>(m_reports[4].value), 2.0);
    EXPECT_FALSE(std::any_cast<bool>(m_reports[5].value));
}

// The decoder's wake asks for the frame that shows the picture sought, once it is decoded: a frame
// drawn at the key press shows the same picture and holds the window. Without a host's wake, the
// press's frame starts the polling for that picture.
TEST_F(MediaTest, ASeekKeyAsksForAFrameOnlyWhereNoWakeWillAskForThePictureSought)
{
    const auto log = std::make_shared<VideoLog>();
    m_renderer->algorithm()->videoRendererFactory = [log] { return std::make_unique<RecordingVideoRenderer>(log); };
    m_renderer->videoFileCheck = {}; // the recording renderer plays names, not files
    m_renderer->playVideo("clip.mp4");
    m_renderer->setProperty("pause_video", true);
    runFrames(2);
    ASSERT_FALSE(m_renderer->aspectEngine().updatePending()) << "a paused video still asks for frames";

    m_renderer->seekForward(1.0);
    EXPECT_TRUE(m_renderer->aspectEngine().updatePending()) << "without a wake";
    runFrames(1);

    m_renderer->setFrameWake([] {});
    const size_t mark = log->calls.size();
    m_renderer->seekForward(1.0);
    m_renderer->seekBackward(2.0);
    EXPECT_FALSE(m_renderer->aspectEngine().updatePending()) << "with a wake";
    EXPECT_EQ(log->since(mark), (std::vector<std::string>{ "seekForward 1", "seekBackward 2" }));
    m_renderer->setFrameWake({});
}

// A video's frames are asked for only when they show a new picture: none while its decoder has
// queued no frame; its wake then asks for the frame at the time that frame is due, and nothing
// while the video is paused at rest.
TEST_F(MediaTest, AVideosWakeAsksForAFrameOnlyWhenANewPictureIsDue)
{
    using Clock = Brisel::AspectEngine::Clock;
    const auto log = std::make_shared<VideoLog>();
    m_renderer->algorithm()->videoRendererFactory = [log] { return std::make_unique<RecordingVideoRenderer>(log); };
    m_renderer->videoFileCheck = {}; // the recording renderer plays names, not files
    std::vector<Clock::duration> askedFor;
    m_renderer->aspectEngine().frameDueAt.connect(
            [&askedFor](Clock::time_point due) { askedFor.push_back(due - Clock::now()); });
    m_renderer->setFrameWake([] {});
    log->untilDue = std::nullopt;
    m_renderer->playVideo("clip.mp4");
    runFrames(2);
    EXPECT_FALSE(m_renderer->aspectEngine().updatePending()) << "a frame while the decoder has queued none";
    EXPECT_TRUE(askedFor.empty());

    log->untilDue = 40.0;
    m_renderer->answerFrameWake();
    EXPECT_FALSE(m_renderer->aspectEngine().updatePending()) << "a frame before the decoded one is due";
    ASSERT_EQ(askedFor.size(), 1u);
    EXPECT_GT(askedFor[0], std::chrono::milliseconds(30));
    EXPECT_LE(askedFor[0], std::chrono::milliseconds(40));
    log->untilDue = 0.0;
    m_renderer->answerFrameWake();
    EXPECT_TRUE(m_renderer->aspectEngine().updatePending()) << "no frame for the decoded one that is due";
    runFrames(1);

    m_renderer->setProperty("pause_video", true);
    runFrames(1);
    m_renderer->answerFrameWake();
    EXPECT_FALSE(m_renderer->aspectEngine().updatePending()) << "a frame for a paused video at rest";

    m_renderer->setFrameWake({});
}

// A photo larger than the device can show is refused from its header, with its size and the
// device's limit, before anything is decoded or allocated for it: each file only claims 30000 x
// 30000 pixels, which lavapipe's largest image side (16384) does not take.
TEST_F(MediaTest, APhotoTooLargeForTheDeviceIsRefusedFromItsHeader)
{
    const std::filesystem::path good = writeImage("good.png", 8, 4);
    const std::pair<const char *, std::vector<uint8_t>> claims[] = {
        { "huge.png", OkrelTest::pngClaiming(30000, 30000) },
        { "huge.jpg", OkrelTest::jpegClaiming(30000, 30000) },
        { "huge.tif", OkrelTest::tiffClaiming(m_folder.path() / "claim.tif", 30000, 30000) },
    };
    for (const auto &[name, bytes] : claims) {
        SCOPED_TRACE(name);
        m_renderer->showImage(good);
        const std::filesystem::path file = m_folder.write(name, std::string(bytes.begin(), bytes.end()));
        try {
            m_renderer->showImage(file);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            EXPECT_THAT(error.what(), testing::StartsWith("It is too large to show: 30000 x 30000 pixels"));
            EXPECT_THAT(error.what(), testing::HasSubstr("at most 16384 pixels a side"));
        }
        EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), StereoRenderAlgorithm::Nothing);
    }
}

} // namespace
} // namespace TavTest
