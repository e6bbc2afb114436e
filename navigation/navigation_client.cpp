/*
 * Links a navigation model to a library behind a Backend, with traffic in two directions.
 * Outwards, write() passes values on while a connection is open. Inwards, the library calls the
 * nested dispatcher with a property name, which picks the matching virtual accessor and converts
 * between the accessor's type and the Value variant. The connection number decides what happens: 0
 * means none, enableNavigation() fills it and the destructor clears it. The profile name has to be
 * set before enableNavigation(), since it is handed over there.
 */
#include "navigation_client.h"

#include <utility>

namespace tav::navlib {

namespace {

// Calls a reading accessor and, on success, hands its value to the library.
template<typename T, typename Accessor>
Result readInto(Value &value, Accessor accessor)
{
    // The accessor fills a local first, so the library's value stays untouched when the answer is
    // not success.
    T held{};
    const Result result = accessor(held);
    if (result == success)
        value = std::move(held);
    return result;
}

// Calls a writing accessor with the library's value, which must have the property's type.
template<typename T, typename Accessor>
Result writeFrom(const Value &value, Accessor accessor)
{
    // get_if gives null when another alternative is held, and nothing is converted: a long sent to
    // a bool property is answered with wrongType and the accessor is not called.
    const T *held = std::get_if<T>(&value);
    return held ? accessor(*held) : wrongType;
}

} // namespace

Client::Client(bool multiThreaded, long options, std::shared_ptr<Backend> backend)
    : m_openOptions{ multiThreaded, options }
    , m_backend(std::move(backend))
{
}

Client::~Client()
{
    // The number is zeroed before close() runs, so a write() made meanwhile finds no connection.
    // Overrides in derived classes are already gone at this point, so an accessor called now would
    // run the base version.
    if (m_connection != 0)
        m_backend->close(std::exchange(m_connection, 0));
}

void Client::setProfileName(std::string name)
{
    m_profileName = std::move(name);
}

void Client::setFrameTimingSource(long source)
{
    if (source == m_frameTimingSource)
        return;
    m_frameTimingSource = source;
    write("frame.timingSource", source);
}

void Client::enableNavigation()
{
    if (m_connection != 0)
        return;
    // When open() throws, the assignment does not happen and m_connection stays 0, so a later call
    // can try again. Until open() returns, write() still sees 0 and drops its values.
    m_connection = m_backend->open(m_profileName, m_openOptions, m_calls);
}

void Client::write(std::string_view property, const Value &value)
{
    if (m_connection != 0)
        m_backend->write(m_connection, property, value);
}

Result Client::getCoordinateSystem(Matrix &matrix) const
{
    matrix = { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0 };
    return success;
}

// noData makes readInto() leave the library's value alone, so a model overrides just what it can
// answer.
Result Client::getFloorPlane(Plane &) const { return noData; }
Result Client::getFrontView(Matrix &) const { return noData; }
Result Client::getViewAffine(Matrix &) const { return noData; }
Result Client::getViewTarget(Point &) const { return noData; }
Result Client::getViewFocusDistance(double &) const { return noData; }
Result Client::getViewFov(double &) const { return noData; }
Result Client::getViewFrustum(Frustum &) const { return noData; }
Result Client::getModelExtents(Box &) const { return noData; }
Result Client::getUnitsToMeters(double &) const { return noData; }
Result Client::getPivotPosition(Point &) const { return noData; }
Result Client::getPivotUser(bool &) const { return noData; }
Result Client::applyViewAffine(const Matrix &) { return noData; }
Result Client::setPivotPosition(const Point &) { return noData; }
Result Client::setActiveCommand(const std::string &) { return noData; }
Result Client::setMotion(bool) { return noData; }

Result Client::Calls::read(std::string_view property, Value &value)
{
    // Through a const reference a read can reach only the const accessors, so answering the
    // library does not call one that changes the model.
    const Client &c = m_client;
    if (property == "coordinateSystem")
        return readInto<Matrix>(value, [&](Matrix &m) { return c.getCoordinateSystem(m); });
    if (property == "model.floorPlane")
        return readInto<Plane>(value, [&](Plane &p) { return c.getFloorPlane(p); });
    if (property == "views.front")
        return readInto<Matrix>(value, [&](Matrix &m) { return c.getFrontView(m); });
    if (property == "view.affine")
        return readInto<Matrix>(value, [&](Matrix &m) { return c.getViewAffine(m); });
    if (property == "view.target")
        return readInto<Point>(value, [&](Point &p) { return c.getViewTarget(p); });
    if (property == "view.focusDistance")
        return readInto<double>(value, [&](double &d) { return c.getViewFocusDistance(d); });
    if (property == "view.fov")
        return readInto<double>(value, [&](double &d) { return c.getViewFov(d); });
    if (property == "view.frustum")
        return readInto<Frustum>(value, [&](Frustum &f) { return c.getViewFrustum(f); });
    if (property == "model.extents")
        return readInto<Box>(value, [&](Box &b) { return c.getModelExtents(b); });
    if (property == "model.unitsToMeters")
        return readInto<double>(value, [&](double &d) { return c.getUnitsToMeters(d); });
    if (property == "pivot.position")
        return readInto<Point>(value, [&](Point &p) { return c.getPivotPosition(p); });
    if (property == "pivot.user")
        return readInto<bool>(value, [&](bool &b) { return c.getPivotUser(b); });
    // Differs from noData, where the name is known but its accessor has no value to give.
    return unknownProperty;
}

// Serves fewer names than read(): the view's pose and the pivot go both ways, while the active
// command and the motion flag only come in.
Result Client::Calls::write(std::string_view property, const Value &value)
{
    Client &c = m_client;
    if (property == "view.affine")
        return writeFrom<Matrix>(value, [&](const Matrix &m) { return c.applyViewAffine(m); });
    if (property == "pivot.position")
        return writeFrom<Point>(value, [&](const Point &p) { return c.setPivotPosition(p); });
    if (property == "commands.activeCommand")
        return writeFrom<std::string>(value, [&](const std::string &id) { return c.setActiveCommand(id); });
    if (property == "motion")
        return writeFrom<bool>(value, [&](bool motion) { return c.setMotion(motion); });
    return unknownProperty;
}

} // namespace tav::navlib
