#pragma once

#include <navigation/navigation_backend.h>
#include <navigation/navigation_value.h>

#include <glm/mat4x4.hpp>

#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace OkrelTest {

// A scripted navigation library: it opens, or fails as told; records every value the program
// writes; and reads and writes the program's properties through the dispatcher, as the library
// does while the user moves the 3D mouse.
class FakeNavigationLibrary : public tav::navlib::Backend
{
public:
    struct Write {
        std::string property;
        tav::navlib::ValueType type;
        tav::navlib::Value value;
        bool operator==(const Write &) const = default;
    };

    // Thrown by the next opens instead of connecting.
    std::exception_ptr openFailure;

    // What the program gave the library.
    std::vector<Write> writes;
    std::string profileName;
    tav::navlib::OpenOptions openOptions;
    int opens = 0;
    int closes = 0;
    bool isOpen() const { return m_dispatcher != nullptr; }

    // As the library: the program's answer for a property, and a value handed to the program.
    tav::navlib::Result readProgram(std::string_view property, tav::navlib::Value &value);
    tav::navlib::Result writeProgram(std::string_view property, const tav::navlib::Value &value);
    // The value the program answers for a property; fails the test when it answers an error.
    template<typename T>
    T readProgram(std::string_view property);

    // The user moving the 3D mouse.
    void beginMotion();
    void moveCamera(const glm::mat4 &cameraToWorld);
    void endMotion();

    tav::navlib::Connection open(std::string_view profileName, const tav::navlib::OpenOptions &options,
                                 tav::navlib::Dispatcher &dispatcher) override;
    void close(tav::navlib::Connection connection) override;
    tav::navlib::Result read(tav::navlib::Connection connection, std::string_view property,
                             tav::navlib::Value &value) override;
    tav::navlib::Result write(tav::navlib::Connection connection, std::string_view property,
                              const tav::navlib::Value &value) override;
    tav::navlib::Result typeOf(tav::navlib::Connection connection, std::string_view property,
                               tav::navlib::ValueType &type) override;

private:
    bool isCurrent(tav::navlib::Connection connection) const;

    tav::navlib::Dispatcher *m_dispatcher = nullptr;
    tav::navlib::Connection m_connection = 0;
    std::map<std::string, tav::navlib::Value, std::less<>> m_properties;
};

tav::navlib::Matrix toNavigationMatrix(const glm::mat4 &matrix);
glm::mat4 fromNavigationMatrix(const tav::navlib::Matrix &matrix);

} // namespace OkrelTest
