#include "SendPacer.h"

#include <algorithm>

SendPacer::SendPacer(int maxRate) {
    setMaxRate(maxRate);
}

void SendPacer::setMaxRate(int maxRate) {
    m_maxRate = std::max(0, maxRate);
    m_starts.clear();
    m_starts.reserve(m_maxRate);
    m_next = 0;
    m_last = 0;
}

qint64 SendPacer::waitMs(const QDateTime& now) const {
    if (m_maxRate <= 0 || m_starts.isEmpty())
        return 0;
    const qint64 t = now.toMSecsSinceEpoch();
    // Even spacing, so a backlog does not leave in bursts at the start of every second.
    qint64 until = m_last + 1000 / m_maxRate;
    // The start MaxRate back must lie a full second behind: then every window [a, a + 1 s)
    // holds at most MaxRate starts.
    if (m_starts.size() == m_maxRate)
        until = std::max(until, m_starts[m_next] + 1000);
    // Never more than a second: a clock set back must not stall the pass for as long.
    return std::clamp<qint64>(until - t, 0, 1000);
}

void SendPacer::started(const QDateTime& now) {
    if (m_maxRate <= 0)
        return;
    const qint64 t = now.toMSecsSinceEpoch();
    m_last = t;
    if (m_starts.size() < m_maxRate) {
        m_starts.append(t);
        return;
    }
    m_starts[m_next] = t;
    m_next = (m_next + 1) % m_maxRate;
}
