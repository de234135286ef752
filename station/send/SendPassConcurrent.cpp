// The send pass over several gateway sessions ([Gateway] Connections above 1).
#include "ClaimStrategy.h"
#include "SendPacer.h"
#include "SendPass.h"
#include "SendPassHost.h"
#include "common/Clock.h"
#include "gateway/GatewaySessionPool.h"

#include <QHash>
#include <QPair>
#include <QVector>
#include <algorithm>
#include <exception>

namespace {
// How long one wait for answers may hold the event loop before the pass yields anyway.
constexpr int AnswerWaitMs = 100;
// Rows claimed and not yet handed to the sessions, below which the next slice is claimed: the
// sessions keep working on the rows they hold while it is.
constexpr int ClaimAheadRows = 50;
} // namespace

void SendPass::runConcurrently(GatewaySessionPool& sessions, ClaimStrategy& claim, int batchSize) {
    // One stream of slices: the next slice is claimed while the sessions still work on the
    // last rows of this one, so that no slice ends by waiting with idle sessions for its last
    // answers. Batches only size the slices here: the counters move after every claim.
    const int batch = std::max(1, batchSize);
    int inBatch = 0;
    bool drained = false;
    qint64 answeredAtClaim = 0;
    QDateTime lastClaim;
    const auto more = [&](QVector<ClaimedRow>& rows, qint64 answered) {
        if (drained)
            return false;
        if (inBatch >= batch)
            inBatch = 0;
        const QDateTime now = m_clock.now();
        if (lastClaim.isValid()) {
            const qint64 ms = lastClaim.msecsTo(now);
            // A stretch that took no measurable time says only that the gateway is fast.
            m_rowsPerSec = ms > 0 ? static_cast<double>(answered - answeredAtClaim) * 1000.0 /
                                        static_cast<double>(ms)
                                  : 1e9;
        }
        const int want = sliceSize(batch - inBatch);
        const QVector<ClaimedRow> got = claim.claim(m_host.sendConnection(), want, now);
        lastClaim = now;
        answeredAtClaim = answered;
        if (got.size() < want)
            drained = true; // nothing more pending now
        if (got.isEmpty())
            return false;
        m_host.rowsClaimed(static_cast<int>(got.size()));
        rows += got;
        inBatch += static_cast<int>(got.size());
        m_host.sendRefreshCounters(); // they move with the rows
        return true;
    };
    QVector<ClaimedRow> rows;
    if (!more(rows, 0))
        return;
    if (!submitConcurrently(sessions, std::move(rows), true, more).stopped)
        m_host.sendRefreshCounters();
}

