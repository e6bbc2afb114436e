/*
 * Serves as the navigation library on top of the spacenavd daemon. A session connects, or retries
 * on a timer until the daemon is there, and a socket notifier then drives the reading of events.
 * For a motion event the session reads the current view from the program, computes the moved pose
 * and writes it back, framed by writes of the motion flag; the fit button becomes a command. When
 * the daemon goes away the session ends the motion, tells the listener and starts retrying. It all
 * runs on Qt's event loop, and one session at a time may exist in the process.
 */
#include "spacenav_backend.h"

#include "spacenav_daemon_internal.h"
#include "spacenav_motion_internal.h"

#include <VelUtils/logging.h>

#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

namespace tav::navlib {

namespace {

using Private::DaemonEvent;

// The right one of a two-button device, which the vendor's drivers make the fit button.
constexpr int fitButton = 1;
// Events read in one go; the rest waits for the next turn of the event loop, so that a daemon that
// floods the socket cannot hold the GUI thread.
constexpr int eventsAtOnce = 256;
// Without a motion event for this long the cap is taken as released, also when the daemon never
// sends the all-zero event that usually ends a motion.
constexpr std::chrono::milliseconds motionPause(250);

// libspnav keeps a single connection per process.
bool spacenavTaken = false;

// Fetches a property as the expected type. On a failed read or another type the target keeps its
// value and the caller gets false.
template<typename T>
bool readFromProgram(Dispatcher &dispatcher, std::string_view property, T &target)
{
    Value value;
    if (dispatcher.read(property, value) != success)
        return false;
    const T *held = std::get_if<T>(&value);
    if (held == nullptr)
        return false;
    target = *held;
    return true;
}

} // namespace

// One use of the process's daemon connection, from open() to close(). It outlasts the daemon:
// m_connected goes up and down while the session stays, and the retry timer runs only while there
// is no connection.
class SpacenavBackend::Session
{
public:
    Session(Dispatcher &dispatcher, std::chrono::milliseconds retryInterval, const std::function<void(bool)> &listener)
        : m_dispatcher(dispatcher)
        , m_listener(listener)
    {
        spacenavTaken = true;
        m_retry.setInterval(retryInterval);
        // The timer is its own context object, so the connection to the lambda ends with the timer
        // and cannot call into a destroyed session.
        QObject::connect(&m_retry, &QTimer::timeout, &m_retry, [this] { tryToConnect(); });
        m_motionPause.setSingleShot(true);
        m_motionPause.setInterval(motionPause);
        QObject::connect(&m_motionPause, &QTimer::timeout, &m_motionPause, [this] { endMotion(); });
        if (!tryToConnect()) {
            VEL_DEFAULT_LOG_INFO("No 3D mouse: the spacenavd daemon is not running; the 3D mouse works as soon as "
                                 "it starts");
            m_retry.start();
        }
    }

    // The program's side is going, so it is not told that a motion ends.
    ~Session()
    {
        // Without a connection there is nothing to close, and m_notifier may still be null, which
        // disconnect() does not check.
        if (m_connected)
            disconnect();
        spacenavTaken = false;
    }

