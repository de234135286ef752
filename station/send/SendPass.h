#pragma once

#include "SliceSteps.h"

#include <QVector>

class Clock;
class GatewaySessionPool;
class ClaimStrategy;
class SendPassHost;

/**
 * One tick of the send cycle: claims pending rows, submits each to the gateway, records each
 * answer and logs one line per row. Rows are claimed in slices sized from the rate this pass
 * measures, so that no claimed row waits long enough for the upkeep to hand it to another
 * station. Database failures are thrown to the caller, which runs the failure exit.
 */
class SendPass {
public:
    /** Longest a claimed row may wait for its submission; older ones are given back first. */
    static constexpr int MaxClaimWaitSecs = SliceSteps::MaxClaimWaitSecs;
    /** A slice is sized to last this long at the measured rate. */
    static constexpr int SliceTargetSecs = 5;
    /** First slice, before any rate is known. */
    static constexpr int FirstSlice = 100;
    /**
     * Largest slice: a fast station leaves rows for the others (stations share a backlog), and
     * a claim transaction per few hundred rows costs next to nothing.
     */
    static constexpr int MaxSlice = 200;
    /**
     * With several gateway sessions a slice gives each at least this many submissions: a slice
     * ends by waiting for its last answers, and that wait should cost a few per cent, not a
     * sixth, of a slice.
     */
    static constexpr int SlicePerSession = 25;
    static constexpr int DefaultBatchSize = 5000;

    SendPass(SendPassHost& host, const Clock& clock);

    /**
     * Claims and submits pending rows in batches of at most `batchSize`, refreshing the
     * counters after each, until none is pending. Throws DbError and the like.
     */
    void run(ClaimStrategy& claim, int batchSize);

    /** Rows per second the last slices reached (0 while unknown). */
    double measuredRate() const { return m_rowsPerSec; }

private:
    enum class BatchEnd { Stopped, Drained, Full };
    /** One batch; Full when it used up `batchSize` rows (more may be pending). */
    BatchEnd runBatch(ClaimStrategy& claim, int batchSize);
    /**
     * Hands one slice to where its submissions happen: over the gateway sessions when there
     * are several (PooledStream), else on the one client, one request on the wire at a time
     * with the next row's request waiting behind it (SerialSlice).
     */
    SliceResult submitSlice(const QVector<ClaimedRow>& rows, bool mayGiveBack);
    /** A bounded pass over several gateway sessions: one stream of slices. */
    void runConcurrently(GatewaySessionPool& sessions, ClaimStrategy& claim, int batchSize);
    /** Where a stream of slices stands between its claims. */
    struct StreamClaim;
    /** The stream's next slice onto the end of `rows`; false once nothing more will come. */
    bool claimMore(StreamClaim& stream, QVector<ClaimedRow>& rows, qint64 answered);
    int sliceSize(int remaining) const;

    SendPassHost& m_host;
    const Clock& m_clock;
    SliceSteps m_steps;
    double m_rowsPerSec = 0;
};
