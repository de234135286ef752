#include "GatewayWatch.h"

GatewayWatch::Change GatewayWatch::answered(qint64 rc, const QDateTime& now) {
    if (!transportFailure(rc)) {
        m_failures = 0;
        if (!m_away)
            return Change::None;
        m_away = false;
        return Change::Back;
    }
    if (m_away || ++m_failures < FailuresInARow)
        return Change::None;
    m_away = true;
    m_nextTry = now.addMSecs(TryMs);
    return Change::Lost;
}

bool GatewayWatch::tryDue(const QDateTime& now) {
    if (!m_away)
        return true;
    if (now < m_nextTry)
        return false;
    m_nextTry = now.addMSecs(TryMs);
    return true;
}
