#pragma once

#include <QString>
#include <QTextStream>
#include <chrono>
#include <mutex>

/**
 * Log lines on their way to standard output, kept in order and written in groups: one write
 * per group instead of one flushed write per line, so that writing the log is no longer on
 * the request's path. Adding and flushing may come from any thread (the stop deadline's last
 * words flush from their own); the stream is only touched under the writer's lock.
 */
class ConsoleLines {
public:
    /** Beyond this much waiting text the group is written at once. */
    static constexpr qsizetype FlushAtChars = 32 * 1024;

    explicit ConsoleLines(QTextStream& out) : m_out(out) {}
    ~ConsoleLines() { flush(); }
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    /** Queues one line; true when it was the first of a new group (time to arm a flush). */
    bool add(const QString& line);
    /** True when so much is waiting that it should be written now. */
    bool full() const;
    /** Writes what is waiting, in order. */
    void flush();
    /**
     * As flush(), but gives up after `wait` when another thread holds the stream (a write
     * blocked on a full pipe must not hold the forced end); false when it gave up.
     */
    bool flushWithin(std::chrono::milliseconds wait);

private:
    void writeLocked();

    QTextStream& m_out;
    std::timed_mutex m_writeMx; ///< held while the stream is written: groups never interleave
    mutable std::mutex m_pendingMx;
    QString m_pending;
};
