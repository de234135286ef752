/*
 * Turns reported connection outcomes into a wait and a choice of log lines; it sleeps nowhere
 * itself.
 */
#include "ReconnectPacer.h"

#include <algorithm>

ReconnectPacer::TryLog ReconnectPacer::tryLog(const QDateTime& now) {
    if (!m_everConnected)
        return TryLog::Shown;
    if (m_backOffs > 0 && m_lastConnected)
        return TryLog::Quiet;
    // No logged try yet, or a clock set back since the last one, gives a negative span, and the
    // try is shown.
    const qint64 since = m_lastLogged.isValid() ? m_lastLogged.msecsTo(now) : -1;
    if (since >= 0 && since < LoggedTryMs)
        return TryLog::QuietUnlessConnected;
    m_lastLogged = now;
    return TryLog::Shown;
}

void ReconnectPacer::connectFailed() {
    m_lastConnected = false;
}

int ReconnectPacer::retryMs() const {
    return m_everConnected ? AwayTryMs : LoggedTryMs;
}

void ReconnectPacer::connected() {
    m_lastConnected = true;
    m_everConnected = true;
    m_worked = false;
    // The first try after the next loss of the server is shown again.
    m_lastLogged = QDateTime();
}

void ReconnectPacer::worked() {
    m_worked = true;
    m_backOffs = 0;
}

int ReconnectPacer::passFailed() {
    if (m_worked)
        return AfterWorkMs;
    ++m_backOffs;
    long long ms = FirstBackOffMs;
    // Doubling stops at the cap, so a long run of failures cannot overflow: the fifth waits 16000
    // ms, the sixth reaches 32000 and is cut to 30000.
    for (int i = 1; i < m_backOffs && ms < MaxBackOffMs; ++i)
        ms *= 2;
    return static_cast<int>(std::min<long long>(ms, MaxBackOffMs));
}
