/*
 * Turns a JSON configuration file into the settings the program starts with, so that a mistake in
 * the file costs a default or a skipped entry and a warning rather than the start.
 * readConfigurationFile loads the root object, lets reportWrongValues check it in a pass that only
 * logs, and then reads each key with a fallback of its own. The two mapping readers append to the
 * configuration they are given, resolving names through Qt's meta-enums and through the action and
 * modifier tables. Checking and reading are separate, so a new key needs both an entry in the
 * table of expected types and a read with its default.
 */
#include "configuration_file.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QMetaEnum>
#include <QtGui/QColor>

#include <VelUtils/logging.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace tav::qt {

namespace {

// The parts in Qt's debug format (strings quoted, lists as QList(...)), separated by spaces.
template<typename... Parts>
std::string debugText(const Parts &...parts)
{
    QString text;
    {
        // QDebug puts a space after each part it writes. The inner scope ends the stream before
        // the text is read, and trimming then removes the last space: "No such key" with the
        // QString Foo gives No such key "Foo".
        QDebug stream(&text);
        (stream << ... << parts);
    }
    return text.trimmed().toStdString();
}

// A faulty entry or file: a warning in the program's log, where a search for its level finds it.
template<typename... Parts>
void warn(const Parts &...parts)
{
    // The text is an argument to a fixed pattern, so braces in a name taken from the file are not
    // read as placeholders.
    VEL_DEFAULT_LOG_WARN("{}", debugText(parts...));
}

// What the file sets, at info level.
template<typename... Parts>
void inform(const Parts &...parts)
{
    VEL_DEFAULT_LOG_INFO("{}", debugText(parts...));
}

// One action name the file may use, with what it stands for. The position is a list index from 0
// that matters for SelectFolder and SelectItem; the other actions carry 0.
struct NamedAction
{
    QString name;
    KeyAction action;
    int position;
};

// Builds the full list of names a key mapping may use. readKeyMappings searches it and also prints
// it after an unknown action, so a name added here is both accepted and advertised.
std::vector<NamedAction> keyActionTable()
{
    std::vector<NamedAction> table = {
        { QStringLiteral("next_folder"), KeyAction::NextFolder, 0 },
        { QStringLiteral("prev_folder"), KeyAction::PrevFolder, 0 },
        { QStringLiteral("next_item"), KeyAction::NextItem, 0 },
        { QStringLiteral("prev_item"), KeyAction::PrevItem, 0 },
        { QStringLiteral("toggle_video_pause"), KeyAction::ToggleVideoPause, 0 },
        { QStringLiteral("video_seek_forward_slow"), KeyAction::VideoSeekForwardSlow, 0 },
        { QStringLiteral("video_seek_backward_slow"), KeyAction::VideoSeekBackwardSlow, 0 },
        { QStringLiteral("video_seek_forward_fast"), KeyAction::VideoSeekForwardFast, 0 },
        { QStringLiteral("video_seek_backward_fast"), KeyAction::VideoSeekBackwardFast, 0 },
        { QStringLiteral("video_restart_from_beginning"), KeyAction::VideoRestartFromBeginning, 0 },
        { QStringLiteral("switch_eyes"), KeyAction::SwitchEyes, 0 },
    };
    // Folders are numbered from 0 and items from 1, as on the keyboard's digit row; both pick list
    // positions 0 to 9.
    for (int n = 0; n < 10; ++n) {
        // For n = 2 this adds folder_2 and item_3, both with position 2; the last round adds
        // folder_9 and item_10 with position 9.
        table.push_back({ QStringLiteral("folder_%1").arg(n), KeyAction::SelectFolder, n });
        table.push_back({ QStringLiteral("item_%1").arg(n + 1), KeyAction::SelectItem, n });
    }
    return table;
}

// The names must stay in lower case: modifiersOf lowers the file's text before comparing, so an
// entry with a capital here would never match.
const std::array<std::pair<const char *, Qt::KeyboardModifier>, 4> modifierTable = { {
        { "control", Qt::ControlModifier },
        { "shift", Qt::ShiftModifier },
        { "alt", Qt::AltModifier },
        { "meta", Qt::MetaModifier },
} };

// The modifiers of a mapping entry; none when its "modifiers" is no array or names anything but a
// modifier: the entry would fire on another combination than the one written, the bare key for
// one, so it is reported and skipped. A missing "modifiers" is no modifier.
std::optional<Qt::KeyboardModifiers> modifiersOf(const QJsonObject &entry, const char *invalidEntry)
{
    const QJsonValue names = entry.value(QLatin1String("modifiers"));
    // Only a missing key counts as undefined. A JSON null is a value that is not an array, so it
    // falls to the check below and the entry is skipped.
    if (names.isUndefined())
        return Qt::KeyboardModifiers();
    if (!names.isArray()) {
        warn(invalidEntry, "- \"modifiers\" needs an array of names, not", names);
        return std::nullopt;
    }
    Qt::KeyboardModifiers modifiers;
    // A bad name clears this flag instead of returning at once, so that one run reports every
    // wrong name of the entry.
    bool allFound = true;
    for (const QJsonValue &value : names.toArray()) {
        const QString name = value.toString();
        const QString lowered = name.toLower();
        const auto modifier = std::find_if(modifierTable.begin(), modifierTable.end(),
                                           [&](const auto &named) { return lowered == QLatin1String(named.first); });
        if (value.isString() && modifier != modifierTable.end()) {
            // Modifiers are combined as bits, so their order and repetitions make no difference,
            // and an empty array ends as no modifier.
            modifiers |= modifier->second;
            continue;
        }
        QStringList available;
        for (const auto &known : modifierTable)
            available.append(QLatin1String(known.first));
        // A value that is not a string converts to an empty name, which would tell the reader
        // nothing; the JSON value itself is logged instead.
        if (value.isString())
            warn("No such modifier", name);
        else
            warn("No such modifier", value);
        warn("available modifiers are: ", available);
        allFound = false;
    }
    if (!allFound) {
        warn(invalidEntry, "- skipped for its unknown modifier");
        return std::nullopt;
    }
    return modifiers;
}

// The value of a Qt enumerator given by its name without the "Qt::" scope.
template<typename Enumeration>
std::optional<int> qtEnumerator(const QString &name)
{
    bool found = false;
    // The file writes Key_A, and the lookup is made with Qt::Key_A. The comparison is
    // case-sensitive, unlike that of the modifier names.
    const QByteArray scoped = QByteArrayLiteral("Qt::") + name.toUtf8();
    // The flag decides, not the number: for an unknown name keyToValue returns -1, which must not
    // be stored as a key or button.
    const int value = QMetaEnum::fromType<Enumeration>().keyToValue(scoped.constData(), &found);
    return found ? std::optional<int>(value) : std::nullopt;
}

// Appends the valid entries in file order and skips each faulty one with a warning. For example,
// Key_A with "control" and item_3 becomes key 65, the value of Qt::ControlModifier, SelectItem and
// position 2. Two entries for the same key are both kept.
void readKeyMappings(const QJsonArray &entries, ConfigurationFile &configuration)
{
    const std::vector<NamedAction> actions = keyActionTable();
    for (const QJsonValue &value : entries) {
        // An element that is not an object converts to an empty one, so it lacks both keys and is
        // reported as invalid just below.
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QLatin1String("key")) || !entry.contains(QLatin1String("action"))) {
            warn("Invalid Key Mapping entry");
            continue;
        }
        const QString keyName = entry.value(QLatin1String("key")).toString();
        const std::optional<int> key = qtEnumerator<Qt::Key>(keyName);
        if (!key) {
            warn("No such key", keyName);
            continue;
        }
        const QString actionName = entry.value(QLatin1String("action")).toString();
        const auto action = std::find_if(actions.begin(), actions.end(),
                                         [&](const NamedAction &named) { return named.name == actionName; });
        if (action == actions.end()) {
            QStringList available;
            for (const NamedAction &named : actions)
                available.append(named.name);
            warn("No such action", actionName);
            warn("available actions are: ", available);
            continue;
        }
        const std::optional<Qt::KeyboardModifiers> modifiers = modifiersOf(entry, "Invalid Key Mapping entry");
        if (!modifiers)
            continue;
        inform("Registered key", QStringLiteral("Qt::") + keyName, "with modifiers", *modifiers, "against action",
               actionName);
        // The modifiers are stored as the plain integer of their flags. The action's name is kept
        // beside its enumerator and position.
        configuration.keyMappings.push_back(
                { *key, static_cast<int>(modifiers->toInt()), action->action, action->position, actionName });
    }
}

