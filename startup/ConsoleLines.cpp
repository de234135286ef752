#include "ConsoleLines.h"

bool ConsoleLines::add(const QString& line) {
    const std::lock_guard lock(m_pendingMx);
    const bool first = m_pending.isEmpty();
    m_pending += line;
    m_pending += u'\n';
    return first;
}

bool ConsoleLines::full() const {
    const std::lock_guard lock(m_pendingMx);
    return m_pending.size() >= FlushAtChars;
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
