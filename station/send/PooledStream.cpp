// The send pass over several gateway sessions ([Gateway] Connections above 1).
#include "PooledStream.h"

#include "SendPacer.h"
#include "SendPassHost.h"
#include "common/Clock.h"

#include <algorithm>

namespace {
// How long one wait for answers may hold the event loop before the pass yields anyway.
constexpr int AnswerWaitMs = 100;
// Rows claimed and not yet handed to the sessions, below which the next slice is claimed: the
// sessions keep working on the rows they hold while it is.
constexpr int ClaimAheadRows = 50;
} // namespace

PooledStream::PooledStream(SliceSteps& steps, GatewaySessionPool& sessions,
                           QVector<ClaimedRow> rows, bool mayGiveBack, MoreRows more)
    : m_steps(steps), m_host(steps.host()), m_sessions(sessions), m_mayGiveBack(mayGiveBack),
      m_more(std::move(more)), m_rows(std::move(rows)), m_exhausted(!m_more) {
    m_sessions.setQueueDepth(m_queueDepth); // learnt afresh by each pass
}

SliceResult PooledStream::run() {
    for (;;) {
        refill();
        if (m_sessions.inFlight() == 0 && m_sessions.ready() == 0 && m_sessions.queued() == 0) {
            // Every submission started has been answered: a stop or the end of the rows ends
            // it here; only the rate cap makes it wait.
            if (m_stopping || (m_next >= m_rows.size() && m_exhausted))
                break;
            if (m_pauseMs > 0) {
                m_host.sendPause(m_pauseMs);
                noteStop();
            }
            continue;
        }
        const QVector<GatewaySessionPool::Result> done =
            m_sessions.collect(m_pauseMs > 0 ? std::min(m_pauseMs, AnswerWaitMs) : AnswerWaitMs);
        if (!done.isEmpty()) {
            // The sessions these answers freed start their next rows before the answers are
            // written: the gateway works on them meanwhile.
            refill();
            answered(done);
        } else {
            // A slow gateway must not keep the window, a stop or the upkeep waiting.
            m_host.sendYield();
            noteStop();
        }
    }
    if (m_failure) {
        if (m_mayGiveBack)
            giveBackUnsent();
        std::rethrow_exception(m_failure);
    }
    return {.stopped = m_stopping, .given = m_given};
}

void PooledStream::giveBackUnsent() {
    QVector<ClaimedRow> unsent = std::move(m_cancelled);
    for (qsizetype i = m_next; i < m_rows.size(); ++i)
        unsent.append(m_rows[i]);
    if (unsent.isEmpty())
        return;
    try {
        m_given += m_steps.giveBack(unsent, 0);
        m_host.sendUnsentGivenBack();
    } catch (...) {
        // The connection is gone: the reconnection gives them back, as the journal names them.
    }
}

void PooledStream::noteStop() {
    if (m_host.sendStopRequested())
        m_stopping = true;
}

void PooledStream::fail() {
    if (!m_failure)
        m_failure = std::current_exception();
    m_stopping = true;
}

void PooledStream::refill() {
    // Without a rate cap a row may also wait in the pool, for the first session to finish.
    m_pauseMs = 0;
    while (!m_stopping) {
        claimAhead();
        if (m_stopping || !handOutNext())
            break;
    }
    // Rows waiting in the pool were never started: a stop leaves them claimed and unsent (the
    // station gives them back as it ends), a failure gives them back before it ends the pass.
    if (m_stopping)
        for (const qint64 tag : m_sessions.cancelQueued())
            m_cancelled.append(m_out.take(tag));
}

qsizetype PooledStream::rowsAhead() const {
    const qsizetype notHandedOut = m_rows.size() - m_next;
    if (m_queueDepth <= 1)
        return notHandedOut;
    return notHandedOut + std::max(0, m_sessions.queued() - m_sessions.usable());
}

void PooledStream::claimAhead() {
    const qsizetype low = ClaimAheadRows + 2 * m_sessions.size();
    if (m_exhausted || m_rows.size() - m_next >= low || rowsAhead() >= low)
        return;
    m_rows.remove(0, m_next); // handed out: in `m_out` now
    m_next = 0;
    try {
        m_exhausted = !m_more(m_rows, m_answeredRows);
    } catch (...) {
        fail(); // the rows already out are answered and written before the pass fails
    }
}

