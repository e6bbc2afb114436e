#pragma once

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>

#include <memory>

namespace VelGui {
class GuiApplication;
}

// The event that drives the framework's loop from Qt's: one is queued to the application while the
// framework has work.
class BriselUpdateEvent : public QEvent
{
public:
    BriselUpdateEvent();

    // A user type Qt chose before main ran; it never changes afterwards.
    static const QEvent::Type eventType;
};

// The Qt application of the program. It embeds the framework's application object and, at every
// delivery of its update event, runs one pass of the framework's loop. The next update event is
// queued only while the framework's queue holds events (the scene engine's next frame) or when the
// framework is woken (requestFrameworkPass); in between Qt's loop sleeps.
class BriselGuiApplication : public QApplication
{
public:
    // Queues the first update event; it is delivered once the event loop runs.
    BriselGuiApplication(int &argc, char **argv);
    // The framework delivers what is still queued once, then the Qt application goes.
    ~BriselGuiApplication() override;

    VelGui::GuiApplication *guiApplication() const { return m_guiApplication.get(); }

    void postUpdateEvent();
    // Queues an update event unless one is queued already; the framework got work to do.
    void requestFrameworkPass();

protected:
    // Every event goes on to QApplication::event; the update event first runs the framework pass.
    bool event(QEvent *e) override;

private:
    void runFrameworkPass();

    std::unique_ptr<VelGui::GuiApplication> m_guiApplication;
    bool m_updateQueued = false;
};
