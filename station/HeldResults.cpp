#include "HeldResults.h"

#include "DispatcherHost.h"
#include "DispatcherObserver.h"
#include "store/DbError.h"

#include <QVector>

HeldResults::HeldResults(Spool& spool, DispatcherHost& host)
    : m_spool(spool), m_host(host), m_observer(&DispatcherObserver::none()) {}

void HeldResults::spoolOutcome(const Outcome& o) {
    Spool::Entry e;
    e.kind = Spool::Kind::Outcome;
    e.iMsgID = o.msgId;
    e.rc = o.rc;
    m_spool.add(e);
}

void HeldResults::recordOutcome(qint64 msgId, qint64 rc, const std::function<void()>& write) {
    recordOutcomes({{msgId, rc}}, write);
}

void HeldResults::recordOutcomes(const QVector<QPair<qint64, qint64>>& outcomes,
                                 const std::function<void()>& write) {
    {
        const MutexLock lock(m_writingMx);
        m_writing.clear();
        for (const auto& [msgId, rc] : outcomes)
            m_writing.push_back(Outcome{msgId, rc});
    }
    try {
        write();
    } catch (...) {
        {
            const MutexLock lock(m_writingMx);
            // Unless the stop deadline has spooled them already.
            for (const Outcome& o : m_writing)
                spoolOutcome(o);
            m_writing.clear();
        }
        report();
        throw;
    }
    const MutexLock lock(m_writingMx);
    m_writing.clear();
}

bool HeldResults::storeOutcomes(const std::function<void(qint64, qint64)>& write) {
    bool all = true;
    for (const Spool::Entry& held : m_spool.entries(Spool::Kind::Outcome)) {
        try {
            write(held.iMsgID, held.rc);
        } catch (const std::exception& e) {
            // Dropped, it would leave the row claimed for the upkeep to send again.
            m_host.diagnostic(QStringLiteral("the gateway's result for message ") +
                              QString::number(held.iMsgID) +
                              QStringLiteral(" could not be stored: ") + failureText(e) +
                              QStringLiteral("; it is kept and tried again"));
            all = false;
            continue;
        }
        m_spool.remove(held.id);
    }
    report();
    return all;
}

void HeldResults::holdOutcome(qint64 msgId, qint64 rc) {
    spoolOutcome(Outcome{msgId, rc});
    report();
}

QVector<qint64> HeldResults::outcomeIds() const {
    QVector<qint64> ids;
    for (const Spool::Entry& e : m_spool.entries(Spool::Kind::Outcome))
        ids.append(e.iMsgID);
    return ids;
}

void HeldResults::secureForExit() {
    const MutexLock lock(m_writingMx);
    for (const Outcome& o : m_writing)
        spoolOutcome(o);
    m_writing.clear();
}

void HeldResults::holdIncoming(const QVector<Spool::Entry>& reply) {
    // In memory only, an outage of days must not exhaust it.
    if (!m_spool.durable()) {
        for (int n = incomingCount(); n > 0 && n + reply.size() > MaxInMemoryIncoming; --n) {
            m_spool.remove(m_spool.entries(Spool::Kind::Incoming).first().id);
            m_host.diagnostic(QStringLiteral("too many incoming messages waiting for the "
                                             "database; the oldest was given up"));
        }
    }
    QVector<Spool::Entry> entries = reply;
    for (Spool::Entry& e : entries) {
        e.kind = Spool::Kind::Incoming;
        e.storingAbove = -1;
    }
    m_spool.addAll(entries);
}

int HeldResults::storeIncoming(const IncomingStore& store) {
    QVector<Spool::Entry> waiting = m_spool.entries(Spool::Kind::Incoming);
    int stored = 0;
    try {
        if (!waiting.isEmpty() && store.connected()) {
            // A transaction that committed before the spool could forget its messages: they
            // are in MOSMS already and only leave the spool.
            QVector<qint64> found;
            QVector<Spool::Entry> rest;
            for (const Spool::Entry& m : waiting) {
                if (m.storingAbove >= 0 && store.stored(m))
                    found.append(m.id);
                else
                    rest.append(m);
            }
            if (!found.isEmpty())
                m_spool.removeAll(found);
            stored += static_cast<int>(found.size());
            waiting = rest;
            if (!waiting.isEmpty()) {
                QVector<qint64> ids;
                for (const Spool::Entry& m : waiting)
                    ids.append(m.id);
                m_spool.markStoring(ids, store.mark());
                store.insertAll(waiting);
                m_spool.removeAll(ids);
                stored = static_cast<int>(waiting.size());
                waiting.clear();
            }
        }
    } catch (const std::exception&) {
        // Marked or not, each is looked up before its own insert below.
        waiting = m_spool.entries(Spool::Kind::Incoming);
    }
    if (!waiting.isEmpty())
        stored += storeOneByOne(waiting, store);
    report();
    return stored;
}