bool PooledStream::handOutNext() {
    SendPacer* pacer = m_host.sendPacer();
    if (m_next >= m_rows.size() || !(pacer ? m_sessions.hasFreeSession() : m_sessions.canQueue()))
        return false;
    if (!m_host.sendClient()) {
        m_stopping = true; // closing
        return false;
    }
    // As on one session: rows held too long go back rather than wait on. Only those: the rows
    // of later slices are young, and still this station's.
    if (m_mayGiveBack && m_steps.claimTooOld(m_rows[m_next])) {
        qsizetype old = m_next;
        while (old < m_rows.size() && m_steps.claimTooOld(m_rows[old]))
            ++old;
        m_given += m_steps.giveBack(m_rows, m_next, old);
        m_next = old;
        return true;
    }
    if (pacer) {
        const Clock& clock = m_steps.clock();
        if (const qint64 ms = pacer->waitMs(clock.now()); ms > 0) {
            m_pauseMs = static_cast<int>(ms);
            return false;
        }
        pacer->started(clock.now());
    }
    const ClaimedRow& row = m_rows[m_next];
    if (pacer)
        m_sessions.submit(m_nextTag, row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
    else
        m_sessions.queue(m_nextTag, row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
    m_out.insert(m_nextTag++, std::move(m_rows[m_next++]));
    return true;
}

bool PooledStream::recorded(const GatewaySessionPool::Result& result, const ClaimedRow& row) {
    return SliceSteps::recorded(row, result.rc);
}

void PooledStream::answered(const QVector<GatewaySessionPool::Result>& group) {
    const bool written = writeAnswers(group);
    for (qsizetype i = 0; i < group.size(); ++i) {
        const GatewaySessionPool::Result& result = group[i];
        const ClaimedRow& row = m_answeredRowsOf[i];
        // Counted for the observer; with several requests out at once there is no single
        // round trip to time, so submitStarting() is not raised here.
        m_host.submitDone(row.iMsgID, result.rc);
        for (const GatewayAnswer::Event& e : result.events)
            m_host.sendGatewayReport(e.iErrNum, e.sErrMsg);
        if (!written && recorded(result, row))
            continue; // kept, not recorded: no line, as for a row whose update failed
        m_steps.logSubmission(row, result.rc, result.sErrMsg);
    }
    m_host.sendYield();
    noteStop();
}

bool PooledStream::writeAnswers(const QVector<GatewaySessionPool::Result>& group) {
    // Written in one go (one statement per row, one transaction) and then logged in the order
    // they came, a line per row as ever. A row refused by the station's own checks is written
    // as failed with them.
    m_answeredRows += group.size();
    m_answeredRowsOf.clear();
    m_outcomes.clear();
    for (const GatewaySessionPool::Result& result : group) {
        m_answeredRowsOf.append(m_out.take(result.tag));
        if (recorded(result, m_answeredRowsOf.back()))
            m_outcomes.append({m_answeredRowsOf.back().iMsgID, result.rc});
    }
    if (m_outcomes.isEmpty())
        return true;
    QElapsedTimer writing;
    writing.start();
    try {
        m_host.recordOutcomes(m_outcomes);
        adjustQueueDepth(group.size(), static_cast<double>(writing.nsecsElapsed()) / 1e6);
    } catch (...) {
        // The host has kept these answers for the next connection. The answers still in
        // flight are written (or kept) the same way before the failure ends the pass.
        fail();
        return false;
    }
    return true;
}

void PooledStream::adjustQueueDepth(qsizetype answers, double writeMs) {
    if (m_host.sendPacer())
        return; // with a rate cap nothing waits in the pool
    const double sinceMs =
        m_sinceGroup.isValid() ? static_cast<double>(m_sinceGroup.nsecsElapsed()) / 1e6 : writeMs;
    m_sinceGroup.start();
    const int depth = m_depth.afterGroup(answers, sinceMs, writeMs, m_sessions.size());
    if (depth != m_queueDepth)
        m_sessions.setQueueDepth(m_queueDepth = depth);
}
