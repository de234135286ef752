#include "IncomingReplies.h"

#include "CounterBoard.h"
#include "DispatcherObserver.h"
#include "HeldResults.h"
#include "IncomingStore.h"
#include "PartHost.h"
#include "StoreLink.h"
#include "common/Clock.h"
#include "spool/KeptReply.h"
#include "store/DispatcherSql.h"

#include <QTimer>
#include <utility>

IncomingReplies::IncomingReplies(PartHost& host, const Clock& clock, StoreLink& store,
                                 HeldResults& held, CounterBoard& counters, const Spool& spool,
                                 QObject* context)
    : m_host(host), m_clock(clock), m_store(store), m_held(held), m_counters(counters),
      m_spool(spool), m_context(context) {}

void IncomingReplies::announced(qint32 count) {
    take();
    m_announced = count;
}

void IncomingReplies::received(const Spool::Entry& message) {
    m_reply.append(message);
    if (m_reply.size() >= m_announced)
        take();
    else if (m_reply.size() == 1)
        QTimer::singleShot(0, m_context, [this] { take(); });
}

void IncomingReplies::take() {
    if (m_reply.isEmpty() || m_host.closing())
        return;
    const QVector<Spool::Entry> reply = std::exchange(m_reply, {});
    m_announced = 0;
    // The gateway hands each message out once: the reply goes to the spool (on disk) as a
    // whole before anything else, is stored once the database can take it, in the order of
    // arrival, in one transaction, and only then leaves the spool, in one commit.
    m_held.holdIncoming(reply);
    storeHeld();
    m_counters.showChanged();
    const qint64 largest =
        DispatcherSql::largestSvrID(m_store.isOpen() ? m_store.engine() : SchemaKind::Unknown);
    for (const Spool::Entry& m : reply) {
        m_host.logLine(m.sReceiveAddr + QStringLiteral("端口收到来自") + m.sSourceAddr +
                       QStringLiteral("的上行短信！"));
        if (m.iSvrID > largest)
            m_host.logLine(QStringLiteral("上行短信的网关编号%1超出数据库SvrID列的范围（最大%2），"
                                          "SvrID记为0")
                               .arg(m.iSvrID)
                               .arg(largest));
    }
}

void IncomingReplies::storeHeld() {
    const HeldResults::IncomingStore store = IncomingStore::on(
        [this]() -> Connection& { return m_store.conn(); }, [this] { return m_store.isOpen(); },
        [this](const QString& text) { m_host.diagnostic(text); });
    const int stored = m_held.storeIncoming(store);
    m_counters.tally().incomingStored(stored);
    for (int i = 0; i < stored; ++i)
        m_host.observer().incomingStored();
}

void IncomingReplies::holdUnfinished() {
    if (!m_reply.isEmpty())
        m_held.holdIncoming(std::exchange(m_reply, {}));
}

void IncomingReplies::keepIllFormed(const QByteArray& body, const QString& why) {
    // Said at every log level: the messages in it may be read leniently, or may be lost.
    QString failure;
    const QString file = KeptReply::keep(m_spool.file(), body, m_clock.now(), failure);
    m_host.logLine(QStringLiteral("上行短信应答格式错误（") + why + QStringLiteral("），") +
                   (file.isEmpty() ? QStringLiteral("原文未能保存：") + failure
                                   : QStringLiteral("原文已保存到") + file));
    if (const QString dropped = KeptReply::bound(m_spool.file()); !dropped.isEmpty())
        m_host.logLine(dropped);
}
