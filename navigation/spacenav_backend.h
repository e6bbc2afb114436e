#pragma once

#include "navigation_backend.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace tav::navlib {

// The navigation library on Linux: the spacenavd daemon reached through libspnav. It stands where
// the vendor's library stands: it owns the connection to the daemon, reads the daemon's events on
// the GUI thread as they arrive, and turns them into the library's calls of the dispatcher: six-axis
// motion into camera poses wrapped in "motion" true and false, the fit button into the command
// `fitCommand`.
//
// Opening succeeds also without a daemon: the absence is logged once and the daemon is looked for
// again every retry interval, as it is when it goes away later. The device listener hears whether
// the daemon is there. libspnav keeps one connection per process, so one backend is open at a time.
//
// Needs a running Qt event loop on the opening thread for the events and the retries.
class SpacenavBackend final : public Backend
{
public:
    explicit SpacenavBackend(std::chrono::milliseconds retryInterval = std::chrono::seconds(3));
    ~SpacenavBackend() override;

    // Throws std::system_error when another backend holds libspnav's connection.
    Connection open(std::string_view profileName, const OpenOptions &options, Dispatcher &dispatcher) override;
    void close(Connection connection) override;
    // The daemon keeps nothing the program writes: the motion reads what it needs when it runs.
    Result read(Connection connection, std::string_view property, Value &value) override;
    Result write(Connection connection, std::string_view property, const Value &value) override;
    Result typeOf(Connection connection, std::string_view property, ValueType &type) override;

    void setDeviceListener(std::function<void(bool present)> listener) override;
    bool isDevicePresent() const;

private:
    class Session;
    std::chrono::milliseconds m_retryInterval;
    std::function<void(bool)> m_listener;
    std::unique_ptr<Session> m_session;
};

} // namespace tav::navlib