// Works like readKeyMappings, but for mouse buttons, which an entry gives either as a "buttons"
// list or as a single "button". If both are present, the list is used and the single name is not
// looked at.
void readCameraMappings(const QJsonArray &entries, ConfigurationFile &configuration)
{
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QLatin1String("action"))) {
            warn("Invalid Camera Mapping entry - missing action");
            continue;
        }
        std::vector<int> buttons;
        if (entry.contains(QLatin1String("buttons"))) {
            for (const QJsonValue &button : entry.value(QLatin1String("buttons")).toArray()) {
                const QString name = button.toString();
                if (const std::optional<int> found = qtEnumerator<Qt::MouseButtons>(name))
                    buttons.push_back(*found);
                else
                    warn("No such button", name);
            }
        } else if (entry.contains(QLatin1String("button"))) {
            const QString name = entry.value(QLatin1String("button")).toString();
            const std::optional<int> found = qtEnumerator<Qt::MouseButtons>(name);
            if (!found) {
                warn("No such button", name);
                continue;
            }
            buttons.push_back(*found);
        } else {
            warn("Invalid Camera Mapping entry - missing button or buttons");
            continue;
        }
        // Reached with nothing for a "buttons" value that is empty, is not an array or holds no
        // known name. A mapping without buttons is not registered.
        if (buttons.empty()) {
            warn("Invalid Camera Mapping entry - no valid buttons");
            continue;
        }

        // These names are compared case-sensitively. A missing match leaves the entry out, so
        // CameraAction::None is never stored from the file.
        const QString actionName = entry.value(QLatin1String("action")).toString();
        CameraAction action = CameraAction::None;
        if (actionName == QLatin1String("translation"))
            action = CameraAction::Translation;
        else if (actionName == QLatin1String("rotateAroundCursor"))
            action = CameraAction::RotateAroundCursor;
        else if (actionName == QLatin1String("rotateAroundCenter"))
            action = CameraAction::RotateAroundCenter;
        else {
            warn("No such action", actionName,
                 "available actions are: translation, rotateAroundCursor, rotateAroundCenter");
            continue;
        }

        const std::optional<Qt::KeyboardModifiers> modifiers = modifiersOf(entry, "Invalid Camera Mapping entry");
        if (!modifiers)
            continue;
        // Must come before the push_back, which moves the button list away; afterwards its size
        // could no longer be reported.
        inform("Registered buttons (count:", int(buttons.size()), ") with modifiers", *modifiers, "against action",
               actionName);
        configuration.cameraMappings.push_back({ std::move(buttons), static_cast<int>(modifiers->toInt()), action });
    }
}

