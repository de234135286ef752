#include "InsertWake.h"

#include "DispatchTimer.h"
#include "PartHost.h"
#include "StoreLink.h"
#include "store/ConfigKeys.h"
#include "store/ConfigNumber.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/InsertListener.h"
#include "store/InsertNotice.h"
#include "store/PendingProbe.h"
#include "store/coConfig.h"

#include <exception>

namespace {
QString lookText() {
    return QStringLiteral("new rows are looked for every %1 ms").arg(InsertWake::ServerLookMs);
}
} // namespace

InsertWake::InsertWake(PartHost& host, TimerFactory& timers, const ProgramPaths& paths,
                       StoreLink& store, SendCycle cycle)
    : m_host(host), m_paths(paths), m_store(store), m_cycle(std::move(cycle)),
      m_timer(timers.create(QStringLiteral("tmrWake"), FileLookMs)) {
    m_timer->onTick = [this] { tick(); };
}

InsertWake::~InsertWake() {
    disconnected();
}

void InsertWake::connected() {
    disconnected();
    const coConfig config(m_paths);
    if (configNumber(config.LocalConfig(ConfigKeys::name(ConfigKeys::WakeOnInsert.key),
                                        ConfigKeys::name(ConfigKeys::Database))) != 1.0)
        return;
    m_watching = true;
    const Connection& conn = m_store.conn();
    if (!conn.isSQLite() && conn.engine() == SchemaKind::PostgreSQL)
        listen();
    else
        look(conn.isSQLite() ? FileLookMs : ServerLookMs);
}

void InsertWake::disconnected() {
    m_timer->setEnabled(false);
    // The listener's thread has ended once this returns: nothing of it comes any more.
    m_listener.reset();
    m_noticePosted = false;
    m_probe.reset();
    ++m_generation;
    m_watching = m_listening = m_owed = m_lossTold = false;
    m_wokenFor = m_seen = 0;
}

void InsertWake::listen() {
    const auto items = ConnectionString::parse(m_store.connectString());
    const auto parameters = items ? InsertListener::parametersFor(*items) : std::nullopt;
    QString without;
    if (!parameters) {
        without = QStringLiteral("the connection string names no server for a listener");
    } else {
        try {
            if (InsertNotice::addMissing(m_store.conn()))
                m_host.diagnostic(QStringLiteral("added the trigger MTSMS_Inserted to the existing "
                                                 "message tables (WakeOnInsert listens for it)"));
        } catch (const std::exception& e) {
            without =
                QStringLiteral("the trigger MTSMS_Inserted could not be added: ") + failureText(e);
        }
    }
    // Until the listener is in place, and whenever it has no connection, the look stands in.
    look(ServerLookMs);
    if (!without.isEmpty()) {
        m_host.diagnostic(QStringLiteral("WakeOnInsert: ") + without + QStringLiteral("; ") +
                          lookText() + QStringLiteral(" instead"));
        return;
    }
    // Many notices while one is on its way are one wake-up.
    InsertListener::Events events{
        .listening = [this] { post([this] { heard(); }); },
        .notified =
            [this] {
                if (m_noticePosted.exchange(true))
                    return;
                post([this] {
                    m_noticePosted = false;
                    m_owed = true;
                    wake();
                });
            },
        .lost = [this](const QString& reason) { post([this, reason] { lost(reason); }); },
    };
    m_listener =
        std::make_unique<InsertListener>(*parameters, InsertNotice::Channel, std::move(events));
}

void InsertWake::post(std::function<void()> event) {
    // Read on the listener's thread: the station's thread changes it only once that has ended.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        &m_context,
        [this, generation, event = std::move(event)] {
            if (generation == m_generation)
                event();
        },
        Qt::QueuedConnection);
}

void InsertWake::heard() {
    m_listening = true;
    m_probe.reset();
    m_timer->setEnabled(false);
    // From here on the timer only tries again a notice that came during a pass.
    m_timer->setInterval(FileLookMs);
    if (m_lossTold) {
        m_lossTold = false;
        m_host.diagnostic(QStringLiteral("WakeOnInsert: the insert listener is back"));
    }
    // A row inserted between the last look and the LISTEN.
    m_owed = true;
    wake();
}

void InsertWake::lost(const QString& reason) {
    m_listening = false;
    if (!m_lossTold) {
        m_lossTold = true;
        m_host.diagnostic(QStringLiteral("WakeOnInsert: the insert listener has no connection (") +
                          reason + QStringLiteral("); ") + lookText() +
                          QStringLiteral(" until it is back"));
    }
    if (!m_probe)
        look(ServerLookMs);
}

void InsertWake::look(int ms) {
    try {
        m_probe = std::make_unique<PendingProbe>(m_store.conn());
    } catch (const std::exception& e) {
        m_host.diagnostic(QStringLiteral("WakeOnInsert cannot look at the store: ") +
                          failureText(e) + QStringLiteral("; the send pass keeps its tick"));
        return;
    }
    m_timer->setInterval(ms);
    m_timer->setEnabled(true);
}

void InsertWake::tick() {
    // No statement while a pass is under way or none may come: the look after it sees the rows.
    if (!m_cycle.sending() || m_cycle.running()) {
        if (!m_probe)
            wake();
        return;
    }
    if (m_probe) {
        try {
            m_seen = m_probe->newestPending();
        } catch (const std::exception&) {
            // A store that fails is the send pass's to report, at its next tick.
            return;
        }
        // The same newest row again is one the pass left (another station holds it).
        if (m_seen != 0 && m_seen != m_wokenFor)
            m_owed = true;
    }
    if (m_owed)
        wake();
    else if (!m_probe)
        m_timer->setEnabled(false);
}

void InsertWake::wake() {
    if (!m_cycle.sending()) {
        // The send timer's first tick takes the rows once it runs again.
        m_owed = false;
        if (!m_probe)
            m_timer->setEnabled(false);
        return;
    }
    if (m_cycle.running()) {
        // Kept for the next tick, right after the pass.
        m_timer->setEnabled(true);
        return;
    }
    m_owed = false;
    m_wokenFor = m_seen;
    if (!m_probe)
        m_timer->setEnabled(false);
    // Nothing of this object is touched after the pass: it may reconnect or close meanwhile.
    m_cycle.start();
}
