// The per-file sidecars: written once a value differs from the file's own, with the keys of the
// media type, applied at the next opening, rewritten on every change of a per-file value, left alone
// when unreadable or not an object, and the layout of images and videos from the name, the sidecar
// or the aspect ratio.
#include "media_opening_fixture.h"
#include "qt_message_capture.h"

#include <app/media_files.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace OkrelTest {
namespace {

using SidecarTest = MediaOpeningTest;

QStringList keysOf(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

const QStringList modelKeys = { "contrast", "ev_gain", "light_intensity" };
const QStringList imageKeys = { "contrast", "ev_gain", "flip_eyes", "light_intensity", "side_by_side", "stretch",
                                "top_bottom" };

TEST_F(SidecarTest, LookingWritesNoSidecarAndTheFirstChangeWritesOneWithTheKeysOfTheMediaType)
{
    for (const char *file : { "photo.png", "scene.glb", "clip.mp4" })
        media.write(QString::fromLatin1(file));
    // From an image to a model and back: each sidecar has its own type's keys.
    for (const auto &[file, keys] : { std::pair{ "photo.png", imageKeys }, std::pair{ "scene.glb", modelKeys },
                                      std::pair{ "clip.mp4", imageKeys } }) {
        SCOPED_TRACE(file);
        const QString name = QString::fromLatin1(file);
        open(name);
        // The global eye swap is no value of the file's.
        camera.setFlipped(!camera.flipped());
        EXPECT_FALSE(media.exists(name + ".m3d"));

        misc.setContrast(0.25f);
        QJsonObject sidecar = media.sidecar(name);
        EXPECT_EQ(keysOf(sidecar), keys);
        EXPECT_EQ(sidecar.value("contrast").toDouble(), 0.25);
        EXPECT_EQ(sidecar.value("ev_gain").toDouble(), 0.0);
        EXPECT_EQ(sidecar.value("light_intensity").toDouble(), 0.5);
        // Once there, it follows the values back to the defaults.
        misc.setContrast(0.5f);
        sidecar = media.sidecar(name);
        EXPECT_EQ(sidecar.value("contrast").toDouble(), 0.5);
        // Written whole and renamed into place: nothing is left beside it.
        EXPECT_FALSE(media.exists(name + ".m3d.tmp"));
    }
    // Indented, keys in order, as Qt writes them.
    EXPECT_EQ(media.read("scene.glb.m3d"), "{\n    \"contrast\": 0.5,\n    \"ev_gain\": 0,\n    \"light_intensity\": 0.5\n}\n");
}

TEST_F(SidecarTest, ReopeningAFileAppliesItsSidecarAndDropsUnknownKeysOnTheNextWrite)
{
    media.write("photo.png");
    media.write("photo.png.m3d", R"({ "contrast": 0.25, "ev_gain": 1.5, "light_intensity": 0.75, "side_by_side": true,
                                      "stretch": true, "flip_eyes": true, "comment": "kept by nobody" })");
    open("photo.png");
    EXPECT_EQ(misc.contrast(), 0.25f);
    EXPECT_EQ(misc.evGain(), 1.5f);
    EXPECT_EQ(misc.lightIntensity(), 0.75f);
    EXPECT_TRUE(misc.sideBySide());
    EXPECT_FALSE(misc.topBottom());
    EXPECT_TRUE(misc.stretch());
    EXPECT_TRUE(misc.flipEyesForAsset());
    EXPECT_TRUE(programCamera().flipped.get());
    // The renderer has the loaded values.
    int at = -1;
    for (int i = 0; i < int(log.calls.size()); ++i)
        at = log.calls[std::size_t(i)].key == "contrast" ? i : at;
    ASSERT_GE(at, 0);
    EXPECT_TRUE(sameValue(log.calls[std::size_t(at)].value, 0.25f));
    EXPECT_EQ(keysOf(media.sidecar("photo.png")), imageKeys);

    // The same file again: the opening's resets are replaced by the sidecar's values.
    misc.setContrast(0.6f);
    open("photo.png");
    EXPECT_EQ(misc.contrast(), 0.6f);
    EXPECT_EQ(misc.evGain(), 1.5f);

    // A model's sidecar gives no layout, even where one is stored.
    media.write("scene.obj");
    media.write("scene.obj.m3d", R"({ "contrast": 0.125, "side_by_side": true, "flip_eyes": true })");
    open("scene.obj");
    EXPECT_EQ(misc.contrast(), 0.125f);
    EXPECT_FALSE(misc.sideBySide());
    EXPECT_FALSE(misc.flipEyesForAsset());
    EXPECT_EQ(keysOf(media.sidecar("scene.obj")), modelKeys);
}

TEST_F(SidecarTest, EveryPerFileChangeRewritesTheSidecarWithTheValueOfThatMoment)
{
    media.write("clip.mp4");
    open("clip.mp4");
    struct Change
    {
        const char *name;
        std::function<void()> make;
        const char *key;
        QJsonValue stored;
    };
    const std::vector<Change> changes = {
        { "contrast", [this] { misc.setContrast(0.3f); }, "contrast", double(0.3f) },
        { "exposure", [this] { misc.setEvGain(-2.0f); }, "ev_gain", -2.0 },
        { "light", [this] { misc.setLightIntensity(0.9f); }, "light_intensity", double(0.9f) },
        { "side by side", [this] { misc.setSideBySide(true); }, "side_by_side", true },
        { "top-bottom", [this] { misc.setTopBottom(true); }, "top_bottom", true },
        { "side by side cleared by top-bottom", [] {}, "side_by_side", false },
        { "stretch", [this] { misc.setStretch(true); }, "stretch", true },
        { "file's eye swap", [this] { misc.setFlipEyesForAsset(true); }, "flip_eyes", true },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        EXPECT_EQ(media.sidecar("clip.mp4").value(change.key), change.stored);
    }
    // The global eye swap is not stored, but rewrites the sidecar all the same.
    QFile::remove(media.sidecarPath("clip.mp4"));
    camera.setFlipped(!camera.flipped());
    EXPECT_EQ(keysOf(media.sidecar("clip.mp4")), imageKeys);
    EXPECT_EQ(media.sidecar("clip.mp4").value("contrast").toDouble(), double(0.3f));
}

TEST_F(SidecarTest, AChangeMadeWhileAModelImportsIsKeptAndSaved)
{
    media.write("kept.obj");
    media.write("stored.obj");
    media.write("stored.obj.m3d", R"({ "contrast": 0.25, "ev_gain": 1.5, "light_intensity": 0.75 })");
    media.write("failed.obj");
    renderer().holdImports = true;

    // A file without sidecar: the change during the import writes one, and the end of the import
    // neither undoes it nor takes it for the file's own value.
    open("kept.obj");
    misc.setEvGain(1.0f);
    EXPECT_EQ(media.sidecar("kept.obj").value("ev_gain").toDouble(), 1.0);
    renderer().endImport();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(misc.evGain(), 1.0f);
    EXPECT_EQ(media.sidecar("kept.obj").value("ev_gain").toDouble(), 1.0);
    misc.setLightIntensity(0.25f);
    EXPECT_EQ(media.sidecar("kept.obj").value("light_intensity").toDouble(), 0.25);

    // A file with a sidecar: its values apply at once, and a change during the import stands over
    // them.
    open("stored.obj");
    EXPECT_EQ(misc.evGain(), 1.5f);
    misc.setContrast(0.75f);
    renderer().endImport();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(misc.contrast(), 0.75f);
    EXPECT_EQ(misc.lightIntensity(), 0.75f);
    const QJsonObject stored = media.sidecar("stored.obj");
    EXPECT_EQ(stored.value("contrast").toDouble(), 0.75);
    EXPECT_EQ(stored.value("ev_gain").toDouble(), 1.5);

    // A model whose import fails: later changes are no longer written for it.
    open("failed.obj");
    MessageBoxCloser boxes;
    QtMessageCapture messages;
    renderer().endImport("Failed to load mesh: the model has no triangles to show");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(messages.count(QtWarningMsg, "Cannot open file"), 1);
    EXPECT_FALSE(sidecarActive());
    misc.setContrast(0.125f);
    EXPECT_FALSE(media.exists("failed.obj.m3d"));
}

// The user picks a picture and changes a value before it has decoded: the change is the picked
// file's, in its sidecar at once and kept when the picture shows, while the picture still shown
// keeps its look and the previous file's sidecar stays as it was.
TEST_F(SidecarTest, AChangeMadeWhileAPictureDecodesIsInThatPicturesSidecarAndKept)
{
    struct Change
    {
        const char *file;
        std::function<void()> make;
        const char *key;
        QJsonValue stored;
        std::any shown;
    };
    const std::vector<Change> changes = {
        { "gain.png", [this] { misc.setEvGain(1.0f); }, "ev_gain", 1.0, 1.0f },
        { "contrast.png", [this] { misc.setContrast(0.25f); }, "contrast", 0.25, 0.25f },
        // The picture's square aspect ratio would make it mono: the user's layout holds over it.
        { "layout.png", [this] { misc.setSideBySide(true); }, "side_by_side", true, true },
    };
    media.write("previous.png");
    renderer().whileOpening = [this](std::string_view call, const std::filesystem::path &) {
        if (call == "showImage")
            renderer().report("update_stereo_mode_based_on_aspect_ratio", 1.0f);
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.file);
        const QString file = QString::fromLatin1(change.file);
        media.write(file);
        open("previous.png");
        misc.setLightIntensity(0.75f);
        const QByteArray previous = media.read("previous.png.m3d");

        renderer().holdImageDecodes = true;
        open(file);
        log.calls.clear();
        change.make();
        EXPECT_EQ(media.sidecar(file).value(change.key), change.stored);
        EXPECT_EQ(media.read("previous.png.m3d"), previous);
        EXPECT_EQ(log.indexOf("setProperty", change.key), -1) << "the picture still shown took the change";

        ASSERT_TRUE(finishHeldDecode()) << "the decode's end did not reach the shell within 10 s";
        renderer().holdImageDecodes = false;
        EXPECT_EQ(media.sidecar(file).value(change.key), change.stored);
        EXPECT_EQ(media.read("previous.png.m3d"), previous);
        // The new picture shows with it.
        const int at = log.indexOf("setProperty", change.key);
        ASSERT_GE(at, 0);
        EXPECT_TRUE(sameValue(log.calls[std::size_t(at)].value, change.shown)) << describe(log.calls[std::size_t(at)].value);
        EXPECT_LT(at, log.indexOf("showImage"));
        // And the next opening finds it.
        open(file);
        EXPECT_EQ(media.sidecar(file).value(change.key), change.stored);
        EXPECT_EQ(tav::qt::sidecarContent(misc, true).value(change.key), change.stored);
    }
}

