#include "SendPass.h"

#include "ClaimSql.h"
#include "ClaimStrategy.h"
#include "OutcomeGroup.h"
#include "SendPacer.h"
#include "SendPassHost.h"
#include "common/Clock.h"
#include "gateway/GatewaySessionPool.h"
#include "gateway/SubmitRules.h"
#include "gateway/coSMSClient.h"
#include "store/Connection.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

SendPass::SendPass(SendPassHost& host, const Clock& clock) : m_host(host), m_clock(clock) {}

int SendPass::sliceSize(int remaining) const {
    const GatewaySessionPool* sessions = m_host.sendSessions();
    // Before any rate is known, several sessions get two rows each at least.
    if (m_rowsPerSec <= 0)
        return std::min(remaining, std::max(FirstSlice, sessions ? 2 * sessions->size() : 0));
    const int cap = std::max(MaxSlice, sessions ? SlicePerSession * sessions->size() : 0);
    const double n = std::min<double>(m_rowsPerSec * SliceTargetSecs, cap);
    return n >= remaining ? remaining : std::max(1, static_cast<int>(n));
}

void SendPass::run(ClaimStrategy& claim, int batchSize) {
    if (!claim.bounded()) {
        // The designed statements claim every pending row: one slice, submitted in full.
        const QVector<ClaimedRow> rows =
            claim.claim(m_host.sendConnection(), batchSize, m_clock.now());
        if (rows.isEmpty())
            return;
        m_host.rowsClaimed(static_cast<int>(rows.size()));
        if (!submitSlice(rows, false).stopped)
            m_host.sendRefreshCounters();
        return;
    }

    if (GatewaySessionPool* sessions = m_host.sendSessions()) {
        runConcurrently(*sessions, claim, batchSize);
        return;
    }
    // A batch that used up its rows leaves more pending: the next one follows at once rather
    // than at the next tick, after the counters and one yield.
    for (BatchEnd end = runBatch(claim, batchSize); end == BatchEnd::Full;
         end = runBatch(claim, batchSize)) {
        m_host.sendYield();
        if (m_host.sendStopRequested())
            return;
    }
}

SendPass::BatchEnd SendPass::runBatch(ClaimStrategy& claim, int batchSize) {
    int remaining = std::max(1, batchSize);
    bool any = false;
    while (remaining > 0) {
        const int want = sliceSize(remaining);
        const QDateTime start = m_clock.now();
        const QVector<ClaimedRow> rows = claim.claim(m_host.sendConnection(), want, start);
        if (rows.isEmpty())
            break;
        any = true;
        m_host.rowsClaimed(static_cast<int>(rows.size()));
        const SliceResult r = submitSlice(rows, true);
        if (r.stopped)
            return BatchEnd::Stopped;
        m_host.sendRefreshCounters(); // they move with the rows, not once per batch
        const int done = static_cast<int>(rows.size()) - r.given;
        const qint64 ms = start.msecsTo(m_clock.now());
        // A slice that took no measurable time says only that the gateway is fast.
        m_rowsPerSec = ms > 0 ? done * 1000.0 / static_cast<double>(ms) : 1e9;
        remaining -= done;
        if (r.given == 0 && rows.size() < want)
            break; // nothing more pending now
    }
    if (any)
        m_host.sendRefreshCounters();
    return remaining > 0 ? BatchEnd::Drained : BatchEnd::Full;
}

SendPass::SliceResult SendPass::submitSlice(const QVector<ClaimedRow>& rows, bool mayGiveBack) {
    if (GatewaySessionPool* sessions = m_host.sendSessions())
        return submitConcurrently(*sessions, rows, mayGiveBack, {});
    SliceResult result;
    QPointer<coSMSClient> ahead; // the client that has this row's request on the wire already
    OutcomeGroup unwritten;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!ahead) {
            // A row held longer than this goes back before the upkeep could hand it to another
            // station while this one still means to send it; the next slice claims it afresh.
            if (mayGiveBack && claimTooOld(rows[i])) {
                writeHeld(unwritten);
                result.given = giveBack(rows, i);
                return result;
            }
            if (!pace()) {
                result.stopped = true;
                writeHeldAtStop(unwritten);
                return result;
            }
        }
        const ClaimedRow* next =
            i + 1 < rows.size() && mayGoAhead(rows[i + 1], mayGiveBack) ? &rows[i + 1] : nullptr;
        const ClaimedRow* afterNext = next && i + 2 < rows.size() ? &rows[i + 2] : nullptr;
        if (!submitOne(rows[i], next, afterNext, ahead, unwritten)) {
            result.stopped = true;
            writeHeldAtStop(unwritten);
            return result;
        }
    }
    writeHeld(unwritten);
    return result;
}

void SendPass::writeHeld(OutcomeGroup& unwritten) {
    if (!unwritten.isEmpty())
        m_host.recordOutcomes(unwritten.take());
}

void SendPass::writeHeldAtStop(OutcomeGroup& unwritten) {
    try {
        writeHeld(unwritten);
    } catch (...) {
        // Kept by the host for the next connection; a stop is no failure.
    }
}

