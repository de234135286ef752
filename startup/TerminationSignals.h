#pragma once

#include "common/ThreadAnnotations.h"

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

/**
 * Turns SIGTERM and SIGINT into a Qt signal on the event loop (the handler only writes a byte
 * to a socket pair), so they close the program as a system shutdown does. The handler also
 * starts the stop deadline. The gateway requests in flight are left to answer, so that their
 * rows are recorded rather than sent again after the restart; those still unanswered after
 * AbandonAfterMs are abandoned. Should the close not have ended the process by the deadline
 * (a database that does not answer holds the thread), the deadline runs the last words (what
 * must reach the disk) on its own thread and ends the process with the normal exit status.
 */
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    /** Time from the stop request to the forced end: within the three seconds a stop may take. */
    static constexpr int StopDeadlineMs = 2800;
    /** Time from the stop request to abandoning the gateway requests still unanswered. */
    static constexpr int AbandonAfterMs = 2000;

    explicit TerminationSignals(QObject* parent = nullptr, int stopDeadlineMs = StopDeadlineMs,
                                int abandonAfterMs = AbandonAfterMs);
    ~TerminationSignals() override;

    /** Runs on the deadline's thread just before the forced end; must be thread-safe. */
    void setLastWords(std::function<void()> lastWords) EXCLUDES(m_lastWordsMx);
    /** Status of the forced end (default 0, as after an ordinary stop). */
    void setExitStatus(int status);
    /** Starts the deadline without a signal, e.g. once the window has closed. */
    void startStopDeadline();

signals:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    void deadlineLoop() EXCLUDES(m_lastWordsMx);

    QSocketNotifier* m_notifier = nullptr;
    int m_deadlineMs;
    int m_abandonMs;
    // The deadline's thread runs the last words the station's thread sets.
    Mutex m_lastWordsMx;
    std::function<void()> m_lastWords GUARDED_BY(m_lastWordsMx);
    struct Thread;
    std::unique_ptr<Thread> m_thread;
    int m_deadlineFds[2] = {-1, -1}; ///< 'S' starts the countdown, 'Q' ends the thread
};
