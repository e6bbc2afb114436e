/*
 * Reads single settings and turns each into a checked bool, int, float or colour. Every reader
 * fetches through stored(), converts, tests the result, and returns the caller's default when a
 * step fails; warnUnusable() reports only values that were present. Nothing is written back, so an
 * unusable entry stays in the file and warns again at the next read. The default itself is
 * returned unchecked, even if it lies outside the given range.
 */
#include "settings_values_internal.h"

#include <QtCore/QDebug>
#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include <cmath>
#include <optional>

namespace Controllers::Private {
namespace {

// The text as the user sees it in the file: a value with commas comes back as a list.
QString storedText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.canConvert<QString>())
        return value.toString();
    // A type without a text form is shown by its type name in angle brackets, so the warning still
    // tells what was found.
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

void warnUnusable(const char *key, const QVariant &value, const QString &defaultText)
{
    qWarning().noquote().nospace() << "Settings key \"" << key << "\" holds \"" << storedText(value)
                                   << "\", which cannot be used; using the default " << defaultText;
}

// The stored value, or nothing when the key is missing.
std::optional<QVariant> stored(const QSettings &settings, const char *key)
{
    QVariant value = settings.value(QLatin1String(key));
    if (!value.isValid())
        return std::nullopt;
    return value;
}

std::optional<bool> parseBool(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    // Lists are ruled out by type, because canConvert alone also accepts a string list.
    if (!value.canConvert<QString>() || value.metaType().id() == QMetaType::QStringList)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    // Surrounding spaces and case do not matter: " TRUE " gives true, while "yes" matches neither
    // test and ends in the warning.
    if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

} // namespace

bool readBool(const QSettings &settings, const char *key, bool defaultValue)
{
    const std::optional<QVariant> value = stored(settings, key);
    if (!value)
        return defaultValue;
    if (const std::optional<bool> parsed = parseBool(*value))
        return *parsed;
    warnUnusable(key, *value, defaultValue ? QStringLiteral("true") : QStringLiteral("false"));
    return defaultValue;
}

int readInt(const QSettings &settings, const char *key, int defaultValue, int minimum, int maximum)
{
    const std::optional<QVariant> value = stored(settings, key);
    if (!value)
        return defaultValue;
    bool converted = false;
    // A list leaves converted false, so "1,5" typed with a decimal comma gets the default and not
    // a 0 that might lie in range.
    const int number = value->metaType().id() == QMetaType::QStringList ? 0 : value->toInt(&converted);
    if (converted && number >= minimum && number <= maximum)
        return number;
    warnUnusable(key, *value, QString::number(defaultValue));
    return defaultValue;
}

float readFloat(const QSettings &settings, const char *key, float defaultValue, OpenRange range)
{
    const std::optional<QVariant> value = stored(settings, key);
    if (!value)
        return defaultValue;
    bool converted = false;
    const float number = value->metaType().id() == QMetaType::QStringList ? 0.0f : value->toFloat(&converted);
    // With above = 0, a stored 0 is refused and 0.5 passes. The text "nan" converts successfully,
    // so converted alone would not stop it.
    if (converted && std::isfinite(number) && number > range.above && number < range.below)
        return number;
    warnUnusable(key, *value, QString::number(defaultValue));
    return defaultValue;
}

QColor readColor(const QSettings &settings, const char *key, const QColor &defaultValue)
{
    const std::optional<QVariant> value = stored(settings, key);
    if (!value)
        return defaultValue;
    // Starts invalid and stays so for any other type, such as the list that "255, 0, 0" becomes,
    // which leads to the warning.
    QColor colour;
    if (value->metaType().id() == QMetaType::QColor)
        colour = value->value<QColor>();
    else if (value->metaType().id() == QMetaType::QString)
        colour = QColor::fromString(value->toString().trimmed());
    if (colour.isValid())
        return colour;
    // HexArgb keeps the alpha in the message: opaque red prints as #ffff0000.
    warnUnusable(key, *value, defaultValue.name(QColor::HexArgb));
    return defaultValue;
}

bool isFiniteSetting(double value, const char *property)
{
    if (std::isfinite(value))
        return true;
    qWarning().noquote().nospace() << "Refusing " << value << " for " << property << ": not a finite number";
    return false;
}

} // namespace Controllers::Private
