#include "ConsoleLines.h"

ConsoleLines::ConsoleLines(QTextStream& out) : m_out(out), m_writer([this] { writerLoop(); }) {}

ConsoleLines::~ConsoleLines() {
    {
        const std::lock_guard lock(m_pendingMx);
        m_ending = true;
    }
    m_wake.notify_one();
    m_writer.join();
    flush();
}

void ConsoleLines::add(const QString& line) {
    bool first = false;
    {
        const std::lock_guard lock(m_pendingMx);
        first = m_pending.isEmpty();
        m_pending += line;
        m_pending += u'\n';
    }
    // Lines added while the writer is busy join its next group without waking it again.
    if (first)
        m_wake.notify_one();
}

void ConsoleLines::flush() {
    const std::lock_guard lock(m_writeMx);
    writeLocked();
}

bool ConsoleLines::flushWithin(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_writeMx, std::defer_lock);
    if (!lock.try_lock_for(wait))
        return false;
    writeLocked();
    return true;
}

void ConsoleLines::writeLocked() {
    // Taken out under the writer's lock, so a group taken later is never written earlier.
    QString group;
    {
        const std::lock_guard lock(m_pendingMx);
        group.swap(m_pending);
    }
    if (group.isEmpty())
        return;
    m_out << group;
    m_out.flush();
}

void ConsoleLines::writerLoop() {
    for (;;) {
        {
            std::unique_lock lock(m_pendingMx);
            m_wake.wait(lock, [this] { return m_ending || !m_pending.isEmpty(); });
            // A moment for the lines that follow to join this group: the station's thread
            // then wakes this one once per group, not once per line.
            if (m_wake.wait_for(lock, GatherFor, [this] { return m_ending; }))
                return;
        }
        flush();
    }
}
