#include "SerialSlice.h"

#include "SendPacer.h"
#include "SendPassHost.h"
#include "common/Clock.h"
#include "gateway/coSMSClient.h"

#include <QElapsedTimer>

SerialSlice::SerialSlice(SliceSteps& steps, const QVector<ClaimedRow>& rows, bool mayGiveBack)
    : m_steps(steps), m_host(steps.host()), m_rows(rows), m_mayGiveBack(mayGiveBack) {}

SliceResult SerialSlice::run() {
    SliceResult result;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_ahead) {
            // A row held longer than this goes back before the upkeep could hand it to another
            // station while this one still means to send it; the next slice claims it afresh.
            if (m_mayGiveBack && m_steps.claimTooOld(m_rows[i])) {
                writeHeld();
                result.given = m_steps.giveBack(m_rows, i);
                return result;
            }
            if (!pace())
                return stopped();
        }
        const ClaimedRow* next =
            i + 1 < m_rows.size() && mayGoAhead(m_rows[i + 1]) ? &m_rows[i + 1] : nullptr;
        const ClaimedRow* afterNext = next && i + 2 < m_rows.size() ? &m_rows[i + 2] : nullptr;
        if (!submitOne(m_rows[i], next, afterNext))
            return stopped();
    }
    writeHeld();
    return result;
}

void SerialSlice::writeHeld() {
    if (!m_unwritten.isEmpty())
        m_host.recordOutcomes(m_unwritten.take());
}

SliceResult SerialSlice::stopped() {
    try {
        writeHeld();
    } catch (...) {
        // Kept by the host for the next connection; a stop is no failure.
    }
    return {.stopped = true};
}

bool SerialSlice::mayGoAhead(const ClaimedRow& next) const {
    // The rate cap spaces every request itself; a row too old goes back unsent.
    return !m_host.sendPacer() && !(m_mayGiveBack && m_steps.claimTooOld(next));
}

bool SerialSlice::pace() {
    SendPacer* pacer = m_host.sendPacer();
    if (!pacer)
        return true;
    const Clock& clock = m_steps.clock();
    for (qint64 ms = pacer->waitMs(clock.now()); ms > 0; ms = pacer->waitMs(clock.now())) {
        m_host.sendPause(static_cast<int>(ms));
        if (m_host.sendStopRequested())
            return false;
    }
    pacer->started(clock.now());
    return true;
}

bool SerialSlice::submitOne(const ClaimedRow& row, const ClaimedRow* next,
                            const ClaimedRow* afterNext) {
    const bool sentAhead = !m_ahead.isNull();
    const QPointer<coSMSClient> client = sentAhead ? m_ahead.data() : m_host.sendClient();
    m_ahead.clear();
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
    const qint64 rc = client->SubmitMsg(row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
    const qint64 waitedMs = waited.elapsed();
    m_host.submitDone(row.iMsgID, rc);
    m_steps.logSubmission(row, rc, client->ErrMsg());
    m_host.sendYield();
    const bool stop = m_host.sendStopRequested() || !client;
    // A stop sends nothing more; a request already on the wire is answered and recorded.
    if (nextOut && (!client || (stop && client->WithdrawAhead(next->iMsgID, next->sDesAddr,
                                                              next->sContent, next->sExtAddr))))
        nextOut = false;
    if (nextOut) {
        // On the wire since this answer came in: the observer times it from here.
        m_host.submitStarting();
        m_ahead = client;
    }
    if (!record(row, rc, waitedMs, stop, next))
        return false;
    // Still inside the gateway's time for the next row: the one after it is worked out now.
    if (m_ahead && afterNext)
        m_ahead->PrepareSubmit(afterNext->iMsgID, afterNext->sDesAddr, afterNext->sContent,
                               afterNext->sExtAddr);
    return true;
}

bool SerialSlice::record(const ClaimedRow& row, qint64 rc, qint64 waitedMs, bool stop,
                         const ClaimedRow* next) {
    // Below 0 the row stays claimed; the upkeep returns it to pending a minute later. A row
    // refused by the station's own checks, or too long for a request, would only come back
    // refused: it fails at once.
    if (SliceSteps::recorded(row, rc))
        m_unwritten.add(row.iMsgID, rc);
    // Written while the gateway works on the next request: at once when the gateway leaves the
    // time for it, else with the answers of the next few milliseconds in one commit.
    if (m_unwritten.due(waitedMs) || !m_ahead || stop) {
        try {
            writeHeld();
        } catch (...) {
            // The host has kept the results for the next connection. The request on the wire
            // is seen to first; a disconnection in the yield is a stop, no failure.
            if (m_ahead)
                keepAheadAnswer(*next);
            if (stop)
                return false;
            throw;
        }
    }
    if (stop) {
        if (m_ahead)
            keepAheadAnswer(*next);
        return false;
    }
    return true;
}

void SerialSlice::keepAheadAnswer(const ClaimedRow& row) {
    coSMSClient* client = m_ahead.data();
    m_ahead.clear();
    const qint64 rc = client->SubmitMsg(row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr);
    m_host.submitDone(row.iMsgID, rc);
    m_steps.logSubmission(row, rc, client->ErrMsg());
    if (!SliceSteps::recorded(row, rc))
        return;
    try {
        m_host.recordOutcome(row.iMsgID, rc);
    } catch (...) {
        // Kept by the host for the next connection; the stop or failure that brought the pass
        // here ends it.
    }
}