// A folder nobody may write to; as the superuser, through the file system's immutable flag. Skips
// where neither stops a write.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path)
        : m_path(QFile::encodeName(path).toStdString())
    {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (geteuid() == 0)
            m_immutable = setImmutable(true);
        m_probe = path + "/probe";
    }
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            setImmutable(false);
        QFile::setPermissions(QString::fromStdString(m_path),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool blocksWrites() const
    {
        QFile probe(m_probe);
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.close();
        probe.remove();
        return false;
    }

private:
    bool setImmutable(bool on) const
    {
        const int descriptor = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
        if (descriptor < 0)
            return false;
        int flags = 0;
        bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(descriptor);
        return done;
    }

    std::string m_path;
    QString m_probe;
    bool m_immutable = false;
};

TEST_F(SidecarTest, InAReadOnlyFolderEveryWriteIsWarnedAboutAndTheProgramCarriesOn)
{
    media.write("locked/photo.png");
    ReadOnlyFolder locked(media.path("locked"));
    if (!locked.blocksWrites())
        GTEST_SKIP() << "this file system lets every write through";
    QtWarningCapture warnings;
    open("locked/photo.png");
    EXPECT_EQ(warnings.count("Failed to open Meta Info file for writing:"), 0);
    log.calls.clear();
    misc.setContrast(0.2f);
    misc.setStretch(true);
    EXPECT_EQ(warnings.count("Failed to open Meta Info file for writing:"), 2);
    EXPECT_EQ(misc.contrast(), 0.2f);
    EXPECT_EQ(log.propertyKeys(), (std::vector<std::string>{ "contrast", "stretch" }));
    EXPECT_FALSE(media.exists("locked/photo.png.m3d"));
    EXPECT_FALSE(media.exists("locked/photo.png.m3d.tmp"));
}

