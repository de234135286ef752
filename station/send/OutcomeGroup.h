#pragma once

#include <QElapsedTimer>
#include <QPair>
#include <QVector>

/**
 * The answers one gateway session has had and not yet written, so that a gateway answering
 * faster than a commit gets one commit per few dozen rows instead of one per row. A gateway
 * that keeps the pass waiting for its answers leaves the time for a commit per row: each is
 * written at once, as it always was. Every answer is in the claim journal before it waits here.
 */
class OutcomeGroup {
public:
    /** Most answers written together. */
    static constexpr int MaxRows = 64;
    /** Longest an answer waits for its row's write. */
    static constexpr int MaxHoldMs = 10;
    /** A wait for an answer this long leaves room for a commit per row. */
    static constexpr int SlowAnswerMs = 2;

    void add(qint64 msgId, qint64 rc);
    /** Due for writing, given how long the last answer kept the pass waiting. */
    bool due(qint64 lastWaitMs) const;
    bool isEmpty() const { return m_rows.isEmpty(); }
    /** The answers, oldest first; the group is empty afterwards. */
    QVector<QPair<qint64, qint64>> take();

private:
    QVector<QPair<qint64, qint64>> m_rows;
    QElapsedTimer m_first; ///< since the oldest answer came
};
