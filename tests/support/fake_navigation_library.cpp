/*
 * Lets a test stand in for the navigation library. The program connects through open, handing over
 * its dispatcher, and the test then drives the program's properties through that dispatcher. In
 * the other direction, values the program writes are logged in writes and kept in m_properties,
 * where read and typeOf find them. Whether a connection is open rests on m_dispatcher alone, so
 * the calls that reach the program belong between open and close. Misuse is recorded as a test
 * failure and does not throw.
 */
#include "fake_navigation_library.h"

#include <gtest/gtest.h>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

namespace OkrelTest {

using tav::navlib::Connection;
using tav::navlib::Result;
using tav::navlib::Value;
using tav::navlib::ValueType;

Result FakeNavigationLibrary::readProgram(std::string_view property, Value &value)
{
    if (!m_dispatcher) {
        ADD_FAILURE() << "the library reads \"" << property << "\" without a connection";
        return tav::navlib::noData;
    }
    return m_dispatcher->read(property, value);
}

Result FakeNavigationLibrary::writeProgram(std::string_view property, const Value &value)
{
    if (!m_dispatcher) {
        ADD_FAILURE() << "the library writes \"" << property << "\" without a connection";
        return tav::navlib::noData;
    }
    return m_dispatcher->write(property, value);
}

// EXPECT_EQ and ADD_FAILURE do not stop the test, so a value of another type than T yields a
// default T and the caller carries on with that.
template<typename T>
T FakeNavigationLibrary::readProgram(std::string_view property)
{
    Value value;
    const Result result = readProgram(property, value);
    EXPECT_EQ(result, tav::navlib::success) << property;
    const T *held = std::get_if<T>(&value);
    if (!held) {
        ADD_FAILURE() << "\"" << property << "\" answered a value of type "
                      << static_cast<long>(tav::navlib::valueType(value));
        return T{};
    }
    return *held;
}

// The template's body is in this source file, so other files can link only the types instantiated
// here; reading a further type needs a line of its own.
template bool FakeNavigationLibrary::readProgram<bool>(std::string_view);
template double FakeNavigationLibrary::readProgram<double>(std::string_view);
template tav::navlib::Point FakeNavigationLibrary::readProgram<tav::navlib::Point>(std::string_view);
template tav::navlib::Matrix FakeNavigationLibrary::readProgram<tav::navlib::Matrix>(std::string_view);
template tav::navlib::Plane FakeNavigationLibrary::readProgram<tav::navlib::Plane>(std::string_view);
template tav::navlib::Box FakeNavigationLibrary::readProgram<tav::navlib::Box>(std::string_view);
template tav::navlib::Frustum FakeNavigationLibrary::readProgram<tav::navlib::Frustum>(std::string_view);

void FakeNavigationLibrary::beginMotion()
{
    EXPECT_EQ(writeProgram("motion", true), tav::navlib::success);
}

void FakeNavigationLibrary::moveCamera(const glm::mat4 &cameraToWorld)
{
    EXPECT_EQ(writeProgram("view.affine", toNavigationMatrix(cameraToWorld)), tav::navlib::success);
}

void FakeNavigationLibrary::endMotion()
{
    EXPECT_EQ(writeProgram("motion", false), tav::navlib::success);
}

Connection FakeNavigationLibrary::open(std::string_view name, const tav::navlib::OpenOptions &options,
                                       tav::navlib::Dispatcher &dispatcher)
{
    ++opens;
    profileName = name;
    openOptions = options;
    // The attempt is already counted and its arguments recorded, but no connection is made.
    // openFailure stays set, so later opens throw too until the test clears it.
    if (openFailure)
        std::rethrow_exception(openFailure);
    EXPECT_EQ(m_dispatcher, nullptr) << "opened twice";
    m_dispatcher = &dispatcher;
    // Numbers are not reused: after an open, close and open the current connection is 2, and a
    // call that still passes 1 fails isCurrent.
    return ++m_connection;
}

void FakeNavigationLibrary::close(Connection connection)
{
    ++closes;
    EXPECT_TRUE(isCurrent(connection));
    m_dispatcher = nullptr;
}

Result FakeNavigationLibrary::read(Connection connection, std::string_view property, Value &value)
{
    EXPECT_TRUE(isCurrent(connection));
    const auto found = m_properties.find(property);
    // Only what the program wrote earlier is found here; any other property answers noData and
    // leaves value untouched.
    if (found == m_properties.end())
        return tav::navlib::noData;
    value = found->second;
    return tav::navlib::success;
}

Result FakeNavigationLibrary::write(Connection connection, std::string_view property, const Value &value)
{
    EXPECT_TRUE(isCurrent(connection)) << "written after close: " << property;
    writes.push_back({ std::string(property), tav::navlib::valueType(value), value });
    // Overwrites the stored value, while writes keeps each write, repeats included. The map's key
    // is a std::string, hence the conversion that the lookups do without.
    m_properties.insert_or_assign(std::string(property), value);
    return tav::navlib::success;
}

Result FakeNavigationLibrary::typeOf(Connection connection, std::string_view property, ValueType &type)
{
    EXPECT_TRUE(isCurrent(connection));
    const auto found = m_properties.find(property);
    if (found == m_properties.end())
        return tav::navlib::noData;
    type = tav::navlib::valueType(found->second);
    return tav::navlib::success;
}

bool FakeNavigationLibrary::isCurrent(Connection connection) const
{
    return m_dispatcher != nullptr && connection == m_connection;
}

tav::navlib::Matrix toNavigationMatrix(const glm::mat4 &matrix)
{
    tav::navlib::Matrix elements;
    // Both sides keep glm's column-by-column order, so a translation of (1, 2, 3) lands in
    // elements 12, 13 and 14.
    std::copy_n(glm::value_ptr(matrix), 16, elements.begin());
    return elements;
}

glm::mat4 fromNavigationMatrix(const tav::navlib::Matrix &elements)
{
    glm::mat4 matrix;
    std::transform(elements.begin(), elements.end(), glm::value_ptr(matrix),
                   [](double element) { return static_cast<float>(element); });
    return matrix;
}

} // namespace OkrelTest