    // The lambdas hold this session's address, so a copy would leave them pointing at the
    // original.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool isConnected() const { return m_connected; }

private:
    // Called by the constructor and by the retry timer. A failed attempt changes nothing, so a
    // running timer simply tries again after its interval.
    bool tryToConnect()
    {
        if (!Private::connectToDaemon())
            return false;
        m_retry.stop();
        m_connected = true;
        // Replaces the notifier of an earlier connection, which disconnect() only switched off.
        m_notifier = std::make_unique<QSocketNotifier>(Private::daemonSocket(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
        VEL_DEFAULT_LOG_INFO("3D mouse: connected to the spacenavd daemon");
        notify();
        return true;
    }

    void disconnect()
    {
        // The notifier goes with the next connection or the session: this may run in its signal.
        m_notifier->setEnabled(false);
        Private::disconnectFromDaemon();
        m_connected = false;
    }

    void readEvents()
    {
        for (int read = 0; read < eventsAtOnce; ++read) {
            // An empty result means that no further event is waiting.
            const auto event = Private::nextDaemonEvent();
            if (!event)
                break;
            if (event->kind == DaemonEvent::Kind::Motion)
                move(*event);
            else if (event->kind == DaemonEvent::Kind::Press && event->button == fitButton)
                m_dispatcher.write("commands.activeCommand", std::string(fitCommand));
        }
        // Checked after reading, so that events which arrived before the hang-up are still
        // handled. The motion ends first and the listener is called after disconnect(), when
        // m_connected is already false.
        if (Private::daemonHungUp()) {
            endMotion();
            disconnect();
            VEL_DEFAULT_LOG_INFO("3D mouse: the spacenavd daemon went away; the 3D mouse works again as soon as "
                                 "it is back");
            notify();
            m_retry.start();
        }
    }

    void move(const DaemonEvent &event)
    {
        const auto &axes = event.axes;
        if (!Private::isPlausibleMotion(axes)) {
            VEL_DEFAULT_LOG_WARN("The 3D-mouse daemon sent motion beyond any device's range ({} {} {} {} {} {}); "
                                 "the camera stays",
                                 axes[0], axes[1], axes[2], axes[3], axes[4], axes[5]);
            return;
        }
        if (std::all_of(axes.begin(), axes.end(), [](int value) { return value == 0; })) {
            endMotion();
            return;
        }
        Private::ViewState state;
        // The view is read afresh for each event, so a pose the program has limited or changed
        // itself is the start of the next step. If one of the four values cannot be had, the event
        // is dropped.
        if (!readFromProgram(m_dispatcher, "view.affine", state.cameraToWorld)
            || !readFromProgram(m_dispatcher, "pivot.position", state.pivot)
            || !readFromProgram(m_dispatcher, "view.fov", state.fov)
            || !readFromProgram(m_dispatcher, "model.unitsToMeters", state.unitsToMeters))
            return;
        const auto now = std::chrono::steady_clock::now();
        // Stays empty for the first event of a motion, which has no predecessor to measure from.
        // The steady clock keeps changes of the system time out of the step.
        std::optional<std::chrono::duration<double>> sincePrevious;
        if (m_previousMotion)
            sincePrevious = now - *m_previousMotion;
        m_previousMotion = now;
        const auto moved = Private::movedView(state, axes, Private::stepSeconds(event.period, sincePrevious));
        if (!moved) {
            VEL_DEFAULT_LOG_WARN("The 3D-mouse motion gives no usable camera pose (field of view {} rad); the "
                                 "camera stays",
                                 state.fov);
            return;
        }
        // The flag goes out before the first pose, so the program already knows of the motion when
        // its view changes.
        if (!m_inMotion) {
            m_inMotion = true;
            m_dispatcher.write("motion", true);
        }
        m_dispatcher.write("view.affine", *moved);
        // Starting a running timer restarts it: with poses written at 0 and 100 ms the motion ends
        // at 350 ms, not at 250.
        m_motionPause.start();
    }

    // May be called at any time: by the zero event, the pause timer or a hang-up. Forgetting the
    // previous time keeps the pause out of the next motion's first step, and the exchange makes
    // sure the end is written once per motion.
    void endMotion()
    {
        m_motionPause.stop();
        m_previousMotion.reset();
        if (!std::exchange(m_inMotion, false))
            return;
        m_dispatcher.write("motion", false);
    }

    void notify() const
    {
        if (m_listener)
            m_listener(m_connected);
    }

    Dispatcher &m_dispatcher;
    // Refers to the backend's own member, so a listener set later is heard without a new session;
    // the backend has to outlive the session.
    const std::function<void(bool)> &m_listener;
    QTimer m_retry;
    QTimer m_motionPause;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::optional<std::chrono::steady_clock::time_point> m_previousMotion;
    bool m_connected = false;
    bool m_inMotion = false;
};

SpacenavBackend::SpacenavBackend(std::chrono::milliseconds retryInterval)
    : m_retryInterval(retryInterval)
{
}

SpacenavBackend::~SpacenavBackend() = default;

Connection SpacenavBackend::open(std::string_view, const OpenOptions &, Dispatcher &dispatcher)
{
    // Tested before m_session is touched, so a refused open() leaves the running session alone,
    // even one that belongs to another backend object.
    if (spacenavTaken)
        throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy),
                                "the spacenavd connection of this process is in use");
    m_session = std::make_unique<Session>(dispatcher, m_retryInterval, m_listener);
    // Any number but 0 would do, since the client takes 0 as no connection and there is just one
    // session to name.
    return 1;
}

void SpacenavBackend::close(Connection)
{
    // Closing comes from the program's side going away, so the listener is not called any more.
    m_session.reset();
}

Result SpacenavBackend::read(Connection, std::string_view, Value &)
{
    // No properties are stored on this side; the session asks the program for what it needs.
    return noData;
}

Result SpacenavBackend::write(Connection, std::string_view, const Value &)
{
    // Accepts and discards the program's pushes, because move() reads the current values itself.
    return success;
}

Result SpacenavBackend::typeOf(Connection, std::string_view, ValueType &)
{
    return noData;
}

void SpacenavBackend::setDeviceListener(std::function<void(bool present)> listener)
{
    m_listener = std::move(listener);
    // An empty function removes the listener. Otherwise it hears the present state at once, which
    // is false before open().
    if (m_listener)
        m_listener(isDevicePresent());
}

bool SpacenavBackend::isDevicePresent() const
{
    return m_session && m_session->isConnected();
}

} // namespace tav::navlib
