// Opening files and folders from the side menu: what becomes current, the side menu's state, the
// resets, the renderer's call, the sidecar and the messages; refused files and files the renderer
// cannot open.
#include "media_opening_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>

#include <stdexcept>
#include <string>

namespace OkrelTest {
namespace {

using OpeningTest = MediaOpeningTest;

// What one opening leaves behind.
struct Opening
{
    const char *name;
    QString target;
    // Empty when the file is refused and the previous one stays current.
    QString current;
    bool isModel;
    bool isVideo;
    // The video starts paused without autoplay; everything else leaves the playing video alone.
    bool paused;
    // The renderer's call and the file it gets; empty when nothing is opened.
    std::string call;
    QString opened;
    // The warning box's title, or empty.
    QString box;
    std::string warning;
};

TEST_F(OpeningTest, EachKindOfFileOrFolderOpensOrIsRefusedWithoutChangingTheCurrentFile)
{
    const QString previous = QStringLiteral("previous.png");
    media.write(previous);
    for (const char *file : { "scene.obj", "photo.jpg", "clip.mp4", "UPPER.PNG", "notes.txt", "fot\u00f3.jpg",
                              "mixed/c.tif", "mixed/a.jpg", "mixed/b.png", "mixed/0.txt", "empty/readme.txt" })
        media.write(QString::fromUtf8(file));
    media.makeFolder(QStringLiteral("mixed/0_folder"));

    const QString nonAscii = QString::fromUtf8("fot\u00f3.jpg");
    const std::vector<Opening> openings = {
        { "model", "scene.obj", "scene.obj", true, false, false, "loadModel", "scene.obj", {}, {} },
        { "image", "photo.jpg", "photo.jpg", false, false, false, "showImage", "photo.jpg", {}, {} },
        { "video", "clip.mp4", "clip.mp4", false, true, true, "playVideo", "clip.mp4", {}, {} },
        { "upper-case suffix", "UPPER.PNG", "UPPER.PNG", false, false, false, "showImage", "UPPER.PNG", {}, {} },
        // The folder stays current; its first media file in name order opens.
        { "folder", "mixed", "mixed", false, false, false, "showImage", "mixed/a.jpg", {}, {} },
        { "empty folder", "empty", {}, false, false, false, {}, {}, {}, {} },
        { "unsupported suffix", "notes.txt", {}, false, false, false, {}, {}, {}, {} },
        { "non-ASCII path", nonAscii, {}, false, false, false, {}, {}, "Unsupported Path",
          "File path contains non-ASCII characters, skipping:" },
    };

    for (const Opening &opening : openings) {
        SCOPED_TRACE(opening.name);
        // A previous image with its own values and a moved view, and the video playing.
        open(previous);
        misc.setContrast(0.8f);
        misc.setSideBySide(true);
        video.setPaused(false);
        const QJsonObject previousSidecar = media.sidecar(previous);
        ASSERT_EQ(previousSidecar.value("contrast").toDouble(), double(0.8f));
        log.calls.clear();

        QtWarningCapture warnings;
        MessageBoxCloser boxes;
        open(opening.target);
        const bool refused = opening.current.isEmpty();

        EXPECT_EQ(scene.currentFile(), media.url(refused ? previous : opening.current));
        // The title names the file shown, also the one a folder opened.
        EXPECT_EQ(window.windowTitle(),
                  QFileInfo(refused ? previous : opening.opened).fileName() + QStringLiteral(" \u2013 Okrel Skelvor"));
        EXPECT_EQ(scene.isModel(), refused ? false : opening.isModel);
        EXPECT_EQ(scene.isVideo(), refused ? false : opening.isVideo);
        EXPECT_EQ(video.paused(), opening.paused);
        // The view and the per-file values go back to their defaults only for a file that opens.
        EXPECT_EQ(log.indexOf("setProperty", "image_zoom") >= 0, !refused);
        EXPECT_EQ(log.indexOf("setProperty", "image_translation") >= 0, !refused);
        EXPECT_EQ(misc.contrast(), refused ? 0.8f : 0.5f);
        EXPECT_EQ(misc.sideBySide(), refused);

        const int openCalls = log.count("showImage") + log.count("playVideo") + log.count("loadModel");
        if (opening.call.empty()) {
            EXPECT_EQ(openCalls, 0);
        } else {
            EXPECT_EQ(openCalls, 1);
            const int at = log.indexOf(opening.call);
            ASSERT_GE(at, 0);
            EXPECT_EQ(log.calls[std::size_t(at)].key, media.path(opening.opened).toStdString());
        }

        // A refused file keeps the previous sidecar active; an opened one has its own, written at the
        // first change of a value.
        ASSERT_TRUE(sidecarActive());
        EXPECT_EQ(initializer->m_sidecarPath, media.sidecarPath(refused ? previous : opening.opened));
        if (!refused) {
            EXPECT_FALSE(media.exists(opening.opened + ".m3d"));
        }
        EXPECT_EQ(media.sidecar(previous), previousSidecar);
        misc.setContrast(0.3f);
        EXPECT_EQ(media.sidecar(refused ? previous : opening.opened).value("contrast").toDouble(), double(0.3f));

        if (opening.box.isEmpty()) {
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].title, opening.box);
            EXPECT_TRUE(boxes.boxes[0].warning);
            EXPECT_EQ(boxes.boxes[0].text,
                      "The file path contains non-ASCII characters which are not supported.\n\nPath: "
                              + media.path(opening.target));
            EXPECT_EQ(warnings.count(opening.warning), 1);
        }
        QFile::remove(media.sidecarPath(opening.target));
        QFile::remove(media.sidecarPath(opening.opened));
    }
}

