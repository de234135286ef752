#pragma once

#include "common/ThreadAnnotations.h"
#include "store/ProgramPaths.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Clock;
class Dispatcher;
class DispatcherObserver;
class StationHost;
class StationWindow;
class TimerFactory;

/**
 * The station's own thread, with its own event loop. It owns the dispatcher with its timers,
 * connections and files, and the host (StationHost) that carries what the dispatcher reports to
 * the window. The window hands it its commands queued and never waits for it while it runs: only
 * for its start (the dispatcher made, the settings read) and its end. Made and used on the
 * window's thread, except where a member says otherwise.
 */
class StationThread {
public:
    /** Starts the thread and waits until its dispatcher is made and has loaded. */
    StationThread(StationWindow& window, DispatcherObserver& windowState, ProgramPaths paths,
                  const Clock& clock, TimerFactory& timers);
    ~StationThread();
    StationThread(const StationThread&) = delete;
    StationThread& operator=(const StationThread&) = delete;

    /**
     * The station thread's: use it through post(). Read here only what it no longer changes
     * (after the station has reported that it changed, say).
     */
    Dispatcher& dispatcher() { return *m_dispatcher; }
    /** Runs `command` on the station's thread after everything posted before; none after stop. */
    void post(std::function<void(Dispatcher&)> command);
    /** A stamped line of the window's own into the activity file. */
    void fileLine(const QString& stampedLine);
    const QString& activityFilePath() const { return m_activityFilePath; }

    /**
     * Ends the thread once it has run everything posted before (a close among them), and waits
     * for it: the dispatcher ends on it. Questions still open then count as unanswered.
     */
    void stop();
    /**
     * For the stop deadline, on its thread, while the station's thread is held (a database that
     * does not answer): what only this process knows goes to the disk. Any thread.
     */
    void secureForExit() EXCLUDES(m_endMx);

private:
    class Loop;

    /** On the station's thread, before its loop runs and after it ended. */
    void started(StationHost& host, Dispatcher& dispatcher) EXCLUDES(m_endMx);
    void ending() EXCLUDES(m_endMx);

    // The window's thread owns these; the station's thread sets them before it lets the
    // constructor go on.
    QObject m_windowSide; ///< the window's end of the host's calls
    std::unique_ptr<Loop> m_loop;
    StationHost* m_host = nullptr;
    Dispatcher* m_dispatcher = nullptr;
    QString m_activityFilePath;

    // The stop deadline's thread reads the dispatcher while the station's thread may end it.
    Mutex m_endMx;
    Dispatcher* m_securable GUARDED_BY(m_endMx) = nullptr;
};
