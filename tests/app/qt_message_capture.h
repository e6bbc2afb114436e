#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <string>
#include <vector>

namespace OkrelTest {

// Collects every Qt message, of any level, while it lives; the previous handler comes back after.
class QtMessageCapture
{
public:
    struct Message {
        QtMsgType type;
        std::string text;
    };

    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture &) = delete;
    QtMessageCapture &operator=(const QtMessageCapture &) = delete;

    std::vector<Message> messages() const;
    // Number of messages of the type that contain the text.
    int count(QtMsgType type, const std::string &needle) const;
    // Every message as "<level>: <text>", each ended by a newline, for failure output.
    std::string text() const;
};

} // namespace OkrelTest