TEST_F(SidecarTest, ASidecarThatCannotBeTakenStaysByteIdenticalAndTheResetValuesStay)
{
    struct Bad
    {
        const char *name;
        QByteArray content;
        const char *warning;
    };
    const std::vector<Bad> bads = {
        { "not JSON", "contrast = 0.1\n", "Invalid Meta Info JSON in file:" },
        { "an array", "[ 0.1, 0.2 ]\n", "Invalid Meta Info JSON in file:" },
        { "empty", "", "Invalid Meta Info JSON in file:" },
        { "a folder", {}, "Failed to open Meta Info file for reading:" },
    };
    for (const Bad &bad : bads) {
        SCOPED_TRACE(bad.name);
        const QString file = QString::fromLatin1(bad.name).replace(' ', '_') + ".png";
        media.write(file);
        if (bad.content.isNull())
            media.makeFolder(file + ".m3d");
        else
            media.write(file + ".m3d", bad.content);
        misc.setContrast(0.9f);

        QtWarningCapture warnings;
        open(file);
        EXPECT_EQ(warnings.count(bad.warning), 1);
        EXPECT_EQ(misc.contrast(), 0.5f);
        EXPECT_FALSE(sidecarActive());
        // Later changes of every kind leave it alone.
        misc.setContrast(0.4f);
        misc.setSideBySide(true);
        misc.setFlipEyesForAsset(true);
        camera.setFlipped(!camera.flipped());
        EXPECT_EQ(media.read(file + ".m3d"), bad.content);
        EXPECT_EQ(QFileInfo(media.path(file + ".m3d")).isDir(), bad.content.isNull());
        EXPECT_FALSE(media.exists(file + ".m3d.tmp"));
        EXPECT_EQ(warnings.messages().size(), 1u);
    }
}

