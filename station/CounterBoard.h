#pragma once

#include "CounterTally.h"
#include "station/send/ClaimedRow.h"

#include <QVector>
#include <optional>

class Clock;
class PartHost;
class StoreLink;

/**
 * The status bar's five counters: counted afresh on the store, moved by this station's own
 * changes (its tally), and shown to the panels and the observer only where a number differs
 * from what they show.
 */
class CounterBoard {
public:
    CounterBoard(PartHost& host, const Clock& clock, StoreLink& store);

    /** What the other parts move: results written, messages stored, many rows changed. */
    CounterTally& tally() { return m_tally; }
    /** RefreshCounters: counts afresh and shows all five. */
    void refresh();
    /**
     * After this station's own changes (a claimed slice, an incoming reply): the counters as
     * moved by them, counted afresh only when the last count is stale, and written only where a
     * number differs from what is shown (a long batch calls this after every slice).
     */
    void showChanged();
    /** The one exact count of the upkeep tick, shown where it changed; nothing without a store. */
    void recountForUpkeep();
    /** Rows this station claimed: those above the last count are pending rows new to it. */
    void claimed(const QVector<ClaimedRow>& rows);

private:
    void recount();
    void publish();

    PartHost& m_host;
    const Clock& m_clock;
    StoreLink& m_store;
    CounterTally m_tally;
    /** What the status bar and the observer were last given. */
    std::optional<StationCounters> m_shown;
};
