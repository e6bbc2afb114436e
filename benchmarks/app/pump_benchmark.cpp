// One pass of the pump with nothing queued in the framework (the wake that queues its update event,
// its delivery and one zero-timeout poll of the framework's platform loop) against posting and
// delivering a plain custom Qt event. With nothing to do the pump queues no further pass.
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
    // Delivering every queued event, as Qt's loop does, lets Qt drop what it delivered; delivering by
    // receiver and type would leave the list growing under both sides.
    for (auto _ : state) {
        app.requestFrameworkPass();
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(&app);
}

void PumpPass_Reference(benchmark::State &state)
{
    // The pump's update event, queued by its constructor, goes with the first delivery; then the
    // pump, with nothing to do, queues no more.
    application();
    CountingReceiver receiver;
    const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    for (auto _ : state) {
        QCoreApplication::postEvent(&receiver, new QEvent(type));
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(receiver.received);
}

BENCHMARK(PumpPass);
BENCHMARK(PumpPass_Reference);

} // namespace