// A suffix list of the file; an element that is not a non-empty string would be found in every file
// name, so it is reported and left out.
QStringList suffixesOf(const QJsonObject &suffixes, const char *key)
{
    QStringList list;
    // A missing key or a value of another type converts to an empty array and gives an empty list.
    // For another type, reportWrongValues has already logged the warning.
    for (const QJsonValue &value : suffixes.value(QLatin1String(key)).toArray()) {
        if (value.isString() && !value.toString().isEmpty())
            list.append(value.toString());
        else
            warn("Ignoring stereo suffix", value, "of", key, "- a suffix is a non-empty string");
    }
    return list;
}

// A key path, with dots between nested keys, and the JSON type the reader takes there without
// falling back.
struct ExpectedType
{
    const char *key;
    QJsonValue::Type type;
};

// Words for the "needs ..." part of the warning. They are string literals, so the returned pointer
// stays valid and nobody frees it.
const char *typeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::String:
        return "a string";
    case QJsonValue::Double:
        return "a number";
    case QJsonValue::Bool:
        return "true or false";
    case QJsonValue::Array:
        return "an array";
    case QJsonValue::Object:
        return "an object";
    default:
        return "a value";
    }
}

// The value at a key path such as "stereo_suffixes.side_by_side"; undefined where a part is missing
// or its parent is no object.
QJsonValue valueAt(const QJsonObject &root, const QString &keyPath)
{
    // Descends one key at a time. toObject on anything but an object gives an empty one, whose
    // value is undefined, so a broken path needs no check of its own.
    QJsonValue value = root;
    for (const QString &key : keyPath.split(QLatin1Char('.')))
        value = value.toObject().value(key);
    return value;
}

