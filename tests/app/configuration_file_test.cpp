// "config.json" as the renderer initializer reads it from the working folder: the defaults without a
// usable file and per key, every value read, the messages of faulty entries, the configured
// shortcuts with their actions and the camera mappings.
#include "qt_message_capture.h"
#include "renderer_initializer_fixture.h"

#include <log_capture.h>

#include <app/configuration_file.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtTest/QSignalSpy>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

using tav::qt::CameraAction;
using tav::qt::CameraControlMapping;

// The initializer started in an empty working folder of its own, where the test puts config.json.
class ConfigurationTest : public InitializerTest
{
protected:
    // The working folder belongs to the whole process, so from here on the relative name
    // "config.json" means the file in the temporary folder, both for the helpers below and for the
    // reader.
    ConfigurationTest() { QDir::setCurrent(folder.path()); }
    ~ConfigurationTest() override
    {
        // The order matters. The initializer goes while its own working folder is still the
        // current one, and the old folder is restored before the member folder is destroyed after
        // this body, since some platforms refuse to delete a directory that is in use as the
        // current one.
        initializer.reset();
        QDir::setCurrent(previousFolder);
    }

    // A failed ASSERT_TRUE returns from this helper alone: the test is marked as failed, but its
    // caller goes on with whatever file is there. Truncate lets a loop write a shorter text over a
    // longer one without a leftover tail.
    static void writeConfig(const QByteArray &text)
    {
        QFile file(QStringLiteral("config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Gives an empty array for a missing file, for a folder of that name and for an empty file
    // alike. That is enough for the tests, which compare the content before and after a
    // construction.
    static QByteArray configText()
    {
        QFile file(QStringLiteral("config.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Makes a fresh initializer and returns the warnings the reader wrote to the program's log while
    // it was constructed; the reader's info lines go to infos. A Qt message of the reader would be a
    // line without a level, which a search of the log for one misses: it is kept too, marked "Qt: ".
    std::vector<std::string> constructCapturing()
    {
        // The old initializer is destroyed before the lists are cleared and the captures start, so
        // nothing its destructor reports can be counted as output of the new one. Clearing
        // log.calls also means that clearColor() finds the createAspects call of this construction
        // and not an earlier one.
        initializer.reset();
        log.calls.clear();
        infos.clear();
        std::vector<std::string> warnings;
        // Both captures have to exist before construct() runs, as the reader reports during
        // construction. They stay in place until the function returns.
        QtMessageCapture messages;
        LogCapture logged;
        construct();
        // Qt messages are added ahead of the log lines, whatever order they were written in; order
        // is kept within each of the two sources. A test that compares a whole list therefore also
        // fails on a stray "Qt: " entry.
        for (const QtMessageCapture::Message &message : messages.messages()) {
            // The types are compared one by one because QtInfoMsg has the highest value in Qt's
            // enumeration, above the fatal type, so a "warning or worse" comparison by number
            // would let info messages in.
            if (message.type == QtInfoMsg)
                infos.push_back("Qt: " + message.text);
            else if (message.type != QtDebugMsg)
                warnings.push_back("Qt: " + message.text);
        }
        for (const LogCapture::Line &line : logged.lines()) {
            // Other parts of the program write to the same log while they are constructed. The
            // match is on the end of the path, since the folders before it depend on where the
            // sources were built. Qt messages are not filtered this way.
            if (!line.file.ends_with("configuration_file.cpp"))
                continue;
            // Info has to match exactly, while warn, err and critical all count as warnings. Trace
            // and debug lines fit neither branch and are dropped.
            if (line.level == spdlog::level::info)
                infos.push_back(line.text);
            else if (line.level >= spdlog::level::warn)
                warnings.push_back(line.text);
        }
        return warnings;
    }
    // The background colour is read back from the recorded createAspects call, whose value is a
    // pair with the colour second. The any_cast needs exactly this pair type and throws otherwise,
    // so a change to what the fixture records has to be made here too.
    glm::vec4 clearColor() const
    {
        const int at = log.indexOf("createAspects");
        return std::any_cast<std::pair<std::shared_ptr<tav::ModelNavParameters>, glm::vec4>>(log.calls.at(at).value)
                .second;
    }
    // Hands the event straight to the window's handler without an event loop, so the effects can
    // be checked as soon as it returns. The result is the handler's own, which the tests read as
    // whether a shortcut took the key.
    bool pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return window.handleKeyPress(&event);
    }
    // The defaults' three actions, in which the left button alone rotates about the cursor.
    bool hasDefaultCameraMappings() const
    {
        // The size is checked as well as the three lookups, because a fourth mapping on another
        // combination would pass the lookups unnoticed. The 0 stands for no modifiers held.
        return initializer->m_cameraMappings.size() == 3
                && initializer->cameraActionFor(Qt::LeftButton, 0) == CameraAction::RotateAroundCursor
                && initializer->cameraActionFor(Qt::LeftButton | Qt::RightButton, 0) == CameraAction::RotateAroundCenter
                && initializer->cameraActionFor(Qt::MiddleButton, 0) == CameraAction::Translation;
    }

    // Member initializers run before the constructor's body, so this still records the folder from
    // before the change.
    QString previousFolder = QDir::currentPath();
    QTemporaryDir folder;
    // Filled by constructCapturing() and cleared at its start, so it holds the info lines of the
    // latest construction.
    std::vector<std::string> infos;
};

// A file that is there but cannot be used is read as one without keys. The browser opens the home
// folder with a file whose values are all of the wrong type, and without a usable file too.
TEST_F(ConfigurationTest, WithoutAUsableFileTheProgramDefaultsApplyAndOnlyAFaultyFileIsReported)
{
    struct Case
    {
        const char *name;
        // Puts the case's config.json in place, or leaves none. It runs in a folder from which the
        // previous case's file or directory has been removed.
        std::function<void()> prepare;
        // The reason the one warning gives, or none for no warning at all.
        const char *reason;
    };
    // The expected reasons follow the steps of reading: open, parse, then take an object. An array
    // parses and is refused for not being an object, while a lone string, though valid JSON in
    // itself, is already refused as not JSON.
    const std::vector<Case> cases = {
        { "no file", [] {}, nullptr },
        { "a folder in its place", [] { QDir().mkdir(QStringLiteral("config.json")); }, "cannot be read" },
        { "empty", [] { writeConfig(""); }, "is not JSON" },
        { "not JSON", [] { writeConfig("background_color = #ffffff"); }, "is not JSON" },
        { "cut short", [] { writeConfig("{ \"background_color\": \"#ffffff\""); }, "is not JSON" },
        { "an array", [] { writeConfig("[ { \"background_color\": \"#ffffff\" } ]"); }, "holds no JSON object" },
        { "a string", [] { writeConfig("\"#ffffff\""); }, "is not JSON" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left either a directory or a plain file under this name. Each
        // call deals with one of the two and does nothing for the other, so both are needed.
        QDir(QStringLiteral("config.json")).removeRecursively();
        QFile::remove(QStringLiteral("config.json"));
        c.prepare();
        // Kept to show at the end of the case that reading leaves the file as it was: no defaults
        // are written into a faulty file, and none is created where there was none.
        const QByteArray before = configText();
        const std::vector<std::string> warnings = constructCapturing();

        if (c.reason) {
            // ASSERT rather than EXPECT, since the next checks index warnings[0]. A failure here
            // ends the test, and the cases after it are not run.
            ASSERT_EQ(warnings.size(), 1u);
            // The file is opened by its relative name, but the warning has to give the full path,
            // so that a user can tell which working folder was read.
            EXPECT_NE(warnings[0].find(QDir(folder.path()).filePath(QStringLiteral("config.json")).toStdString()),
                      std::string::npos)
                    << warnings[0];
            EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
            EXPECT_EQ(clearColor(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        } else {
            EXPECT_TRUE(warnings.empty());
            // The background tells the two situations apart: grey 0.3 when there is no file,
            // opaque black when something is there but cannot be used. The remaining defaults are
            // the same for both.
            EXPECT_EQ(clearColor(), glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
        }
        EXPECT_EQ(scene.rootFolder(), QUrl::fromLocalFile(QDir::homePath()));
        EXPECT_TRUE(initializer->m_sideBySideSuffixes.isEmpty());
        EXPECT_FLOAT_EQ(initializer->m_sideBySideThreshold, 3.0f);
        EXPECT_FLOAT_EQ(initializer->m_topBottomThreshold, 0.5f);
        EXPECT_DOUBLE_EQ(initializer->m_slowSeekOffset, 1.0);
        EXPECT_DOUBLE_EQ(initializer->m_fastSeekOffset, 10.0);
        EXPECT_FALSE(initializer->m_autoplayVideo);
        EXPECT_TRUE(hasDefaultCameraMappings());
        EXPECT_EQ(configText(), before);
    }
}

TEST_F(ConfigurationTest, AKeyThatIsMissingOrOfTheWrongTypeTakesItsOwnDefault)
{
    // The second file gives each key a value of another JSON type, some of which look convertible:
    // "5" must not become the number 5, nor 1 become true. In the third file the type is right,
    // but an empty path still falls back to the home folder.
    const std::vector<std::pair<const char *, QByteArray>> files = {
        { "no keys", "{}" },
        { "keys of the wrong types",
          R"({ "background_color": 16777215, "root_folder": ["/media"], "stereo_suffixes": ["_sbs"],
               "aspect_ratio_autodetect_thresholds": { "side_by_side": "2", "top_bottom": true },
               "video_seek_offset_seconds_slow": "5", "video_seek_offset_seconds_fast": null,
               "autoplay_video": 1, "key_mappings": { "key": "Key_F1", "action": "next_item" },
               "camera_controls_mapping": "translation" })" },
        { "an empty root folder", R"({ "root_folder": "" })" },
    };
    for (const auto &[name, text] : files) {
        SCOPED_TRACE(name);
        writeConfig(text);
        constructCapturing();
        // Black where a file is present, against the grey of no file.
        EXPECT_EQ(clearColor(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(scene.rootFolder(), QUrl::fromLocalFile(QDir::homePath()));
        EXPECT_TRUE(initializer->m_sideBySideSuffixes.isEmpty());
        EXPECT_TRUE(initializer->m_topBottomSuffixes.isEmpty());
        EXPECT_TRUE(initializer->m_stretchSuffixes.isEmpty());
        EXPECT_FLOAT_EQ(initializer->m_sideBySideThreshold, 3.0f);
        EXPECT_FLOAT_EQ(initializer->m_topBottomThreshold, 0.5f);
        EXPECT_DOUBLE_EQ(initializer->m_slowSeekOffset, 1.0);
        EXPECT_DOUBLE_EQ(initializer->m_fastSeekOffset, 10.0);
        EXPECT_FALSE(initializer->m_autoplayVideo);
        // In the second file key_mappings is a single object instead of an array. It must not be
        // taken as a list of one, which would put next_item on F1.
        EXPECT_FALSE(pressKey(Qt::Key_F1));
        EXPECT_TRUE(hasDefaultCameraMappings());
        // The reader does not write the defaults it applied back into the file.
        EXPECT_EQ(configText(), text);
    }
}

TEST_F(ConfigurationTest, WrongValuesAreNamedInOneWarningWithTheFileAndTheOthersAreTaken)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        // What the one warning lists after its colon, or empty for no such warning.
        std::string named;
        // The value expected after reading: 10 where the default applies, 30 where the file's own
        // number is good. It shows that a faulty neighbour does not cost a good key its value.
        double fastSeekOffset;
    };
    // A fault inside a nested object is named by its path, as in "stereo_suffixes.side_by_side".
    // If the object itself has the wrong type, as the thresholds given as [ 2.0 ], the outer key
    // alone is named and its members are not listed.
    const std::vector<Case> cases = {
        { "every key",
          R"({ "background_color": 16777215, "root_folder": ["/media"], "stereo_suffixes": ["_sbs"],
               "aspect_ratio_autodetect_thresholds": { "side_by_side": "2", "top_bottom": true },
               "video_seek_offset_seconds_slow": "5", "video_seek_offset_seconds_fast": null,
               "autoplay_video": 1, "key_mappings": { "key": "Key_F1", "action": "next_item" },
               "camera_controls_mapping": "translation" })",
          "background_color (needs a string), root_folder (needs a string), stereo_suffixes (needs an object), "
          "aspect_ratio_autodetect_thresholds.side_by_side (needs a number), "
          "aspect_ratio_autodetect_thresholds.top_bottom (needs a number), "
          "video_seek_offset_seconds_slow (needs a number), video_seek_offset_seconds_fast (needs a number), "
          "autoplay_video (needs true or false), key_mappings (needs an array), camera_controls_mapping (needs an "
          "array)",
          10.0 },
        { "inside the nested objects, beside good values",
          R"({ "stereo_suffixes": { "side_by_side": "_sbs", "top_bottom": ["_tb"] },
               "aspect_ratio_autodetect_thresholds": [ 2.0 ], "video_seek_offset_seconds_fast": 30 })",
          "stereo_suffixes.side_by_side (needs an array), aspect_ratio_autodetect_thresholds (needs an object)", 30.0 },
        // A step of no time, or backwards, would seek nowhere or the wrong way.
        { "seek steps that are not above 0",
          R"({ "video_seek_offset_seconds_slow": 0, "video_seek_offset_seconds_fast": -5 })",
          "video_seek_offset_seconds_slow (needs a positive number), "
          "video_seek_offset_seconds_fast (needs a positive number)",
          10.0 },
        { "only good and missing keys", R"({ "video_seek_offset_seconds_fast": 30, "stereo_suffixes": {} })", "",
          30.0 },
    };
    const std::string path = QDir(folder.path()).filePath(QStringLiteral("config.json")).toStdString();
    // The warning is compared in full as this lead plus the list of the case, so its wording, the
    // path and the order of the keys all have to match.
    const std::string lead = "Configuration file " + path + " has values it cannot take, their defaults apply: ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.text);
        const std::vector<std::string> warnings = constructCapturing();

        // Counted by a phrase of the message, because the list may also hold warnings about single
        // entries, which this test does not judge. What must hold is one summary for all wrong
        // values, not one per key.
        const auto reports = std::count_if(warnings.begin(), warnings.end(), [](const std::string &warning) {
            return warning.find("cannot take") != std::string::npos;
        });
        if (c.named.empty()) {
            EXPECT_EQ(reports, 0);
        } else {
            ASSERT_EQ(reports, 1);
            // Before what the reader reports of the values it takes.
            EXPECT_EQ(warnings.front(), lead + c.named);
        }
        // The other values are read as usual.
        EXPECT_DOUBLE_EQ(initializer->m_fastSeekOffset, c.fastSeekOffset);
        EXPECT_DOUBLE_EQ(initializer->m_slowSeekOffset, 1.0);
        // The second case alone has "_tb" in its text, in a good array beside a faulty
        // side_by_side. There the suffixes must not be empty, and in the other three cases they
        // must be.
        EXPECT_EQ(initializer->m_topBottomSuffixes.isEmpty(), !c.text.contains("_tb"));
        EXPECT_TRUE(initializer->m_sideBySideSuffixes.isEmpty());
        EXPECT_FLOAT_EQ(initializer->m_sideBySideThreshold, 3.0f);
    }
}

// Modifiers that cannot be read would leave a mapping on another combination than the one written,
// the bare key or button for one: the entry is reported and skipped, and the others are read.
TEST_F(ConfigurationTest, AMappingWhoseModifiersCannotBeReadIsReportedAndSkipped)
{
    // The reader writes this line after each unknown modifier, so it appears twice in a case that
    // has the fault in both lists.
    const std::string availableModifiers = R"(available modifiers are:  QList("control", "shift", "alt", "meta"))";
    struct Case
    {
        const char *name;
        // Raw JSON that is pasted in as the value of "modifiers", which is how a case can supply a
        // string, an object or an array.
        const char *modifiers;
        // The complete list in order, the key mapping's messages before those of the camera
        // mapping.
        std::vector<std::string> warnings;
    };
    // A wrong type gives one message per entry. An unknown name gives three: the name, the names
    // that exist and the skipped entry. "ctrl" is unknown because the name is "control", and the
    // valid "shift" next to it does not save the entry.
    const std::vector<Case> cases = {
        { "one name instead of an array",
          R"("shift")",
          { R"(Invalid Key Mapping entry - "modifiers" needs an array of names, not QJsonValue(string, "shift"))",
            R"(Invalid Camera Mapping entry - "modifiers" needs an array of names, not QJsonValue(string, "shift"))" } },
        { "an object",
          R"({ "shift": true })",
          { R"(Invalid Key Mapping entry - "modifiers" needs an array of names, not QJsonValue(object, )"
            R"(QJsonObject({"shift":true})))",
            R"(Invalid Camera Mapping entry - "modifiers" needs an array of names, not QJsonValue(object, )"
            R"(QJsonObject({"shift":true})))" } },
        { "an unknown name beside a known one",
          R"(["shift", "ctrl"])",
          { R"(No such modifier "ctrl")", availableModifiers, "Invalid Key Mapping entry - skipped for its unknown modifier",
            R"(No such modifier "ctrl")", availableModifiers,
            "Invalid Camera Mapping entry - skipped for its unknown modifier" } },
        { "a number",
          R"([1])",
          { "No such modifier QJsonValue(double, 1)", availableModifiers,
            "Invalid Key Mapping entry - skipped for its unknown modifier", "No such modifier QJsonValue(double, 1)",
            availableModifiers, "Invalid Camera Mapping entry - skipped for its unknown modifier" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both %1 markers are replaced by the same text, so one case covers the key list and the
        // camera list. The Key_M entry has no modifiers and stands after the faulty one, to show
        // that the reader carries on.
        writeConfig(QStringLiteral(R"({ "key_mappings": [ { "key": "Key_N", "action": "next_item", "modifiers": %1 },
                                                         { "key": "Key_M", "action": "prev_item" } ],
            "camera_controls_mapping": [ { "button": "LeftButton", "action": "translation", "modifiers": %1 } ] })")
                            .arg(QLatin1String(c.modifiers))
                            .toUtf8());
        const std::vector<std::string> warnings = constructCapturing();
        EXPECT_EQ(warnings, c.warnings);

        // The spies are made anew for each case, so their counts start at 0 and the presses below
        // are all they see.
        QSignalSpy nextItem(&scene, &SceneController::nextItem);
        QSignalSpy prevItem(&scene, &SceneController::prevItem);
        // Neither the bare key nor the readable half of the modifiers may be registered: with
        // ["shift", "ctrl"], a reader that dropped just the unknown name would leave next_item on
        // Shift+N.
        EXPECT_FALSE(pressKey(Qt::Key_N));
        EXPECT_FALSE(pressKey(Qt::Key_N, Qt::ShiftModifier));
        EXPECT_EQ(nextItem.count(), 0);
        EXPECT_TRUE(pressKey(Qt::Key_M));
        EXPECT_EQ(prevItem.count(), 1);
        // The file's one camera mapping is gone: the defaults are in force.
        EXPECT_TRUE(hasDefaultCameraMappings());
    }
}

TEST_F(ConfigurationTest, EveryValueOfTheFileIsTaken)
{
    // This folder is not created, so the check on the root folder also shows that a configured
    // path is taken without having to exist.
    const QString media = QDir(folder.path()).filePath(QStringLiteral("media"));
    writeConfig(QStringLiteral(R"({ "background_color": "#80402010", "root_folder": "%1",
        "stereo_suffixes": { "side_by_side": ["_sbs", "_lr"], "top_bottom": ["_tb"], "stretch": ["_half"] },
        "aspect_ratio_autodetect_thresholds": { "side_by_side": 2.5, "top_bottom": 0.75 },
        "video_seek_offset_seconds_slow": 2.5, "video_seek_offset_seconds_fast": 30,
        "autoplay_video": true })")
                        .arg(media)
                        .toUtf8());
    const std::vector<std::string> warnings = constructCapturing();

    // #AARRGGBB: alpha first.
    const glm::vec4 color = clearColor();
    // The four bytes differ, so a channel read from the wrong place shows. Red is 0x40, 64 / 255
    // or about 0.251; read as #RRGGBBAA it would be 0x80, 128 / 255 or about 0.502.
    EXPECT_FLOAT_EQ(color.r, 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(color.g, 0x20 / 255.0f);
    EXPECT_FLOAT_EQ(color.b, 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(color.a, 0x80 / 255.0f);
    EXPECT_EQ(scene.rootFolder(), QUrl::fromLocalFile(media));
    // The suffixes keep the order they have in the file.
    EXPECT_EQ(initializer->m_sideBySideSuffixes, QStringList({ QStringLiteral("_sbs"), QStringLiteral("_lr") }));
    EXPECT_EQ(initializer->m_topBottomSuffixes, QStringList({ QStringLiteral("_tb") }));
    EXPECT_EQ(initializer->m_stretchSuffixes, QStringList({ QStringLiteral("_half") }));
    EXPECT_FLOAT_EQ(initializer->m_sideBySideThreshold, 2.5f);
    EXPECT_FLOAT_EQ(initializer->m_topBottomThreshold, 0.75f);
    EXPECT_DOUBLE_EQ(initializer->m_slowSeekOffset, 2.5);
    EXPECT_DOUBLE_EQ(initializer->m_fastSeekOffset, 30.0);
    EXPECT_TRUE(initializer->m_autoplayVideo);
    // The file has no camera_controls_mapping, and the other keys must not disturb the default
    // mappings.
    EXPECT_TRUE(hasDefaultCameraMappings());

    // What the file sets is routine: info lines, no warning.
    EXPECT_TRUE(warnings.empty());
    // The whole list is compared, so an added, missing or reordered info line fails the test. The
    // colour and the root folder have no line of their own, and autoplay is printed as 1.
    const std::vector<std::string> expected = {
        R"(Side By Side suffixes: QList("_sbs", "_lr"))",
        R"(Top Bottom suffixes: QList("_tb"))",
        R"(Stretch suffixes: QList("_half"))",
        "Aspect Ratio AutoDetect thresholds:",
        "- side by side: 2.5",
        "- top bottom: 0.75",
        "Video seek offset seconds slow: 2.5",
        "Video seek offset seconds fast: 30",
        "Video Autoplay: 1",
    };
    EXPECT_EQ(infos, expected);
}

TEST_F(ConfigurationTest, FaultyEntriesAreReportedInOrderAndSkipped)
{
    // Key, button and action names have to match exactly: "F1", "Middle" and "Next_Item" are
    // refused. Modifier names ignore case, so "Shift" and "CONTROL" are good and the F2 entry is
    // taken.
    writeConfig(R"({ "background_color": "#12345",
        "stereo_suffixes": { "side_by_side": ["_sbs", "", 3] },
        "key_mappings": [
            { "key": "Key_F1" },
            "Key_F1",
            { "key": "F1", "action": "next_item" },
            { "key": "Key_F1", "action": "Next_Item" },
            { "key": "Key_F2", "action": "prev_item", "modifiers": ["Shift", "CONTROL"] },
            { "key": "Key_F9", "action": "next_item", "modifiers": ["shift", "ctrl"] }
        ],
        "camera_controls_mapping": [
            { "button": "LeftButton" },
            { "action": "translation" },
            { "action": "translation", "button": "LeftButton", "buttons": ["Left"] },
            { "action": "translation", "button": "Middle" },
            { "action": "zoom", "button": "MiddleButton" },
            { "action": "rotateAroundCenter", "buttons": ["RightButton", "Right"], "modifiers": ["alt"] }
        ] })");
    const std::vector<std::string> warnings = constructCapturing();

    // Where an entry has both "button" and "buttons", the array decides: the third camera entry
    // ends with no valid buttons although its "button" is a good LeftButton. In the last entry
    // "Right" is reported, but RightButton is enough to keep the mapping, so no skip message
    // follows.
    const std::vector<std::string> expected = {
        R"(No such colour "#12345" for background_color - the background is black)",
        R"(Ignoring stereo suffix QJsonValue(string, "") of side_by_side - a suffix is a non-empty string)",
        R"(Ignoring stereo suffix QJsonValue(double, 3) of side_by_side - a suffix is a non-empty string)",
        "Invalid Key Mapping entry",
        "Invalid Key Mapping entry",
        R"(No such key "F1")",
        R"(No such action "Next_Item")",
        R"(available actions are:  QList("next_folder", "prev_folder", "next_item", "prev_item", )"
        R"("toggle_video_pause", "video_seek_forward_slow", "video_seek_backward_slow", "video_seek_forward_fast", )"
        R"("video_seek_backward_fast", "video_restart_from_beginning", "switch_eyes", "folder_0", "item_1", )"
        R"("folder_1", "item_2", "folder_2", "item_3", "folder_3", "item_4", "folder_4", "item_5", "folder_5", )"
        R"("item_6", "folder_6", "item_7", "folder_7", "item_8", "folder_8", "item_9", "folder_9", "item_10"))",
        R"(No such modifier "ctrl")",
        R"(available modifiers are:  QList("control", "shift", "alt", "meta"))",
        "Invalid Key Mapping entry - skipped for its unknown modifier",
        "Invalid Camera Mapping entry - missing action",
        "Invalid Camera Mapping entry - missing button or buttons",
        R"(No such button "Left")",
        "Invalid Camera Mapping entry - no valid buttons",
        R"(No such button "Middle")",
        R"(No such action "zoom" available actions are: translation, rotateAroundCursor, rotateAroundCenter)",
        R"(No such button "Right")",
    };
    EXPECT_EQ(warnings, expected);
    // What is taken goes to the info lines, with the defaults of the keys that are missing.
    const std::vector<std::string> taken = {
        R"(Side By Side suffixes: QList("_sbs"))",
        R"(Top Bottom suffixes: QList())",
        R"(Stretch suffixes: QList())",
        "Aspect Ratio AutoDetect thresholds:",
        "- side by side: 3",
        "- top bottom: 0.5",
        "Video seek offset seconds slow: 1",
        "Video seek offset seconds fast: 10",
        "Video Autoplay: 0",
        R"(Registered key "Qt::Key_F2" with modifiers QFlags<Qt::KeyboardModifier>(ShiftModifier|ControlModifier) )"
        R"(against action "prev_item")",
        R"(Registered buttons (count: 1 ) with modifiers QFlags<Qt::KeyboardModifier>(AltModifier) )"
        R"(against action "rotateAroundCenter")",
    };
    EXPECT_EQ(infos, taken);

    // The one valid mapping of each list is in force, and it alone.
    EXPECT_EQ(clearColor(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(initializer->m_sideBySideSuffixes, QStringList({ QStringLiteral("_sbs") }));
    QSignalSpy previousItem(&scene, &SceneController::prevItem);
    // The result is not checked, as the point is that Shift without Control must not trigger the
    // mapping. The next press, with both held, does.
    pressKey(Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(previousItem.count(), 0);
    EXPECT_TRUE(pressKey(Qt::Key_F2, Qt::ShiftModifier | Qt::ControlModifier));
    EXPECT_EQ(previousItem.count(), 1);
    // The F9 entry was refused for "ctrl", so neither its readable part, Shift+F9, nor the bare
    // key may be taken by a shortcut.
    EXPECT_FALSE(pressKey(Qt::Key_F9, Qt::ShiftModifier));
    EXPECT_FALSE(pressKey(Qt::Key_F9));
    // One valid entry in the file replaces the default mappings as a whole instead of being added
    // to them, which is why the left button alone has no action any more.
    ASSERT_EQ(initializer->m_cameraMappings.size(), 1u);
    EXPECT_EQ(initializer->cameraActionFor(Qt::RightButton, Qt::AltModifier), CameraAction::RotateAroundCenter);
    EXPECT_EQ(initializer->cameraActionFor(Qt::LeftButton, 0), CameraAction::None);
}

TEST_F(ConfigurationTest, ACameraMappingListWithoutAValidEntryLeavesTheDefaults)
{
    // Each entry fails for another reason, an empty button list and an unknown action. A list that
    // yields no mapping counts like a missing key, so the user is not left without camera
    // controls.
    writeConfig(R"({ "camera_controls_mapping": [ { "action": "translation", "buttons": [] },
                                                  { "action": "orbit", "button": "LeftButton" } ] })");
    constructCapturing();
    EXPECT_TRUE(hasDefaultCameraMappings());
}

TEST_F(ConfigurationTest, EachKeyActionDoesWhatItsNameSays)
{
    // Every action on its own key: letters for the named ones, F1 to F10 with Alt for the folders
    // and with Control for the items.
    QByteArray mappings = R"([
        { "key": "Key_A", "action": "next_folder" }, { "key": "Key_B", "action": "prev_folder" },
        { "key": "Key_D", "action": "next_item" }, { "key": "Key_E", "action": "prev_item" },
        { "key": "Key_G", "action": "toggle_video_pause" },
        { "key": "Key_H", "action": "video_seek_forward_slow" }, { "key": "Key_I", "action": "video_seek_backward_slow" },
        { "key": "Key_J", "action": "video_seek_forward_fast" }, { "key": "Key_K", "action": "video_seek_backward_fast" },
        { "key": "Key_L", "action": "video_restart_from_beginning" }, { "key": "Key_M", "action": "switch_eyes" })";
    // The key number runs one ahead of n, and so does the item: n = 0 gives Alt+F1 for folder_0
    // and Control+F1 for item_1, n = 9 gives Alt+F10 for folder_9 and Control+F10 for item_10.
    for (int n = 0; n < 10; ++n) {
        mappings += QStringLiteral(R"(, { "key": "Key_F%1", "modifiers": ["alt"], "action": "folder_%2" })")
                            .arg(n + 1)
                            .arg(n)
                            .toUtf8();
        mappings += QStringLiteral(R"(, { "key": "Key_F%1", "modifiers": ["control"], "action": "item_%1" })")
                            .arg(n + 1)
                            .toUtf8();
    }
    // The bracket opened at the start of mappings is closed here, together with the outer object.
    // The steps of 2 and 20 differ from the defaults 1 and 10, so the seek calls show that the
    // file's values are used.
    writeConfig(R"({ "video_seek_offset_seconds_slow": 2, "video_seek_offset_seconds_fast": 20, "key_mappings": )"
                + mappings + "] }");
    constructCapturing();
    // Set directly because no file has been opened in this test; the restart action is expected to
    // play this path again.
    initializer->m_currentAssetPath = "/media/clip.mp4";

    QSignalSpy nextFolder(&scene, &SceneController::nextFolder);
    QSignalSpy prevFolder(&scene, &SceneController::prevFolder);
    QSignalSpy nextItem(&scene, &SceneController::nextItem);
    QSignalSpy prevItem(&scene, &SceneController::prevItem);
    QSignalSpy selectFolder(&scene, &SceneController::selectFolder);
    QSignalSpy selectItem(&scene, &SceneController::selectItem);

    // What a key press did: the debug line it logged and the changes it made.
    struct Outcome
    {
        std::vector<std::string> logged;
        // In the order nextFolder, prevFolder, nextItem, prevItem, selectFolder, selectItem, which
        // is also the index that one() takes.
        std::vector<int> signalCounts;
        // The state after the press, not whether it changed. It carries over from one case to the
        // next, and so does flipped.
        bool paused;
        bool flipped;
        std::vector<std::string> rendererCalls;
        bool operator==(const Outcome &) const = default;
    };
    // Spies and recorded calls are cleared first, so an outcome holds what this one press caused.
    // The spies keep the press's signals afterwards, which the folder and item checks use to read
    // the argument.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        for (QSignalSpy *spy : { &nextFolder, &prevFolder, &nextItem, &prevItem, &selectFolder, &selectItem })
            spy->clear();
        log.calls.clear();
        QtMessageCapture messages;
        EXPECT_TRUE(pressKey(key, modifiers));
        std::vector<std::string> logged;
        for (const QtMessageCapture::Message &message : messages.messages()) {
            // A key doing its work is routine, never a warning.
            EXPECT_EQ(message.type, QtDebugMsg) << message.text;
            logged.push_back(message.text);
        }
        Outcome outcome{ logged,
                         { int(nextFolder.count()), int(prevFolder.count()), int(nextItem.count()),
                           int(prevItem.count()), int(selectFolder.count()), int(selectItem.count()) },
                         video.paused(),
                         camera.flipped(),
                         {} };
        // Each call becomes one string: its name, then the key and the value where there are any,
        // as in "setProperty pause_video bool 1".
        for (const RecordedCall &call : log.calls) {
            // The camera's own notifications of a swap are not the action's doing.
            if (call.call.starts_with("updateCamera") || call.call.starts_with("spacemouse."))
                continue;
            outcome.rendererCalls.push_back(call.call + (call.key.empty() ? "" : " " + call.key)
                                            + (call.value.has_value() ? " " + describe(call.value) : ""));
        }
        return outcome;
    };

    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool isVideo;
        Outcome expected;
    };
    const std::vector<int> none(6, 0);
    const auto one = [](int at) {
        std::vector<int> counts(6, 0);
        counts[std::size_t(at)] = 1;
        return counts;
    };
    // The order of the cases matters, as the paused and flipped states persist. The pause on a
    // video stays in force through the four seeks until the restart lifts it, and the second eye
    // switch undoes the first, hence true and then false.
    const std::vector<Case> cases = {
        { Qt::Key_A, {}, false, { { "NextFolder Action" }, one(0), false, false, {} } },
        { Qt::Key_B, {}, false, { { "PrevFolder Action" }, one(1), false, false, {} } },
        { Qt::Key_D, {}, false, { { "NextItem Action" }, one(2), false, false, {} } },
        { Qt::Key_E, {}, false, { { "PrevItem Action" }, one(3), false, false, {} } },
        // The video actions act on a video only.
        { Qt::Key_G, {}, false, { { "Toggle Video Pause" }, none, false, false, {} } },
        { Qt::Key_H, {}, false, { { "Video Seek Forward Slow" }, none, false, false, {} } },
        { Qt::Key_I, {}, false, { { "Video Seek Backward Slow" }, none, false, false, {} } },
        { Qt::Key_J, {}, false, { { "Video Seek Forward Fast" }, none, false, false, {} } },
        { Qt::Key_K, {}, false, { { "Video Seek Backward Fast" }, none, false, false, {} } },
        { Qt::Key_L, {}, false, { { "Video Restart" }, none, false, false, {} } },
        { Qt::Key_G, {}, true, { { "Toggle Video Pause" }, none, true, false, { "setProperty pause_video bool 1" } } },
        { Qt::Key_H, {}, true, { { "Video Seek Forward Slow" }, none, true, false, { "seekForward double 2" } } },
        { Qt::Key_I, {}, true, { { "Video Seek Backward Slow" }, none, true, false, { "seekBackward double 2" } } },
        { Qt::Key_J, {}, true, { { "Video Seek Forward Fast" }, none, true, false, { "seekForward double 20" } } },
        { Qt::Key_K, {}, true, { { "Video Seek Backward Fast" }, none, true, false, { "seekBackward double 20" } } },
        // Restart plays the current file from its start, and unpauses.
        { Qt::Key_L,
          {},
          true,
          { { "Video Restart" }, none, false, false, { "setProperty pause_video bool 0", "playVideo /media/clip.mp4" } } },
        { Qt::Key_M, {}, false, { { "Switching Eyes" }, none, false, true, {} } },
        { Qt::Key_M, {}, true, { { "Switching Eyes" }, none, false, false, {} } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + (c.isVideo ? " on a video" : ""));
        scene.setIsVideo(c.isVideo);
        // The parts are compared one by one, so that a failure names the part that differs.
        const Outcome outcome = press(c.key, c.modifiers);
        EXPECT_EQ(outcome.logged, c.expected.logged);
        EXPECT_EQ(outcome.signalCounts, c.expected.signalCounts);
        EXPECT_EQ(outcome.paused, c.expected.paused);
        EXPECT_EQ(outcome.flipped, c.expected.flipped);
        EXPECT_EQ(outcome.rendererCalls, c.expected.rendererCalls);
    }

    // Folders count from 0 and items from 1; both select positions 0 to 9.
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        // Qt's codes for the function keys are consecutive, so Key_F1 + 9 is Key_F10.
        Outcome outcome = press(Qt::Key_F1 + n, Qt::AltModifier);
        EXPECT_EQ(outcome.logged, std::vector<std::string>{ QStringLiteral("\"folder_%1\" Action").arg(n).toStdString() });
        ASSERT_EQ(selectFolder.count(), 1);
        EXPECT_EQ(selectFolder.at(0).at(0).toInt(), n);
        outcome = press(Qt::Key_F1 + n, Qt::ControlModifier);
        EXPECT_EQ(outcome.logged, std::vector<std::string>{ QStringLiteral("\"item_%1\" Action").arg(n + 1).toStdString() });
        ASSERT_EQ(selectItem.count(), 1);
        // The name counts from 1 but the signal carries the position: item_1 selects 0 and item_10
        // selects 9.
        EXPECT_EQ(selectItem.at(0).at(0).toInt(), n);
    }
}

