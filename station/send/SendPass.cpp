#include "SendPass.h"

#include "ClaimStrategy.h"
#include "PooledStream.h"
#include "SendPassHost.h"
#include "SerialSlice.h"
#include "common/Clock.h"
#include "gateway/GatewaySessionPool.h"

#include <algorithm>

SendPass::SendPass(SendPassHost& host, const Clock& clock)
    : m_host(host), m_clock(clock), m_steps(host, clock) {}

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

SliceResult SendPass::submitSlice(const QVector<ClaimedRow>& rows, bool mayGiveBack) {
    if (GatewaySessionPool* sessions = m_host.sendSessions())
        return PooledStream(m_steps, *sessions, rows, mayGiveBack, {}).run();
    return SerialSlice(m_steps, rows, mayGiveBack).run();
}

struct SendPass::StreamClaim {
    ClaimStrategy& claim;
    const int batch;
    int inBatch = 0;            ///< rows claimed in this batch; batches only size the slices
    bool drained = false;       ///< a claim came back short: nothing more pending now
    qint64 answeredAtClaim = 0; ///< the rate is measured from the last claim on
    QDateTime lastClaim{};
};

void SendPass::runConcurrently(GatewaySessionPool& sessions, ClaimStrategy& claim, int batchSize) {
    // One stream of slices: the next slice is claimed while the sessions still work on the
    // last rows of this one, so that no slice ends by waiting with idle sessions for its last
    // answers. Batches only size the slices here: the counters move after every claim.
    StreamClaim stream{.claim = claim, .batch = std::max(1, batchSize)};
    const auto more = [this, &stream](QVector<ClaimedRow>& rows, qint64 answered) {
        return claimMore(stream, rows, answered);
    };
    QVector<ClaimedRow> rows;
    if (!more(rows, 0))
        return;
    if (!PooledStream(m_steps, sessions, std::move(rows), true, more).run().stopped)
        m_host.sendRefreshCounters();
}

bool SendPass::claimMore(StreamClaim& stream, QVector<ClaimedRow>& rows, qint64 answered) {
    if (stream.drained)
        return false;
    if (stream.inBatch >= stream.batch)
        stream.inBatch = 0;
    const QDateTime now = m_clock.now();
    if (stream.lastClaim.isValid()) {
        const qint64 ms = stream.lastClaim.msecsTo(now);
        // A stretch that took no measurable time says only that the gateway is fast.
        m_rowsPerSec = ms > 0 ? static_cast<double>(answered - stream.answeredAtClaim) * 1000.0 /
                                    static_cast<double>(ms)
                              : 1e9;
    }
    const int want = sliceSize(stream.batch - stream.inBatch);
    const QVector<ClaimedRow> got = stream.claim.claim(m_host.sendConnection(), want, now);
    stream.lastClaim = now;
    stream.answeredAtClaim = answered;
    if (got.size() < want)
        stream.drained = true; // nothing more pending now
    if (got.isEmpty())
        return false;
    m_host.rowsClaimed(static_cast<int>(got.size()));
    rows += got;
    stream.inBatch += static_cast<int>(got.size());
    m_host.sendRefreshCounters(); // they move with the rows
    return true;
}
