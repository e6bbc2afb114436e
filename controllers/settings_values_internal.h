#pragma once

// How the controllers read their stored values and refuse numbers they cannot hold. The settings
// file is plain text that users edit by hand, so every read checks what it finds: a missing key
// gives the default silently, an unusable one gives the default with one warning that names the key,
// the stored text and the default.

#include <limits>

class QColor;
class QSettings;

namespace Controllers::Private {

// The open range a stored floating-point value must lie in, both bounds excluded; the default
// range takes every finite value.
struct OpenRange
{
    float above = -std::numeric_limits<float>::infinity();
    float below = std::numeric_limits<float>::infinity();
};

// Only the texts true, false, 1 and 0 (any case) are booleans.
bool readBool(const QSettings &settings, const char *key, bool defaultValue);
// A whole number from minimum to maximum, both included.
int readInt(const QSettings &settings, const char *key, int defaultValue, int minimum, int maximum);
float readFloat(const QSettings &settings, const char *key, float defaultValue, OpenRange range = {});
QColor readColor(const QSettings &settings, const char *key, const QColor &defaultValue);

// False, with a warning naming the property, for NaN and the infinities: a stored one would reach
// the renderer at every start.
bool isFiniteSetting(double value, const char *property);

} // namespace Controllers::Private
