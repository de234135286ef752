// The send pass over several gateway sessions ([Gateway] Connections above 1).
#include "SendPacer.h"
#include "SendPass.h"
#include "SendPassHost.h"
#include "common/Clock.h"
#include "gateway/GatewaySessionPool.h"

#include <QPair>
#include <QVector>
#include <exception>

namespace {
// How long one wait for answers may hold the event loop before the pass yields anyway.
constexpr int AnswerWaitMs = 100;
} // namespace

SendPass::SliceResult SendPass::submitConcurrently(GatewaySessionPool& sessions,
                                                   const QVector<ClaimedRow>& rows,
                                                   bool mayGiveBack) {
    SliceResult result;
    bool stopping = false;
    std::exception_ptr failure;
    qsizetype next = 0;

    // The answers of one collect(), written in one go (one statement per row, one transaction)
    // and then logged in the order they came, a line per row as ever. A row refused by the
    // station's own checks is written as failed with them.
    QVector<QPair<qint64, qint32>> outcomes;
    const auto recorded = [&](const GatewaySessionPool::Result& r) {
        return r.rc >= 0 || refusedHere(rows[static_cast<qsizetype>(r.tag)]);
    };
    const auto answered = [&](const QVector<GatewaySessionPool::Result>& group) {
        outcomes.clear();
        for (const GatewaySessionPool::Result& r : group)
            if (recorded(r))
                outcomes.append({rows[static_cast<qsizetype>(r.tag)].iMsgID, r.rc});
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
        for (const GatewaySessionPool::Result& r : group) {
            // Counted for the observer; with several requests out at once there is no single
            // round trip to time, so submitStarting() is not raised here.
            m_host.submitDone(rows[static_cast<qsizetype>(r.tag)].iMsgID, r.rc);
            for (const GatewayAnswer::Event& e : r.events)
                m_host.sendGatewayReport(e.iErrNum, e.sErrMsg);
            if (!written && recorded(r))
                continue; // kept, not recorded: no line, as for a row whose update failed
            logSubmission(rows[static_cast<qsizetype>(r.tag)], r.rc, r.sErrMsg);
        }
        m_host.sendYield();
        if (m_host.sendStopRequested())
            stopping = true;
    };

    int pauseMs = 0;
    // Gives every free session its next row (as long as no stop, failure or rate cap holds).
    const auto refill = [&] {
        pauseMs = 0;
        while (!stopping && next < rows.size() && sessions.hasFreeSession()) {
            if (!m_host.sendClient()) {
                stopping = true; // closing
                break;
            }
            // As on one session: a row held too long goes back rather than wait on.
            if (mayGiveBack && claimTooOld(rows[next])) {
                result.given = giveBack(rows, next);
                next = rows.size();
                break;
            }
            if (SendPacer* pacer = m_host.sendPacer()) {
                if (const qint64 ms = pacer->waitMs(m_clock.now()); ms > 0) {
                    pauseMs = static_cast<int>(ms);
                    break;
                }
                pacer->started(m_clock.now());
            }
            const ClaimedRow& row = rows[next];
            sessions.submit(next, row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
            ++next;
        }
    };

    for (;;) {
        refill();
        if (sessions.inFlight() == 0 && sessions.ready() == 0) {
            // Every submission started has been answered: a stop or the end of the slice ends
            // it here; only the rate cap makes it wait.
            if (stopping || next >= rows.size())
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
