#pragma once

#include "navigation_backend.h"
#include "navigation_value.h"

#include <memory>
#include <string>
#include <string_view>

namespace tav::navlib {

// The program's side of a connection to the navigation library: it opens and closes the
// connection, writes values to the library's properties, and answers the library's reads and
// writes through the virtual accessors below, which a navigation model overrides. Accessors that
// are not overridden answer noData (the coordinate system: the identity).
//
// The library keeps a pointer to the client while connected, so a client is neither copied nor
// moved.
class Client
{
public:
    Client(bool multiThreaded, long options, std::shared_ptr<Backend> backend);
    virtual ~Client(); // closes an open connection
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    const std::string &profileName() const { return m_profileName; }
    void setProfileName(std::string name);

    long frameTimingSource() const { return m_frameTimingSource; }
    // Writes "frame.timingSource" when the source changes.
    void setFrameTimingSource(long source);

    // Opens the connection under the profile name. Throws std::system_error when the library
    // cannot be reached; the client then stays without a connection.
    void enableNavigation();
    bool isConnected() const { return m_connection != 0; }

    // Hands the library a value. Without a connection nothing happens; the library's answer is
    // not needed by anyone, so it is dropped.
    void write(std::string_view property, const Value &value);

protected:
    // Read by the library.
    virtual Result getCoordinateSystem(Matrix &matrix) const;
    virtual Result getFloorPlane(Plane &plane) const;
    virtual Result getFrontView(Matrix &matrix) const;
    virtual Result getViewAffine(Matrix &matrix) const;
    virtual Result getViewTarget(Point &target) const;
    virtual Result getViewFocusDistance(double &distance) const;
    virtual Result getViewFov(double &fov) const;
    virtual Result getViewFrustum(Frustum &frustum) const;
    virtual Result getModelExtents(Box &extents) const;
    virtual Result getUnitsToMeters(double &unitsToMeters) const;
    virtual Result getPivotPosition(Point &position) const;
    virtual Result getPivotUser(bool &userPivot) const;

    // Written by the library.
    virtual Result applyViewAffine(const Matrix &matrix);
    virtual Result setPivotPosition(const Point &position);
    virtual Result setActiveCommand(const std::string &id);
    virtual Result setMotion(bool motion);

private:
    // Routes the library's reads and writes of properties to the accessors.
    class Calls final : public Dispatcher
    {
    public:
        explicit Calls(Client &client)
            : m_client(client)
        {
        }
        Result read(std::string_view property, Value &value) override;
        Result write(std::string_view property, const Value &value) override;

    private:
        Client &m_client;
    };

    Calls m_calls{ *this };
    OpenOptions m_openOptions;
    std::shared_ptr<Backend> m_backend;
    std::string m_profileName;
    long m_frameTimingSource = 0;
    Connection m_connection = 0;
};

} // namespace tav::navlib
