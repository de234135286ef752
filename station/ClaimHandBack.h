#pragma once

#include "spool/ClaimJournal.h"

#include <QString>

class Clock;
class CounterTally;
class PartHost;
class HeldResults;
class StoreLink;

/**
 * The claim journal, and the rows it names given back to the store: at the close those this run
 * claimed and never submitted, at each connection what the last run left claimed (the answers
 * it had written into their rows, the rest pending again).
 */
class ClaimHandBack {
public:
    ClaimHandBack(PartHost& host, const Clock& clock, const QString& iniFile, StoreLink& store,
                  HeldResults& held, CounterTally& tally);

    /** Where the send pass notes its slices and the gateway sessions their answers. */
    ClaimJournal& journal() { return m_journal; }
    /** Rows claimed for this pass and never sent: pending again now, not after another
     * station's upkeep a minute later. */
    void giveBackUnsubmitted();
    /** At each connection: what an earlier run left claimed goes back to pending, but for the
     *  rows it has answers for: those are written, or held until they can be. */
    void takeBackLeftOver();

private:
    PartHost& m_host;
    const Clock& m_clock;
    StoreLink& m_store;
    HeldResults& m_held;
    CounterTally& m_tally;
    ClaimJournal m_journal;
};
