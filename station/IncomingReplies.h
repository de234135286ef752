#pragma once

#include "spool/Spool.h"

#include <QVector>

class Clock;
class CounterBoard;
class HeldResults;
class PartHost;
class QObject;
class StoreLink;

/**
 * The incoming messages of the gateway's replies: gathered as the client hands them out one by
 * one, held in the spool as a whole reply, stored into MOSMS, counted and logged. A reply the
 * client could not read is kept beside the spool.
 */
class IncomingReplies {
public:
    /** `context` ends the wait for the rest of a reply cut short when it goes. */
    IncomingReplies(PartHost& host, const Clock& clock, StoreLink& store, HeldResults& held,
                    CounterBoard& counters, const Spool& spool, QObject* context);

    /** A reply announces `count` messages; one left unfinished before it goes first. */
    void announced(qint32 count);
    /**
     * One message of the reply. Nothing else happens until the reply is taken as a whole: once
     * its last message is here, or once the client has given up on the rest of a reply cut short.
     */
    void received(const Spool::Entry& message);
    /** Stores the held messages, oldest first, and counts those stored. */
    void storeHeld();
    /** The close: the messages of a reply cut short go to the spool, stored next time. */
    void holdUnfinished();
    /** Keeps a reply that is not well-formed beside the spool and logs where. */
    void keepIllFormed(const QByteArray& body, const QString& why);

private:
    /** Holds, stores, counts and logs the messages of one reply. */
    void take();

    PartHost& m_host;
    const Clock& m_clock;
    StoreLink& m_store;
    HeldResults& m_held;
    CounterBoard& m_counters;
    const Spool& m_spool;
    QObject* m_context;
    /** The reply the client is handing out: its announced count and the messages so far. */
    qint32 m_announced = 0;
    QVector<Spool::Entry> m_reply;
};