TEST_F(OpeningTest, AVideoIsPausedUnlessAutoplayIsOn)
{
    media.write(QStringLiteral("clip.m4v"));
    for (const bool autoplay : { false, true, false }) {
        initializer->m_autoplayVideo = autoplay;
        video.setPaused(autoplay);
        open(QStringLiteral("clip.m4v"));
        EXPECT_EQ(video.paused(), !autoplay);
        EXPECT_TRUE(sidecarActive());
    }
}

TEST_F(OpeningTest, TheResetsReachTheRendererWithoutTouchingThePreviousSidecar)
{
    media.write(QStringLiteral("first.png"));
    media.write(QStringLiteral("second.png"));
    open(QStringLiteral("first.png"));
    misc.setEvGain(1.5f);
    misc.setLightIntensity(0.9f);
    misc.setFlipEyesForAsset(true);
    const QByteArray first = media.read(QStringLiteral("first.png.m3d"));
    log.calls.clear();

    open(QStringLiteral("second.png"));
    EXPECT_EQ(media.read(QStringLiteral("first.png.m3d")), first);
    for (const auto &[key, value] : { std::pair{ "ev_gain", 0.0f }, std::pair{ "light_intensity", 0.5f } }) {
        const int at = log.indexOf("setProperty", key);
        ASSERT_GE(at, 0) << key;
        EXPECT_TRUE(sameValue(log.calls[std::size_t(at)].value, value)) << key;
        EXPECT_LT(at, log.indexOf("showImage")) << key;
    }
    EXPECT_FALSE(programCamera().flipped.get());
    // The resets are the second file's own values: they need no sidecar.
    EXPECT_FALSE(media.exists(QStringLiteral("second.png.m3d")));
}

// A picture decodes off the window's thread. The file picked is current at once, with its values
// and its sidecar, while the picture shown keeps its look until the new one is ready; a second
// opening meanwhile wins, and only its picture is shown.
TEST_F(OpeningTest, APictureOpensOnceDecodedAndALaterOpeningSupersedesTheDecode)
{
    for (const char *file : { "first.png", "slow.png", "fast.png" })
        media.write(QString::fromUtf8(file));
    open(QStringLiteral("first.png"));
    misc.setEvGain(1.5f);
    const QByteArray firstSidecar = media.read(QStringLiteral("first.png.m3d"));

    renderer().holdImageDecodes = true;
    log.calls.clear();
    open(QStringLiteral("slow.png"));
    open(QStringLiteral("fast.png"));
    EXPECT_EQ(log.count("startImageLoad"), 2);
    EXPECT_EQ(log.count("showImage"), 0);
    EXPECT_EQ(log.indexOf("setProperty", "ev_gain"), -1) << "the picture shown changed its look before the new one";
    EXPECT_EQ(misc.evGain(), 0.0f);
    EXPECT_EQ(initializer->m_sidecarPath, media.sidecarPath(QStringLiteral("fast.png")));
    EXPECT_EQ(scene.currentFile(), media.url(QStringLiteral("fast.png"))) << "the browser follows at once";

    ASSERT_TRUE(finishHeldDecode()) << "the decode's end did not reach the shell within 10 s";
    EXPECT_EQ(log.count("showImage"), 1);
    EXPECT_EQ(log.calls[std::size_t(log.indexOf("showImage"))].key, media.path(QStringLiteral("fast.png")).toStdString());
    const int reset = log.indexOf("setProperty", "ev_gain");
    ASSERT_GE(reset, 0);
    EXPECT_TRUE(sameValue(log.calls[std::size_t(reset)].value, 0.0f));
    EXPECT_LT(reset, log.indexOf("showImage"));
    EXPECT_EQ(media.read(QStringLiteral("first.png.m3d")), firstSidecar);
    EXPECT_FALSE(media.exists(QStringLiteral("fast.png.m3d")));

    // A model opened while a picture decodes wins as well: the picture never shows.
    media.write(QStringLiteral("scene.obj"));
    log.calls.clear();
    open(QStringLiteral("slow.png"));
    open(QStringLiteral("scene.obj"));
    renderer().endImageDecode();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(log.count("showImage"), 0);
    EXPECT_EQ(log.count("loadModel"), 1);
}

