#include <app/brisel_gui_application.h>

#include <VelFoundation/event_loop.h>
#include <VelGui/gui_application.h>

#include <QtCore/QtDebug>

#include <exception>

const QEvent::Type BriselUpdateEvent::eventType = static_cast<QEvent::Type>(QEvent::registerEventType());

BriselUpdateEvent::BriselUpdateEvent()
    : QEvent(eventType)
{
}

BriselGuiApplication::BriselGuiApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_guiApplication(std::make_unique<VelGui::GuiApplication>())
{
    postUpdateEvent();
}

BriselGuiApplication::~BriselGuiApplication()
{
    m_guiApplication.reset();
}

void BriselGuiApplication::postUpdateEvent()
{
    QCoreApplication::postEvent(this, new BriselUpdateEvent, Qt::NormalEventPriority);
}

void BriselGuiApplication::requestFrameworkPass()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    postUpdateEvent();
}

bool BriselGuiApplication::event(QEvent *e)
{
    if (e->type() == BriselUpdateEvent::eventType) {
        m_updateQueued = false;
        runFrameworkPass();
        if (m_guiApplication->eventLoop()->queuedEventCount() > 0)
            requestFrameworkPass();
    }
    return QApplication::event(e);
}

void BriselGuiApplication::runFrameworkPass()
{
    // An exception must not unwind through Qt's event loop: that would end the process without the
    // teardown. The loop ends instead, with a failure exit code, and main tears down in order.
    try {
        m_guiApplication->processEvents(0);
    } catch (const std::exception &error) {
        qCritical().noquote() << error.what();
        QCoreApplication::exit(1);
    }
}
