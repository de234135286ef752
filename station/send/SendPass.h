#pragma once

#include "ClaimedRow.h"

#include <QPointer>
#include <QVector>
#include <functional>

class Clock;
class GatewaySessionPool;
class OutcomeGroup;
class ClaimStrategy;
class SendPassHost;
class coSMSClient;

/**
 * One tick of the send cycle: claims pending rows, submits each to the gateway, records each
 * answer and logs one line per row. Rows are claimed in slices sized from the rate this pass
 * measures, so that no claimed row waits long enough for the upkeep to hand it to another
 * station. Database failures are thrown to the caller, which runs the failure exit.
 */
class SendPass {
public:
    /** Longest a claimed row may wait for its submission; older ones are given back first. */
    static constexpr int MaxClaimWaitSecs = 30;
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

    struct SliceResult {
        bool stopped = false; ///< the pass must end at once, without refreshing the counters
        int given = 0;        ///< rows handed back to pending because their claim grew too old
    };

    /**
     * Where the submissions happen: today one row after the other on the one gateway client.
     * Everything a concurrent submitter would replace is in here and in submitOne().
     */
    SliceResult submitSlice(const QVector<ClaimedRow>& rows, bool mayGiveBack);
    /**
     * Submits `row` (its request went out already when `ahead` is set), logs its answer and
     * yields; then sends the request of `next` when given and no stop came, and only then
     * writes the row, and works out the request of `afterNext` meanwhile. False when the pass
     * must end after this row.
     */
    bool submitOne(const ClaimedRow& row, const ClaimedRow* next, const ClaimedRow* afterNext,
                   QPointer<coSMSClient>& ahead, OutcomeGroup& unwritten);
    /** Writes the answers held in `unwritten` (throws as recordOutcomes()). */
    void writeHeld(OutcomeGroup& unwritten);
    /** The same where a stop ends the pass: a failed write is kept by the host, no failure. */
    void writeHeldAtStop(OutcomeGroup& unwritten);
    bool mayGoAhead(const ClaimedRow& next, bool mayGiveBack) const;
    /**
     * After a failed row update: the answer to the request sent ahead, written or kept by the
     * host with the others, so that the row is not sent again.
     */
    void keepAheadAnswer(const ClaimedRow& row, QPointer<coSMSClient>& ahead);
    /**
     * Claims more rows onto the end of the list (given the rows answered so far); false once
     * nothing more will come.
     */
    using MoreRows = std::function<bool(QVector<ClaimedRow>& rows, qint64 answered)>;
    /** A bounded pass over several gateway sessions: one stream of slices. */
    void runConcurrently(GatewaySessionPool& sessions, ClaimStrategy& claim, int batchSize);
    /**
     * Rows over several gateway sessions: up to one submission in flight per session and as
     * many waiting in the pool, each answer written and logged as it arrives, `more` asked for
     * further rows while the sessions still have work (SendPassConcurrent.cpp).
     */
    SliceResult submitConcurrently(GatewaySessionPool& sessions, QVector<ClaimedRow> rows,
                                   bool mayGiveBack, const MoreRows& more);
    /** Waits for the rate cap; false when a stop came meanwhile. */
    bool pace();
    void logSubmission(const ClaimedRow& row, qint32 rc, const QString& sErrMsg);
    /** Its addresses fail the station's own checks: nothing was sent, and nothing ever will be
     * until the row is corrected. */
    static bool refusedHere(const ClaimedRow& row);
    /** Gives the rows from `first` up to `last` (the end when -1) back to pending; returns how
     *  many. */
    int giveBack(const QVector<ClaimedRow>& rows, qsizetype first, qsizetype last = -1);
    bool claimTooOld(const ClaimedRow& row) const;
    int sliceSize(int remaining) const;

    SendPassHost& m_host;
    const Clock& m_clock;
    double m_rowsPerSec = 0;
};
