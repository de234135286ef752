#pragma once

#include "PoolQueueDepth.h"
#include "SliceSteps.h"
#include "gateway/GatewaySessionPool.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPair>
#include <exception>
#include <functional>

/**
 * Rows over several gateway sessions: up to one submission in flight per session and at least as
 * many waiting in the pool (more while writing the answers takes long, PoolQueueDepth), each
 * answer written and logged as it arrives, and more rows asked for while the sessions still have
 * work, so that a stream of slices never waits with idle sessions for its last answers. Lives for
 * one slice or one stream.
 */
class PooledStream {
public:
    /**
     * Claims more rows onto the end of the list (given the rows answered so far); false once
     * nothing more will come.
     */
    using MoreRows = std::function<bool(QVector<ClaimedRow>& rows, qint64 answered)>;

    /** `more` empty: the rows given are all; `mayGiveBack` as for SerialSlice. */
    PooledStream(SliceSteps& steps, GatewaySessionPool& sessions, QVector<ClaimedRow> rows,
                 bool mayGiveBack, MoreRows more);

    SliceResult run();

private:
    /** Gives the sessions their next rows (as long as no stop, failure or rate cap holds). */
    void refill();
    /** Claims the next rows once few are left to hand out. */
    void claimAhead();
    /** Hands the next row to the sessions (or gives old ones back); false when none may go. */
    bool handOutNext();
    /** Writes, reports and logs the answers of one collect(), then yields. */
    void answered(const QVector<GatewaySessionPool::Result>& group);
    /** Writes the answers of `group` in one go; false when the host kept them instead. */
    bool writeAnswers(const QVector<GatewaySessionPool::Result>& group);
    /** Rows claimed and not yet at work: those not handed out, and those waiting in the pool
     *  beyond one per session (the queue's depth must not make the pass hold more rows). */
    qsizetype rowsAhead() const;
    /** Deepens or flattens the pool's queue after a group whose write took `writeMs`. */
    void adjustQueueDepth(qsizetype answers, double writeMs);
    /** In a catch block: the pass fails once the rows already out are answered. */
    void fail();
    /**
     * Before a failure ends the pass: the rows claimed and never handed out, or cancelled in the
     * pool, go back to pending at once where the connection still takes it (else the claim
     * journal names them for the reconnection).
     */
    void giveBackUnsent();
    void noteStop();
    static bool recorded(const GatewaySessionPool::Result& result, const ClaimedRow& row);

    SliceSteps& m_steps;
    SendPassHost& m_host;
    GatewaySessionPool& m_sessions;
    const bool m_mayGiveBack;
    const MoreRows m_more;

    // `m_rows` holds the rows not yet handed to the sessions from `m_next` on; a row handed out
    // waits in `m_out` under its tag until answered, so a long pass holds only what is at work.
    QVector<ClaimedRow> m_rows;
    qsizetype m_next = 0;
    qint64 m_nextTag = 0;
    QHash<qint64, ClaimedRow> m_out;
    QVector<ClaimedRow> m_cancelled; ///< taken back from the pool at a stop or failure, unsent
    qint64 m_answeredRows = 0;

    bool m_stopping = false;
    bool m_exhausted; ///< no more rows will be claimed
    std::exception_ptr m_failure;
    int m_pauseMs = 0; ///< how long the rate cap holds the next start
    int m_given = 0;

    PoolQueueDepth m_depth;
    int m_queueDepth = 1;       ///< as last given to the pool
    QElapsedTimer m_sinceGroup; ///< since the last group of answers came

    // The answers of one collect() and their rows (kept to reuse their room).
    QVector<QPair<qint64, qint64>> m_outcomes;
    QVector<ClaimedRow> m_answeredRowsOf;
};
