#pragma once

#include <VelBindings/connection_evaluator.h>

#include <memory>
#include <mutex>

namespace VelFoundation {

class AbstractPlatformEventLoop;
class AbstractPlatformTimer;
class Postman;
class SocketNotifier;
class Timer;

// The evaluator of deferred slot invocations that a platform loop runs after each wait; queuing an
// invocation, from any thread, wakes the loop.
class ConnectionEvaluator : public VelBindings::ConnectionEvaluator
{
public:
    explicit ConnectionEvaluator(AbstractPlatformEventLoop *loop)
        : m_loop(loop)
    {
    }

    AbstractPlatformEventLoop *loop() const;
    // Stops waking the loop. Returns once no other thread is waking it any more, so the loop may
    // be destroyed right after.
    void clearLoop();

protected:
    void invocationQueued() override;

private:
    mutable std::mutex m_loopMutex;
    AbstractPlatformEventLoop *m_loop; // under m_loopMutex
};

// Waits for and wakes on platform events; one per event loop.
class AbstractPlatformEventLoop
{
public:
    AbstractPlatformEventLoop();
    AbstractPlatformEventLoop(const AbstractPlatformEventLoop &) = delete;
    AbstractPlatformEventLoop &operator=(const AbstractPlatformEventLoop &) = delete;
    // The evaluator may outlive the loop; it stops waking it first. A loop whose own destructor
    // frees what wakeUp uses calls stopWakeUpsByEvaluator before that.
    virtual ~AbstractPlatformEventLoop();

    // Ends a wait in progress, or makes the next one return at once. Callable from any thread.
    virtual void wakeUp() = 0;
    virtual bool registerNotifier(SocketNotifier *notifier) = 0;
    virtual bool unregisterNotifier(SocketNotifier *notifier) = 0;
    virtual std::unique_ptr<AbstractPlatformTimer> createPlatformTimer(Timer *timer) = 0;
    // 0: poll without waiting; -1: no time limit.
    virtual void waitForPlatformEvents(int timeoutMs) = 0;

    // The platform wait, then the deferred slot invocations.
    void waitForEvents(int timeoutMs);

    std::shared_ptr<ConnectionEvaluator> connectionEvaluator() const { return m_connectionEvaluator; }
    Postman *postman() const { return m_postman; }
    void setPostman(Postman *postman) { m_postman = postman; }

protected:
    void stopWakeUpsByEvaluator();

private:
    Postman *m_postman = nullptr;
    std::shared_ptr<ConnectionEvaluator> m_connectionEvaluator;
};

// The platform side of a timer; armed while its timer runs.
class AbstractPlatformTimer
{
public:
    virtual ~AbstractPlatformTimer() = default;
};

} // namespace VelFoundation
