// One pass of the pump with nothing queued in the framework (one zero-timeout poll of the
// framework's platform loop and one repost) against posting and delivering a plain custom Qt event.
#include <app/brisel_gui_application.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <benchmark/benchmark.h>

namespace {

BriselGuiApplication &application()
{
    // Kept to the end of the process: Qt allows one application object, made once.
    static BriselGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pump_benchmark";
        static char *argv[] = { name, nullptr };
        return new BriselGuiApplication(argc, argv);
    }();
    return *app;
}

class CountingReceiver : public QObject
{
public:
    int received = 0;
    bool event(QEvent *) override
    {
        ++received;
        return true;
    }
};

void PumpPass(benchmark::State &state)
{
    BriselGuiApplication &app = application();
    for (auto _ : state)
        QCoreApplication::sendPostedEvents(&app, BriselUpdateEvent::eventType);
}

void PumpPass_Reference(benchmark::State &state)
{
    application();
    CountingReceiver receiver;
    const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    for (auto _ : state) {
        QCoreApplication::postEvent(&receiver, new QEvent(type));
        QCoreApplication::sendPostedEvents(&receiver, type);
    }
    benchmark::DoNotOptimize(receiver.received);
}

BENCHMARK(PumpPass);
BENCHMARK(PumpPass_Reference);

} // namespace
