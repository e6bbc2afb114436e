#pragma once

#include <QtCore/QObject>

#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {

// The eight controllers by QML element name ("Camera", "Cursor", ...), constructed as the QML
// engine constructs them: without a parent, loading their settings.
std::unique_ptr<QObject> makeController(const std::string &element);

// The settings keys a persisting controller writes, sorted; empty for the others.
std::vector<std::string> persistedKeys(const std::string &group);

} // namespace OkrelTest