// A seek step that is no positive, finite number of seconds would seek nowhere, or backwards.
bool isSeekOffset(const QJsonValue &value)
{
    // Rejects 0 and negative numbers as well as other types. reportWrongValues and seekOffset
    // share this test, so the values warned about are exactly those replaced.
    return value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() > 0.0;
}

// The seconds of a seek step, or the fallback for a missing or unusable one.
double seekOffset(const QJsonValue &value, double fallback)
{
    return isSeekOffset(value) ? value.toDouble() : fallback;
}

// Every value the reader would silently replace by its default: one warning names them all, so a
// typing mistake in the file is found without a debugger.
void reportWrongValues(const QJsonObject &root, const QString &path)
{
    // In the order of reading, each nested key after its object.
    static const std::array<ExpectedType, 14> expectedTypes = { {
            { "background_color", QJsonValue::String },
            { "root_folder", QJsonValue::String },
            { "stereo_suffixes", QJsonValue::Object },
            { "stereo_suffixes.side_by_side", QJsonValue::Array },
            { "stereo_suffixes.top_bottom", QJsonValue::Array },
            { "stereo_suffixes.stretch", QJsonValue::Array },
            { "aspect_ratio_autodetect_thresholds", QJsonValue::Object },
            { "aspect_ratio_autodetect_thresholds.side_by_side", QJsonValue::Double },
            { "aspect_ratio_autodetect_thresholds.top_bottom", QJsonValue::Double },
            { "video_seek_offset_seconds_slow", QJsonValue::Double },
            { "video_seek_offset_seconds_fast", QJsonValue::Double },
            { "autoplay_video", QJsonValue::Bool },
            { "key_mappings", QJsonValue::Array },
            { "camera_controls_mapping", QJsonValue::Array },
    } };
    QStringList wrong;
    for (const ExpectedType &expected : expectedTypes) {
        const QString key = QLatin1String(expected.key);
        const QJsonValue value = valueAt(root, key);
        // A missing key is not a mistake. This also keeps a wrong parent from being reported again
        // for its children: with "stereo_suffixes" set to 5, only that key is named.
        if (value.isUndefined())
            continue;
        // At most one complaint per key: the text "2" for a seek step is listed as needing a
        // number, while -2 passes the type check and is listed as needing a positive one.
        if (value.type() != expected.type)
            wrong.append(key + QStringLiteral(" (needs ") + QLatin1String(typeName(expected.type)) + QLatin1Char(')'));
        else if (key.startsWith(QLatin1String("video_seek_offset_seconds_")) && !isSeekOffset(value))
            wrong.append(key + QStringLiteral(" (needs a positive number)"));
    }
    if (!wrong.isEmpty())
        VEL_DEFAULT_LOG_WARN("Configuration file {} has values it cannot take, their defaults apply: {}",
                             QFileInfo(path).absoluteFilePath().toStdString(),
                             wrong.join(QStringLiteral(", ")).toStdString());
}

// The document of the file; a file that cannot be read or holds no JSON object is named in a
// warning and stands for an empty object, so that it gives the defaults of a file without keys.
QJsonObject readObject(const QString &path)
{
    // The warnings show the absolute path, because a relative one would not tell which folder it
    // was resolved against.
    const QString shownPath = QFileInfo(path).absoluteFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        VEL_DEFAULT_LOG_WARN("Configuration file {} cannot be read: {} - the defaults apply", shownPath.toStdString(),
                             file.errorString().toStdString());
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        VEL_DEFAULT_LOG_WARN("Configuration file {} is not JSON: {} at offset {} - the defaults apply",
                             shownPath.toStdString(), error.errorString().toStdString(), error.offset);
        return {};
    }
    // Valid JSON may also have an array at its root, which parses without an error but holds no
    // keys to read.
    if (!document.isObject()) {
        VEL_DEFAULT_LOG_WARN("Configuration file {} holds no JSON object - the defaults apply", shownPath.toStdString());
        return {};
    }
    return document.object();
}

} // namespace

