#pragma once

#include <QDate>
#include <optional>

class CounterTally;
class DispatchTimer;
class PartHost;
class StoreLink;

/**
 * The upkeep's daily pass: at the first tick of a day stale rows expire and hung claims time
 * out, then the finished rows of earlier days move to MTSMS_HIS one MsgID range at a time, with
 * the event loop served in between (the pause of its timer, tmrDaily), so the send pass and the
 * applications wait a moment at most.
 */
class DailyArchive {
public:
    /** Rows per range, and the pause between ranges in which everything else runs. */
    static constexpr qint64 RangeRows = 5000;
    static constexpr int PauseMs = 20;

    DailyArchive(PartHost& host, StoreLink& store, CounterTally& tally, DispatchTimer& timer);

    /** The upkeep tick: a new day starts the pass with its first range at once; a pass cut
     * short by a reconnection starts over. */
    void tick(const QDate& today);
    /** One range; the next follows at the timer's next tick. */
    void archiveRange();
    /** The connection is gone: the pass starts over at the first tick after the reconnection
     * (the database may be another one now); the ranges it moved already are found empty. */
    void interrupt();
    QDate lastCheckDate() const { return m_dLastCheckDate; }

private:
    void end();

    PartHost& m_host;
    StoreLink& m_store;
    CounterTally& m_tally;
    DispatchTimer& m_timer;
    QDate m_dLastCheckDate{1899, 12, 30};
    /** The pass under way: its day and the next MsgID. */
    struct Pass {
        QDate day;
        qint64 next = 0;
    };
    std::optional<Pass> m_pass;
};
