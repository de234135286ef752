/*
 * Gathers answers until a slow gateway, a full group or the age of the oldest one makes them due.
 */
#include "OutcomeGroup.h"

#include <utility>

void OutcomeGroup::add(qint64 msgId, qint64 rc) {
    // Later answers do not restart the clock, so they cannot prolong the hold.
    if (m_rows.isEmpty())
        m_first.start();
    m_rows.append({msgId, rc});
}

bool OutcomeGroup::due(qint64 lastWaitMs) const {
    return !m_rows.isEmpty() && (lastWaitMs >= SlowAnswerMs || m_rows.size() >= MaxRows ||
                                 m_first.elapsed() >= MaxHoldMs);
}

QVector<QPair<qint64, qint64>> OutcomeGroup::take() {
    return std::exchange(m_rows, {});
}