// The renderer gives up on a file: it has reported loading and throws, as the model importer does.
// At its end a video shows the play button; one that stops part-way says so and why in a log line
// and a box, the box once the frame that found it is over: it opened and played.
TEST_F(OpeningTest, AVideoAtItsEndIsPausedAndOneThatStopsPartWaySaysWhatHappened)
{
    media.write(QStringLiteral("clip.mp4"));
    open(QStringLiteral("clip.mp4"));
    video.setPaused(false);
    renderer().report("video_ended", false);
    EXPECT_FALSE(video.paused());
    renderer().report("video_ended", true);
    EXPECT_TRUE(video.paused());

    QtWarningCapture warnings;
    MessageBoxCloser boxes;
    const std::string failure = "Its data ends after 0.1 s of its 10.0 s: the file is cut short or damaged.";
    renderer().report("video_failed", failure);
    EXPECT_TRUE(boxes.boxes.empty()) << "a box inside the renderer's frame";
    EXPECT_EQ(warnings.count("Video stopped part-way"), 1);
    EXPECT_EQ(warnings.count("Cannot open file"), 0);
    EXPECT_EQ(warnings.count(failure), 1);
    const QDeadlineTimer deadline(10000);
    while (boxes.boxes.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Video Stopped");
    EXPECT_TRUE(boxes.boxes[0].warning);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("The video stopped part-way.\n\n") + QString::fromStdString(failure)
                                           + QStringLiteral("\n\nPath: ") + media.path(QStringLiteral("clip.mp4")));
}

TEST_F(OpeningTest, AFileTheRendererCannotOpenIsShownAsAWarningAndTheNextOpeningWorks)
{
    media.write(QStringLiteral("broken.obj"), "not a model");
    media.write(QStringLiteral("good.obj"));
    struct Failure
    {
        const char *name;
        bool reportsLoadingDone;
    };
    for (const Failure failure : { Failure{ "loading reported done", true }, Failure{ "loading left on", false } }) {
        SCOPED_TRACE(failure.name);
        renderer().whileOpening = [this, failure](std::string_view call, const std::filesystem::path &path) {
            if (path.filename() != "broken.obj")
                return;
            ASSERT_EQ(call, "loadModel");
            renderer().report("is_loading", true);
            if (failure.reportsLoadingDone)
                renderer().report("is_loading", false);
            throw std::runtime_error("Unable to open file \"broken.obj\".");
        };
        // The model shown before goes with the failure: the title names no file.
        open(QStringLiteral("good.obj"));
        ASSERT_EQ(window.windowTitle(), QStringLiteral("good.obj \u2013 Okrel Skelvor"));
        QtWarningCapture warnings;
        MessageBoxCloser boxes;
        open(QStringLiteral("broken.obj"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"));

        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Cannot Open File");
        EXPECT_TRUE(boxes.boxes[0].warning);
        EXPECT_EQ(boxes.boxes[0].text, "The file could not be opened.\n\nUnable to open file \"broken.obj\".\n\nPath: "
                                               + media.path(QStringLiteral("broken.obj")));
        EXPECT_EQ(warnings.count("Cannot open file"), 1);
        EXPECT_EQ(warnings.count("Unable to open file"), 1);
        EXPECT_FALSE(scene.isLoading());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(sidecarActive());
        EXPECT_FALSE(media.exists(QStringLiteral("broken.obj.m3d")));
        misc.setContrast(0.7f);
        EXPECT_FALSE(media.exists(QStringLiteral("broken.obj.m3d")));

        open(QStringLiteral("good.obj"));
        EXPECT_EQ(scene.currentFile(), media.url(QStringLiteral("good.obj")));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("good.obj \u2013 Okrel Skelvor"));
        EXPECT_TRUE(sidecarActive());
        EXPECT_FALSE(media.exists(QStringLiteral("good.obj.m3d")));
        EXPECT_EQ(boxes.boxes.size(), 1u);
        QFile::remove(media.sidecarPath(QStringLiteral("good.obj")));
    }
}

} // namespace
} // namespace OkrelTest
