#pragma once

#include "common/ThreadAnnotations.h"

#include <QString>
#include <QTextStream>
#include <chrono>
#include <thread>

/**
 * Log lines on their way to standard output, written in order by a thread of their own: the
 * station's thread only queues a line, so that writing the log is no longer on the request's
 * path, and a line still reaches the console within moments while that thread waits on a peer.
 * The lines of a few milliseconds go out together, in one write. Flushing may come
 * from any thread (the stop deadline's last words flush from their own); the stream is only
 * touched under the writer's lock.
 */
class ConsoleLines {
public:
    /** How long the writer lets a group gather before writing it. */
    static constexpr std::chrono::milliseconds GatherFor{5};

    explicit ConsoleLines(QTextStream& out);
    /** Writes what is still waiting. */
    ~ConsoleLines();
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    /** Queues one line (a newline is added). */
    void add(const QString& line) EXCLUDES(m_pendingMx);
    /** Writes what is waiting, in order, before returning. */
    void flush() EXCLUDES(m_writeMx);
    /**
     * As flush(), but gives up after `wait` when another thread holds the stream (a write
     * blocked on a full pipe must not hold the forced end); false when it gave up.
     */
    bool flushWithin(std::chrono::milliseconds wait) EXCLUDES(m_writeMx);

private:
    void writeLocked() REQUIRES(m_writeMx) EXCLUDES(m_pendingMx);
    void writerLoop() EXCLUDES(m_pendingMx, m_writeMx);

    TimedMutex m_writeMx; ///< held while the stream is written: groups never interleave
    QTextStream& m_out GUARDED_BY(m_writeMx);
    // Guarded by the pending lock: the station's thread queues, the writer takes.
    Mutex m_pendingMx;
    CondVar m_wake;
    QString m_pending GUARDED_BY(m_pendingMx);
    bool m_ending GUARDED_BY(m_pendingMx) = false;
    std::thread m_writer;
};