// Returns nothing only when the path does not exist. A file that exists but is unreadable or
// malformed still gives a configuration, filled with defaults and with empty mapping lists, so
// callers can tell the two cases apart.
std::optional<ConfigurationFile> readConfigurationFile(const QString &path)
{
    // Without a file the program runs on its defaults, as on a first start.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QJsonObject root = readObject(path);
    reportWrongValues(root, path);

    ConfigurationFile configuration;
    // The fallback covers a missing key or one that is not a string. A string that names no colour
    // gets through and is caught by the validity check.
    const QString colorName = root.value(QLatin1String("background_color")).toString(QStringLiteral("#000000"));
    const QColor color = QColor::fromString(colorName);
    if (!color.isValid())
        warn("No such colour", colorName, "for background_color - the background is black");
    // Needs no branch for an invalid colour: its components read as opaque black, as the warning
    // says.
    configuration.backgroundColor = { color.redF(), color.greenF(), color.blueF(), color.alphaF() };

    configuration.rootFolder = root.value(QLatin1String("root_folder")).toString();
    // One test covers a missing key, a value that is not a string and an empty string, since all
    // three arrive here as empty text.
    if (configuration.rootFolder.isEmpty())
        configuration.rootFolder = QDir::homePath();

    const QJsonObject suffixes = root.value(QLatin1String("stereo_suffixes")).toObject();
    configuration.sideBySideSuffixes = suffixesOf(suffixes, "side_by_side");
    inform("Side By Side suffixes:", configuration.sideBySideSuffixes);
    configuration.topBottomSuffixes = suffixesOf(suffixes, "top_bottom");
    inform("Top Bottom suffixes:", configuration.topBottomSuffixes);
    configuration.stretchSuffixes = suffixesOf(suffixes, "stretch");
    inform("Stretch suffixes:", configuration.stretchSuffixes);

    const QJsonObject thresholds = root.value(QLatin1String("aspect_ratio_autodetect_thresholds")).toObject();
    // 3.0 and 0.5 apply when the number, or the whole thresholds object, is missing or of another
    // type.
    configuration.sideBySideThreshold = static_cast<float>(thresholds.value(QLatin1String("side_by_side")).toDouble(3.0));
    configuration.topBottomThreshold = static_cast<float>(thresholds.value(QLatin1String("top_bottom")).toDouble(0.5));
    inform("Aspect Ratio AutoDetect thresholds:");
    inform("- side by side:", configuration.sideBySideThreshold);
    inform("- top bottom:", configuration.topBottomThreshold);

    configuration.slowSeekOffset = seekOffset(root.value(QLatin1String("video_seek_offset_seconds_slow")), 1.0);
    inform("Video seek offset seconds slow:", configuration.slowSeekOffset);
    configuration.fastSeekOffset = seekOffset(root.value(QLatin1String("video_seek_offset_seconds_fast")), 10.0);
    inform("Video seek offset seconds fast:", configuration.fastSeekOffset);
    // Only a JSON true turns this on; 1 or "true" is not converted and gives false.
    configuration.autoplayVideo = root.value(QLatin1String("autoplay_video")).toBool(false);
    inform("Video Autoplay:", configuration.autoplayVideo ? 1 : 0);

    // Without these arrays the mapping lists stay empty; defaultCameraMappings is not merged in
    // here.
    readKeyMappings(root.value(QLatin1String("key_mappings")).toArray(), configuration);
    readCameraMappings(root.value(QLatin1String("camera_controls_mapping")).toArray(), configuration);
    return configuration;
}

// The folder to start browsing in. The home folder is used here when there was no file; when there
// was one, readConfigurationFile has already put it in place of an empty entry.
QString browserRootFolder(const std::optional<ConfigurationFile> &configuration)
{
    return configuration ? configuration->rootFolder : QDir::homePath();
}

// The camera's mouse controls without a configuration. Buttons and modifiers are matched exactly,
// so holding left and right together fits only the first entry, not the left-button one, and a
// drag with Shift held fits none of them.
std::vector<CameraControlMapping> defaultCameraMappings()
{
    return {
        { { Qt::LeftButton, Qt::RightButton }, 0, CameraAction::RotateAroundCenter },
        { { Qt::LeftButton }, 0, CameraAction::RotateAroundCursor },
        { { Qt::MiddleButton }, 0, CameraAction::Translation },
    };
}

} // namespace tav::qt
