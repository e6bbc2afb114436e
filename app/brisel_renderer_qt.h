#pragma once

#include <renderer/brisel/brisel_renderer.h>

#include <QtCore/QTimer>

#include <chrono>
#include <memory>

class BriselWindowQt;
class QMouseEvent;
class QObject;
class QWindow;

// The application's renderer bound to the program's Qt render window. Its engine draws frames on
// demand: a frame it asks for wakes the application's pump, a frame due later (a video's) is asked
// for by a timer, and the window's size changes and exposures ask for one. On a device that draws on
// the processor a frame is presented once a timer finds it drawn, so that the GUI thread never
// waits out its drawing; a frame drawn for longer than OverdueFrame is reported ("frame_overdue"
// true, and false once it is shown), so that the window shows that it is working.
class BriselRendererQt : public tav::brisel::BriselRenderer
{
public:
    static constexpr std::chrono::milliseconds OverdueFrame{ 500 };

    // Neither the window nor the camera is owned; both must outlive the renderer.
    BriselRendererQt(BriselWindowQt *window, const tav::StereoCamera &camera, tav::brisel::RendererCallback callback);
    ~BriselRendererQt() override;

    // The Qt window the renderer draws into.
    QWindow *window() const;

    // Hands a press, release or move to the renderer's mouse handling as the framework's event;
    // other types are dropped.
    void forwardMouseEvent(QMouseEvent *event);

private:
    // The frame that waited for its drawing was shown.
    void frameShown();

    std::unique_ptr<QObject> m_windowWatcher;
    QTimer m_frameTimer;
    // While a frame drawn by the processor waits for its present: looks every few milliseconds.
    QTimer m_presentTimer;
    // Runs from the time a frame begins to wait for its drawing; past it the frame is overdue.
    QTimer m_overdueTimer;
    bool m_frameOverdue = false;
    Brisel::AspectEngine::Clock::time_point m_frameDue{};
};