TEST_F(SidecarTest, ValuesOfTheWrongTypeAreNamedInOneWarningAndKeepTheirResetValues)
{
    struct Case
    {
        const char *file;
        QByteArray content;
        // What the one warning lists after its colon.
        const char *named;
    };
    // A model reads no layout, so only the number keys can be named for it.
    const std::vector<Case> cases = {
        { "photo.png",
          R"({ "contrast": "0.25", "ev_gain": 1.5, "light_intensity": null, "side_by_side": 1,
               "stretch": true, "flip_eyes": "yes" })",
          "light_intensity (needs a number), contrast (needs a number), side_by_side (needs true or false), "
          "flip_eyes (needs true or false)" },
        { "scene.obj", R"({ "contrast": [ 0.25 ], "ev_gain": 1.5, "side_by_side": 1 })", "contrast (needs a number)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QString::fromLatin1(c.file);
        media.write(file);
        media.write(file + ".m3d", c.content);
        misc.setContrast(0.9f);

        QtWarningCapture warnings;
        open(file);
        EXPECT_EQ(warnings.count("wrong JSON type"), 1);
        EXPECT_EQ(warnings.count("Meta Info file " + media.path(file + ".m3d").toStdString()
                                 + " has values of the wrong JSON type, they keep their reset values: " + c.named),
                  1);
        // The values of the right type apply; the others stay as the opening reset them.
        EXPECT_EQ(misc.evGain(), 1.5f);
        EXPECT_EQ(misc.contrast(), 0.5f);
        EXPECT_EQ(misc.lightIntensity(), 0.5f);
        EXPECT_FALSE(misc.sideBySide());
        EXPECT_FALSE(misc.flipEyesForAsset());
        EXPECT_EQ(misc.stretch(), file.endsWith(".png"));
        // The sidecar was rewritten by the values that changed, now all of the right type.
        const QJsonObject sidecar = media.sidecar(file);
        EXPECT_EQ(sidecar.value("contrast").toDouble(), 0.5);
        EXPECT_EQ(sidecar.value("ev_gain").toDouble(), 1.5);
    }
}

