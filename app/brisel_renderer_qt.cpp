#include <app/brisel_renderer_qt.h>

#include <app/brisel_gui_application.h>
#include <app/brisel_window_qt.h>
#include <app/mouse_conversion.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtGui/QWindow>

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

namespace {

// Asks the engine for a frame when the render window changes size or is exposed.
class WindowChangeWatcher : public QObject
{
public:
    explicit WindowChangeWatcher(Brisel::AspectEngine &engine)
        : m_engine(engine)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::UpdateRequest:
        case QEvent::PlatformSurface:
            m_engine.requestFrame();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Brisel::AspectEngine &m_engine;
};

} // namespace

BriselRendererQt::BriselRendererQt(BriselWindowQt *window, const tav::StereoCamera &camera,
                                   tav::brisel::RendererCallback callback)
    : BriselRenderer(window, camera, std::move(callback))
    , m_windowWatcher(std::make_unique<WindowChangeWatcher>(aspectEngine()))
{
    // The pump sleeps while the framework's queue is empty; a frame the engine asks for wakes it.
    aspectEngine().updatePosted.connect([] {
        if (auto *application = dynamic_cast<BriselGuiApplication *>(QCoreApplication::instance()))
            application->requestFrameworkPass();
    });
    if (QWindow *qtWindow = window->window())
        qtWindow->installEventFilter(m_windowWatcher.get());
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_frameTimer, &QTimer::timeout, &m_frameTimer, [this] { aspectEngine().requestFrame(); });
    // The earliest time asked for wins: a later request (a retry) must not put off a video frame.
    aspectEngine().frameDueAt.connect([this](Brisel::AspectEngine::Clock::time_point due) {
        if (m_frameTimer.isActive() && m_frameDue <= due)
            return;
        m_frameDue = due;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Brisel::AspectEngine::Clock::now());
        m_frameTimer.start(std::max(wait, std::chrono::milliseconds(0)));
    });
    m_presentTimer.setInterval(std::chrono::milliseconds(4));
    QObject::connect(&m_presentTimer, &QTimer::timeout, &m_presentTimer, [this] {
        if (presentDrawnFrame())
            frameShown();
    });
    m_overdueTimer.setSingleShot(true);
    m_overdueTimer.setInterval(OverdueFrame);
    QObject::connect(&m_overdueTimer, &QTimer::timeout, &m_overdueTimer, [this] {
        m_frameOverdue = true;
        report("frame_overdue", true);
    });
    presentFramesWhenDrawn([this] {
        if (!m_presentTimer.isActive())
            m_presentTimer.start();
        if (!m_frameOverdue && !m_overdueTimer.isActive())
            m_overdueTimer.start();
    });
    // From another thread: the call is queued to the timer's (the GUI) thread, and dropped with it.
    setFrameWake([this] {
        QMetaObject::invokeMethod(&m_frameTimer, [this] { answerFrameWake(); }, Qt::QueuedConnection);
    });
}

BriselRendererQt::~BriselRendererQt()
{
    setFrameWake({});
    presentFramesWhenDrawn({});
    if (QWindow *qtWindow = window())
        qtWindow->removeEventFilter(m_windowWatcher.get());
}

void BriselRendererQt::frameShown()
{
    m_presentTimer.stop();
    m_overdueTimer.stop();
    if (std::exchange(m_frameOverdue, false))
        report("frame_overdue", false);
}

QWindow *BriselRendererQt::window() const
{
    // Only a BriselWindowQt was ever given to the base.
    return static_cast<BriselWindowQt *>(BriselRenderer::window())->window();
}

void BriselRendererQt::forwardMouseEvent(QMouseEvent *event)
{
    tav::qt::FrameworkMouseEvent converted = tav::qt::convertMouseEvent(*event, *window());
    std::visit(
            [this](auto &frameworkEvent) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(frameworkEvent)>, std::monostate>)
                    handleMouseEvent(&frameworkEvent);
            },
            converted);
}