TEST_F(ConfigurationTest, AShortcutMatchesItsExactModifiersAndTheFirstOfTwoForOneKeyWins)
{
    // Two entries claim Key_1 with different items, so the position that is selected tells which
    // one won. The third takes a key that has a built-in action, but with Shift.
    writeConfig(R"({ "key_mappings": [
        { "key": "Key_1", "action": "item_1" },
        { "key": "Key_1", "action": "item_2" },
        { "key": "Key_C", "modifiers": ["shift"], "action": "next_folder" } ] })");
    constructCapturing();
    QSignalSpy selectItem(&scene, &SceneController::selectItem);
    QSignalSpy nextFolder(&scene, &SceneController::nextFolder);
    QSignalSpy viewAll(&camera, &CameraController::viewAll);

    EXPECT_TRUE(pressKey(Qt::Key_1));
    ASSERT_EQ(selectItem.count(), 1);
    // Position 0 belongs to item_1, the first entry; item_2 would have selected 1. The count of
    // one shows that the second entry does not run as well.
    EXPECT_EQ(selectItem.at(0).at(0).toInt(), 0);
    // The keypad's digits carry the keypad modifier.
    pressKey(Qt::Key_1, Qt::KeypadModifier);
    // Still the one signal from before: an additional modifier, even one the user did not press on
    // purpose, keeps the shortcut from matching.
    EXPECT_EQ(selectItem.count(), 1);

    // A configured Shift+C replaces the built-in C with Shift held, and only then.
    EXPECT_TRUE(pressKey(Qt::Key_C, Qt::ShiftModifier));
    EXPECT_EQ(nextFolder.count(), 1);
    // The built-in action must not run in addition to the configured one. The bare C below then
    // still reaches viewAll and leaves nextFolder at its count of 1.
    EXPECT_EQ(viewAll.count(), 0);
    EXPECT_TRUE(pressKey(Qt::Key_C));
    EXPECT_EQ(nextFolder.count(), 1);
    EXPECT_EQ(viewAll.count(), 1);
}

} // namespace
} // namespace OkrelTest
