#pragma once

#include "navigation_value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace tav::navlib {

// An open connection to the library; 0 is none.
using Connection = std::uint64_t;

struct OpenOptions {
    bool multiThreaded = false; // false: the library calls the program back on the opening thread
    long options = 0;
};

// How the library reaches the program's accessors: it reads a property to learn a value from the
// program and writes one to hand the program a value.
class Dispatcher
{
public:
    virtual Result read(std::string_view property, Value &value) = 0;
    virtual Result write(std::string_view property, const Value &value) = 0;

protected:
    ~Dispatcher() = default;
};

// The library's five entry points. The program reaches the library only through this interface,
// so tests put a scripted library in its place.
class Backend
{
public:
    virtual ~Backend();

    // Opens a connection under the profile name, through which the library calls the dispatcher
    // until it is closed. Throws std::system_error when no connection can be made.
    virtual Connection open(std::string_view profileName, const OpenOptions &options, Dispatcher &dispatcher) = 0;
    virtual void close(Connection connection) = 0;
    virtual Result read(Connection connection, std::string_view property, Value &value) = 0;
    virtual Result write(Connection connection, std::string_view property, const Value &value) = 0;
    virtual Result typeOf(Connection connection, std::string_view property, ValueType &type) = 0;

    // Called with whether a 3D mouse can be used, now and whenever that changes. A library that
    // cannot tell never calls it.
    virtual void setDeviceListener(std::function<void(bool present)> listener);
};

// The command a device's fit button sets as "commands.activeCommand": fit the view to the content.
inline constexpr std::string_view fitCommand = "fit";

// The library of this platform: the spacenavd daemon through libspnav (SpacenavBackend), looked
// for every few seconds while it is not running.
std::shared_ptr<Backend> systemBackend();

} // namespace tav::navlib