// Side-by-side, top-bottom and stretch suffixes as a configuration gives them.
class LayoutTest : public MediaOpeningTest
{
protected:
    LayoutTest()
    {
        initializer->m_sideBySideSuffixes = { "_sbs", "SBS" };
        initializer->m_topBottomSuffixes = { "_tb" };
        initializer->m_stretchSuffixes = { "_str" };
    }
};

TEST_F(LayoutTest, SuffixesMatchAsCaseSensitiveSubstringsAndAutodetectionOnlyWhereNoNameOrSidecarGivesALayout)
{
    struct Case
    {
        const char *file;
        bool sideBySide;
        bool topBottom;
        bool stretch;
        bool autodetect;
    };
    const std::vector<Case> cases = {
        { "plain.png", false, false, false, true },
        { "beach_sbs.png", true, false, false, false },
        { "beach_SBS.png", true, false, false, false },
        { "beach_Sbs.png", false, false, false, true },
        { "SBS_beach.jpg", true, false, false, false },
        { "beach_sbsx.jpg", true, false, false, false },
        // The suffix of the name counts too: the whole file name is searched.
        { "beach.png_tb.png", false, true, false, false },
        { "beach_TB.png", false, false, false, true },
        { "beach_str.png", false, false, true, true },
        { "beach_tb_str.mp4", false, true, true, false },
        // A model takes no layout from its name.
        { "scene_sbs_str.obj", false, false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        media.write(QString::fromLatin1(c.file));
        open(QString::fromLatin1(c.file));
        EXPECT_EQ(misc.sideBySide(), c.sideBySide);
        EXPECT_EQ(misc.topBottom(), c.topBottom);
        EXPECT_EQ(misc.stretch(), c.stretch);
        // The layout a name gives is the file's own: it needs no sidecar.
        EXPECT_FALSE(media.exists(QString::fromLatin1(c.file) + ".m3d"));
        if (!scene.isModel()) {
            EXPECT_EQ(initializer->m_aspectRatioAutodetect, c.autodetect);
        }
        misc.setContrast(0.25f);
        const QJsonObject sidecar = media.sidecar(QString::fromLatin1(c.file));
        if (!scene.isModel()) {
            EXPECT_EQ(sidecar.value("side_by_side").toBool(), c.sideBySide);
            EXPECT_EQ(sidecar.value("stretch").toBool(), c.stretch);
        }
        // With a sidecar, the next opening autodetects nothing.
        open(QString::fromLatin1(c.file));
        EXPECT_FALSE(initializer->m_aspectRatioAutodetect);
    }
}

TEST_F(LayoutTest, AnImagesAspectRatioDuringOpeningSetsItsLayoutWhichItsSidecarKeepsOnceWritten)
{
    media.write("wide.png");
    media.write("wide_tb.png");
    renderer().whileOpening = [this](std::string_view, const std::filesystem::path &) {
        renderer().report("update_stereo_mode_based_on_aspect_ratio", 3.2f);
    };
    QtMessageCapture messages;
    open("wide.png");
    EXPECT_TRUE(misc.sideBySide());
    EXPECT_FALSE(media.exists("wide.png.m3d"));
    EXPECT_EQ(messages.count(QtInfoMsg, "Using Aspect Ratio stereo content auto detection"), 1);
    misc.setEvGain(1.0f);
    EXPECT_TRUE(media.sidecar("wide.png").value("side_by_side").toBool());
    // A suffix match wins over the aspect ratio.
    open("wide_tb.png");
    EXPECT_FALSE(misc.sideBySide());
    EXPECT_TRUE(misc.topBottom());
    EXPECT_EQ(messages.count(QtInfoMsg, "Using Aspect Ratio stereo content auto detection"), 1);
}

// What a sidecar does not say, the file shows as it would without one: a sidecar that cannot be
// read, or holds no frame packing, leaves that to the aspect ratio, and applies what it holds.
TEST_F(LayoutTest, ASidecarWithoutAFramePackingKeepsTheDetectedOne)
{
    struct Case
    {
        const char *file;
        // Null for a folder in the sidecar's place, which cannot be read.
        QByteArray sidecar;
        float aspectRatio;
        bool sideBySide;
        bool topBottom;
        float evGain;
    };
    const std::vector<Case> cases = {
        { "not_json.png", "not json {", 3.2f, true, false, 0.0f },
        { "empty_object.png", "{}", 3.2f, true, false, 0.0f },
        { "empty_file.png", "", 0.45f, false, true, 0.0f },
        { "gain_only.png", R"({"ev_gain":1.0})", 3.2f, true, false, 1.0f },
        { "unreadable.png", {}, 3.2f, true, false, 0.0f },
        { "stretch_only.png", R"({"stretch":true})", 3.2f, true, false, 0.0f },
        { "wrong_type.png", R"({"side_by_side":"yes"})", 3.2f, true, false, 0.0f },
        // Videos report their aspect ratio once their first frames are decoded.
        { "gain_only.mp4", R"({"ev_gain":1.0})", 0.45f, false, true, 1.0f },
        { "not_json.mp4", "not json {", 3.2f, true, false, 0.0f },
        // One that gives the frame packing keeps it, mono included.
        { "mono.png", R"({"side_by_side":false})", 3.2f, false, false, 0.0f },
        { "top_bottom.png", R"({"top_bottom":true})", 3.2f, false, true, 0.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QString::fromLatin1(c.file);
        media.write(file);
        if (c.sidecar.isNull())
            media.makeFolder(file + ".m3d");
        else
            media.write(file + ".m3d", c.sidecar);
        renderer().whileOpening = [this, ratio = c.aspectRatio](std::string_view call, const std::filesystem::path &) {
            if (call == "showImage")
                renderer().report("update_stereo_mode_based_on_aspect_ratio", ratio);
        };
        QtMessageCapture messages;
        open(file);
        if (file.endsWith(".mp4"))
            renderer().report("update_stereo_mode_based_on_aspect_ratio", c.aspectRatio);
        EXPECT_EQ(misc.sideBySide(), c.sideBySide);
        EXPECT_EQ(misc.topBottom(), c.topBottom);
        EXPECT_EQ(misc.evGain(), c.evGain);
        // A sidecar that cannot be read is named at warning level, and stays as it was.
        if (c.sidecar.isNull() || !QJsonDocument::fromJson(c.sidecar).isObject()) {
            EXPECT_EQ(messages.count(QtWarningMsg, "Meta Info"), 1) << messages.text();
            EXPECT_EQ(QFileInfo(media.path(file + ".m3d")).isDir(), c.sidecar.isNull());
            if (!c.sidecar.isNull()) {
                EXPECT_EQ(media.read(file + ".m3d"), c.sidecar);
            }
        }
    }
}

TEST_F(LayoutTest, AVideosLateAspectRatioGoesIntoItsSidecarOnceThereIsOneAndTheNextOpeningKeepsTheStoredLayout)
{
    // The first decoded frames come after the opening: before any change of a value, and after one.
    for (const bool changedFirst : { false, true }) {
        SCOPED_TRACE(changedFirst ? "a value changed first" : "nothing changed first");
        const QString clip = changedFirst ? QStringLiteral("changed.mp4") : QStringLiteral("clip.mp4");
        media.write(clip);
        open(clip);
        if (changedFirst)
            misc.setEvGain(1.0f);
        renderer().report("update_stereo_mode_based_on_aspect_ratio", 0.45f);
        EXPECT_TRUE(misc.topBottom());
        EXPECT_EQ(media.exists(clip + ".m3d"), changedFirst);
        if (!changedFirst)
            misc.setEvGain(1.0f);
        EXPECT_TRUE(media.sidecar(clip).value("top_bottom").toBool());

        open(clip);
        EXPECT_TRUE(misc.topBottom());
        EXPECT_FALSE(initializer->m_aspectRatioAutodetect);
        renderer().report("update_stereo_mode_based_on_aspect_ratio", 3.5f);
        EXPECT_TRUE(misc.topBottom());
        EXPECT_FALSE(misc.sideBySide());
        EXPECT_TRUE(media.sidecar(clip).value("top_bottom").toBool());
    }
}

} // namespace
} // namespace OkrelTest