int HeldResults::storeOneByOne(const QVector<Spool::Entry>& waiting, const IncomingStore& store) {
    // Each held message gets one try per call, oldest first; one refused by a connected database
    // does not stop the messages behind it. A refusal counts against a message only when the
    // same call stored another one: when every insert fails (table missing, store locked or
    // full) the fault is the database's, and the messages wait for it instead of being given up.
    QVector<Spool::Entry> refused;
    bool anyStored = false;
    int stored = 0;
    for (const Spool::Entry& m : waiting) {
        if (!store.connected())
            break;
        bool ok = false;
        try {
            ok = m.storingAbove >= 0 && store.stored(m);
        } catch (const std::exception&) {
        }
        if (ok || store.insertOne(m)) {
            m_spool.remove(m.id);
            anyStored = true;
            ++stored;
        } else {
            refused.append(m);
        }
    }
    if (anyStored) {
        for (const Spool::Entry& m : refused) {
            if (m.refusals + 1 < MaxIncomingRefusals) {
                m_spool.setRefusals(m.id, m.refusals + 1);
                continue;
            }
            m_host.diagnostic(QStringLiteral("an incoming message from ") + m.sSourceAddr +
                              QStringLiteral(" was refused by the database ") +
                              QString::number(MaxIncomingRefusals) +
                              QStringLiteral(" times while others were stored, and is given up"));
            m_spool.remove(m.id);
        }
    }
    return stored;
}

void HeldResults::reportAtStop() {
    report();
    const QVector<Spool::Entry> outcomes = m_spool.entries(Spool::Kind::Outcome);
    const QVector<Spool::Entry> incoming = m_spool.entries(Spool::Kind::Incoming);
    // Only what the file holds waits in the spool: an entry the file refused (a full disk) is
    // in memory, as every entry is without a file, and ends with the process.
    const auto inFile = [](const QVector<Spool::Entry>& all, bool file) {
        QVector<Spool::Entry> out;
        for (const Spool::Entry& e : all)
            if ((e.id > 0) == file)
                out.append(e);
        return out;
    };
    const QVector<Spool::Entry> spooledOutcomes = inFile(outcomes, true);
    const QVector<Spool::Entry> spooledIncoming = inFile(incoming, true);
    if (!spooledOutcomes.isEmpty() || !spooledIncoming.isEmpty())
        m_host.diagnostic(QStringLiteral("stopping with %1 incoming message(s) and %2 gateway "
                                         "result(s) not yet stored; they wait in the spool ")
                              .arg(spooledIncoming.size())
                              .arg(spooledOutcomes.size()) +
                          m_spool.file() +
                          QStringLiteral(" and are stored at the next connection"));
    // What only this process still knows ends with it; say so rather than lose it silently.
    for (const Spool::Entry& o : inFile(outcomes, false))
        m_host.diagnostic(QStringLiteral("stopping with the gateway's result for message ") +
                          QString::number(o.iMsgID) + QStringLiteral(" (") + QString::number(o.rc) +
                          QStringLiteral(") not stored: its row stays claimed and the message "
                                         "will be submitted again"));
    for (const Spool::Entry& m : inFile(incoming, false))
        m_host.diagnostic(QStringLiteral("stopping with an incoming message not stored, lost: "
                                         "to ") +
                          m.sReceiveAddr + QStringLiteral(" from ") + m.sSourceAddr +
                          QStringLiteral(" at ") + m.sReceiveTime + QStringLiteral(" (SvrID ") +
                          QString::number(m.iSvrID) + QStringLiteral("): ") + m.sContent);
}

void HeldResults::report() {
    for (const QString& text : m_spool.takeMessages())
        m_host.diagnostic(text);
    m_observer->rowsSpooled(incomingCount() + outcomeCount());
}