SendPass::SliceResult SendPass::submitConcurrently(GatewaySessionPool& sessions,
                                                   QVector<ClaimedRow> rows, bool mayGiveBack,
                                                   const MoreRows& more) {
    SliceResult result;
    bool stopping = false;
    bool exhausted = !more; // no more rows will be claimed
    std::exception_ptr failure;
    // `rows` holds the rows not yet handed to the sessions from `next` on; a row handed out
    // waits in `out` under its tag until answered, so a long pass holds only what is at work.
    qsizetype next = 0;
    qint64 nextTag = 0;
    QHash<qint64, ClaimedRow> out;
    qint64 answeredRows = 0;

    // The answers of one collect(), written in one go (one statement per row, one transaction)
    // and then logged in the order they came, a line per row as ever. A row refused by the
    // station's own checks is written as failed with them.
    QVector<QPair<qint64, qint32>> outcomes;
    QVector<ClaimedRow> answeredRowsOf;
    const auto recorded = [&](const GatewaySessionPool::Result& r, const ClaimedRow& row) {
        return r.rc >= 0 || refusedHere(row);
    };
    const auto answered = [&](const QVector<GatewaySessionPool::Result>& group) {
        answeredRows += group.size();
        answeredRowsOf.clear();
        outcomes.clear();
        for (const GatewaySessionPool::Result& r : group) {
            answeredRowsOf.append(out.take(r.tag));
            if (recorded(r, answeredRowsOf.back()))
                outcomes.append({answeredRowsOf.back().iMsgID, r.rc});
        }
        bool written = true;
        if (!outcomes.isEmpty()) {
            try {
                m_host.recordOutcomes(outcomes);
            } catch (...) {
                // The host has kept these answers for the next connection. The answers still
                // in flight are written (or kept) the same way before the failure ends the pass.
                if (!failure)
                    failure = std::current_exception();
                stopping = true;
                written = false;
            }
        }
        for (qsizetype i = 0; i < group.size(); ++i) {
            const GatewaySessionPool::Result& r = group[i];
            const ClaimedRow& row = answeredRowsOf[i];
            // Counted for the observer; with several requests out at once there is no single
            // round trip to time, so submitStarting() is not raised here.
            m_host.submitDone(row.iMsgID, r.rc);
            for (const GatewayAnswer::Event& e : r.events)
                m_host.sendGatewayReport(e.iErrNum, e.sErrMsg);
            if (!written && recorded(r, row))
                continue; // kept, not recorded: no line, as for a row whose update failed
            logSubmission(row, r.rc, r.sErrMsg);
        }
        m_host.sendYield();
        if (m_host.sendStopRequested())
            stopping = true;
    };

    int pauseMs = 0;
    // Gives the sessions their next rows (as long as no stop, failure or rate cap holds).
    // Without a rate cap a row may also wait in the pool, for the first session to finish.
    const auto refill = [&] {
        pauseMs = 0;
        for (;;) {
            if (stopping)
                break;
            if (!exhausted && rows.size() - next < ClaimAheadRows + 2 * sessions.size()) {
                rows.remove(0, next); // handed out: in `out` now
                next = 0;
                try {
                    exhausted = !more(rows, answeredRows);
                } catch (...) {
                    // The rows already out are answered and written before the pass fails.
                    if (!failure)
                        failure = std::current_exception();
                    stopping = true;
                    break;
                }
            }
            SendPacer* pacer = m_host.sendPacer();
            if (next >= rows.size() || !(pacer ? sessions.hasFreeSession() : sessions.canQueue()))
                break;
            if (!m_host.sendClient()) {
                stopping = true; // closing
                break;
            }
            // As on one session: rows held too long go back rather than wait on. Only those: the
            // rows of later slices are young, and still this station's.
            if (mayGiveBack && claimTooOld(rows[next])) {
                qsizetype old = next;
                while (old < rows.size() && claimTooOld(rows[old]))
                    ++old;
                result.given += giveBack(rows, next, old);
                next = old;
                continue;
            }
            if (pacer) {
                if (const qint64 ms = pacer->waitMs(m_clock.now()); ms > 0) {
                    pauseMs = static_cast<int>(ms);
                    break;
                }
                pacer->started(m_clock.now());
            }
            const ClaimedRow& row = rows[next];
            if (pacer)
                sessions.submit(nextTag, row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
            else
                sessions.queue(nextTag, row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
            out.insert(nextTag++, std::move(rows[next++]));
        }
        // Rows waiting in the pool were never started: a stop leaves them claimed and unsent.
        if (stopping)
            sessions.cancelQueued();
    };

    for (;;) {
        refill();
        if (sessions.inFlight() == 0 && sessions.ready() == 0 && sessions.queued() == 0) {
            // Every submission started has been answered: a stop or the end of the rows ends
            // it here; only the rate cap makes it wait.
            if (stopping || (next >= rows.size() && exhausted))
                break;
            if (pauseMs > 0) {
                m_host.sendPause(pauseMs);
                if (m_host.sendStopRequested())
                    stopping = true;
            }
            continue;
        }
        const QVector<GatewaySessionPool::Result> done =
            sessions.collect(pauseMs > 0 ? std::min(pauseMs, AnswerWaitMs) : AnswerWaitMs);
        if (!done.isEmpty()) {
            // The sessions these answers freed start their next rows before the answers are
            // written: the gateway works on them meanwhile.
            refill();
            answered(done);
        } else {
            // A slow gateway must not keep the window, a stop or the upkeep waiting.
            m_host.sendYield();
            if (m_host.sendStopRequested())
                stopping = true;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    result.stopped = stopping;
    return result;
}