bool SendPass::mayGoAhead(const ClaimedRow& next, bool mayGiveBack) const {
    // The rate cap spaces every request itself; a row too old goes back unsent.
    return !m_host.sendPacer() && !(mayGiveBack && claimTooOld(next));
}

bool SendPass::claimTooOld(const ClaimedRow& row) const {
    return row.claimedAt.secsTo(m_clock.now()) >= MaxClaimWaitSecs;
}

int SendPass::giveBack(const QVector<ClaimedRow>& rows, qsizetype first, qsizetype last) {
    QVector<qint64> ids;
    for (qsizetype j = first; j < (last < 0 ? rows.size() : last); ++j)
        ids.append(rows[j].iMsgID);
    if (!ids.isEmpty())
        m_host.sendConnection().Execute(ClaimSql::releaseClaims(ids));
    return static_cast<int>(ids.size());
}

bool SendPass::pace() {
    SendPacer* pacer = m_host.sendPacer();
    if (!pacer)
        return true;
    for (qint64 ms = pacer->waitMs(m_clock.now()); ms > 0; ms = pacer->waitMs(m_clock.now())) {
        m_host.sendPause(static_cast<int>(ms));
        if (m_host.sendStopRequested())
            return false;
    }
    pacer->started(m_clock.now());
    return true;
}

bool SendPass::submitOne(const ClaimedRow& row, const ClaimedRow* next, const ClaimedRow* afterNext,
                         QPointer<coSMSClient>& ahead, OutcomeGroup& unwritten) {
    const bool sentAhead = !ahead.isNull();
    const QPointer<coSMSClient> client = sentAhead ? ahead.data() : m_host.sendClient();
    ahead.clear();
    if (!client)
        return false;
    if (!sentAhead) {
        m_host.submitStarting();
        if (next) // through the client's transfer thread, so that the next can wait behind it
            client->SubmitMsgAhead(row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
    }
    // The next row's request waits behind this one's and goes out the moment this answer is in:
    // the gateway works on it while this row is logged and written.
    bool nextOut = next && client->SubmitMsgAhead(next->iMsgID, next->sDesAddr, next->sContent,
                                                  next->sExtAddr);
    QElapsedTimer waited;
    waited.start();
    const qint32 rc = client->SubmitMsg(row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
    const qint64 waitedMs = waited.elapsed();
    m_host.submitDone(row.iMsgID, rc);
    logSubmission(row, rc, client->ErrMsg());
    m_host.sendYield();
    const bool stop = m_host.sendStopRequested() || !client;
    // A stop sends nothing more; a request already on the wire is answered and recorded.
    if (nextOut && (!client || (stop && client->WithdrawAhead(next->iMsgID, next->sDesAddr,
                                                              next->sContent, next->sExtAddr))))
        nextOut = false;
    if (nextOut) {
        // On the wire since this answer came in: the observer times it from here.
        m_host.submitStarting();
        ahead = client;
    }
    // Below 0 the row stays claimed; the upkeep returns it to pending a minute later. A row
    // refused by the station's own checks would only come back refused: it fails at once.
    if (rc >= 0 || refusedHere(row))
        unwritten.add(row.iMsgID, rc);
    // Written while the gateway works on the next request: at once when the gateway leaves the
    // time for it, else with the answers of the next few milliseconds in one commit.
    if (unwritten.due(waitedMs) || !ahead || stop) {
        try {
            writeHeld(unwritten);
        } catch (...) {
            // The host has kept the results for the next connection. The request on the wire
            // is seen to first; a disconnection in the yield is a stop, no failure.
            if (ahead)
                keepAheadAnswer(*next, ahead);
            if (stop)
                return false;
            throw;
        }
    }
    if (stop) {
        if (ahead)
            keepAheadAnswer(*next, ahead);
        return false;
    }
    // Still inside the gateway's time for the next row: the one after it is worked out now.
    if (ahead && afterNext)
        ahead->PrepareSubmit(afterNext->iMsgID, afterNext->sDesAddr, afterNext->sContent,
                             afterNext->sExtAddr);
    return true;
}

void SendPass::keepAheadAnswer(const ClaimedRow& row, QPointer<coSMSClient>& ahead) {
    coSMSClient* client = ahead.data();
    ahead.clear();
    const qint32 rc = client->SubmitMsg(row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
    m_host.submitDone(row.iMsgID, rc);
    logSubmission(row, rc, client->ErrMsg());
    if (rc < 0 && !refusedHere(row))
        return;
    try {
        m_host.recordOutcome(row.iMsgID, rc); // kept by the host when the row does not take it
    } catch (...) {
    }
}

bool SendPass::refusedHere(const ClaimedRow& row) {
    return SubmitRules::prepare(QString(), row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr)
        .rejected.has_value();
}

void SendPass::logSubmission(const ClaimedRow& row, qint32 rc, const QString& sErrMsg) {
    m_host.sendLog(QStringLiteral("提交短信到短信网关；手机号码：") + row.sDesAddr +
                   QStringLiteral("；返回：") + QString::number(rc) + u',' + sErrMsg);
}
