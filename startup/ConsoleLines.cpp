#include "ConsoleLines.h"

ConsoleLines::ConsoleLines(QTextStream& out) : m_out(out), m_writer([this] { writerLoop(); }) {}

ConsoleLines::~ConsoleLines() {
    {
        const MutexLock lock(m_pendingMx);
        m_ending = true;
    }
    m_wake.notifyOne();
    m_writer.join();
    flush();
}

void ConsoleLines::add(const QString& line) {
    bool first = false;
    {
        const MutexLock lock(m_pendingMx);
        first = m_pending.isEmpty();
        m_pending += line;
        m_pending += u'\n';
    }
    // Lines added while the writer is busy join its next group without waking it again.
    if (first)
        m_wake.notifyOne();
}

void ConsoleLines::flush() {
    const MutexLock lock(m_writeMx);
    writeLocked();
}

bool ConsoleLines::flushWithin(std::chrono::milliseconds wait) {
    if (!m_writeMx.tryLockFor(wait))
        return false;
    const MutexLock lock(m_writeMx, adoptLock);
    writeLocked();
    return true;
}

void ConsoleLines::writeLocked() {
    // Taken out under the writer's lock, so a group taken later is never written earlier.
    QString group;
    {
        const MutexLock lock(m_pendingMx);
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
            const MutexLock lock(m_pendingMx);
            m_wake.wait(m_pendingMx, [this]() REQUIRES(m_pendingMx) {
                return m_ending || !m_pending.isEmpty();
            });
            // A moment for the lines that follow to join this group: the station's thread
            // then wakes this one once per group, not once per line.
            if (m_wake.waitFor(m_pendingMx, GatherFor,
                               [this]() REQUIRES(m_pendingMx) { return m_ending; }))
                return;
        }
        flush();
    }
}
