#include "StationThread.h"

#include "StationHost.h"
#include "station/Dispatcher.h"

#include <QSemaphore>
#include <QThread>

/** The thread itself: the host and the dispatcher live on its stack, from its start to its end. */
class StationThread::Loop final : public QThread {
public:
    Loop(StationThread& owner, StationWindow& window, DispatcherObserver& windowState,
         ProgramPaths paths, const Clock& clock, TimerFactory& timers)
        : m_owner(owner), m_window(window), m_windowState(windowState), m_paths(std::move(paths)),
          m_clock(clock), m_timers(timers) {}

    /** Released once the dispatcher is made and loaded. */
    QSemaphore ready;

protected:
    void run() override {
        // The host first: the dispatcher reports to it until its own end.
        StationHost host(m_window, m_windowState, m_clock, m_owner.m_windowSide);
        Dispatcher dispatcher(host, m_clock, m_paths, m_timers);
        dispatcher.setObserver(&host);
        dispatcher.Form_Load();
        m_owner.started(host, dispatcher);
        ready.release();
        exec();
        m_owner.ending();
    }

private:
    StationThread& m_owner;
    StationWindow& m_window;
    DispatcherObserver& m_windowState;
    const ProgramPaths m_paths;
    const Clock& m_clock;
    TimerFactory& m_timers;
};

StationThread::StationThread(StationWindow& window, DispatcherObserver& windowState,
                             ProgramPaths paths, const Clock& clock, TimerFactory& timers)
    : m_loop(std::make_unique<Loop>(*this, window, windowState, std::move(paths), clock, timers)) {
    m_loop->setObjectName(QStringLiteral("station"));
    m_loop->start();
    // Making the dispatcher opens the spool and reads the settings; nothing of it waits for
    // the window, whose thread waits here before it shows anything.
    m_loop->ready.acquire();
}

StationThread::~StationThread() {
    stop();
}

void StationThread::started(StationHost& host, Dispatcher& dispatcher) {
    m_host = &host;
    m_dispatcher = &dispatcher;
    m_activityFilePath = host.activityFile().path();
    const MutexLock lock(m_endMx);
    m_securable = &dispatcher;
}

void StationThread::ending() {
    const MutexLock lock(m_endMx);
    m_securable = nullptr;
}

void StationThread::post(std::function<void(Dispatcher&)> command) {
    if (!m_host)
        return;
    QMetaObject::invokeMethod(
        m_host, [dispatcher = m_dispatcher, command = std::move(command)] { command(*dispatcher); },
        Qt::QueuedConnection);
}

void StationThread::fileLine(const QString& stampedLine) {
    if (!m_host)
        return;
    QMetaObject::invokeMethod(
        m_host, [host = m_host, stampedLine] { host->fileLine(stampedLine); },
        Qt::QueuedConnection);
}

void StationThread::stop() {
    if (!m_host)
        return;
    // Queued behind what the window passed on before (a close, a shutdown's unload); the end of
    // the loop also ends any question the station still waits for.
    QMetaObject::invokeMethod(
        m_host, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    m_loop->wait();
    m_host = nullptr;
    m_dispatcher = nullptr;
}

void StationThread::secureForExit() {
    const MutexLock lock(m_endMx);
    if (m_securable)
        m_securable->secureForExit();
}
