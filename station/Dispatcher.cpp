#include "Dispatcher.h"

#include "ActivityLog.h"
#include "common/Clock.h"
#include "gateway/coSMSClient.h"
#include "station/send/ClaimStrategy.h"
#include "station/send/JournalledClaim.h"
#include "station/send/SendPass.h"
#include "store/ConfigNumber.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/DispatcherSql.h"
#include "store/ReconnectPacer.h"
#include "store/SettingsSnapshot.h"
#include "store/coConfig.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace {

constexpr int InitFirstMs = 100;
constexpr int InitRetryMs = 30000;
constexpr int SendMs = 500;
constexpr int CheckDBMs = 60000;

/** Clears a flag when the scope ends, however it ends. */
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

QString Dispatcher::applicationTitle() {
    return QStringLiteral("Morvane企业短信平台");
}
QString Dispatcher::windowCaption() {
    return QStringLiteral("Morvane企业短信平台客户端");
}
QString Dispatcher::exitQuestion() {
    return QStringLiteral("确定要退出【") + applicationTitle() + QStringLiteral("】吗？");
}

Dispatcher::Dispatcher(DispatcherHost& host, const Clock& clock, ProgramPaths paths,
                       TimerFactory& timers, QObject* parent)
    : QObject(parent), m_host(host), m_clock(clock), m_paths(std::move(paths)),
      m_tmrInit(timers.create(QStringLiteral("tmrInit"), InitFirstMs)),
      m_tmrSend(timers.create(QStringLiteral("tmrSend"), SendMs)),
      m_tmrCheckDB(timers.create(QStringLiteral("tmrCheckDB"), CheckDBMs)),
      m_tmrDaily(timers.create(QStringLiteral("tmrDaily"), DailyArchive::PauseMs)),
      m_store(*this, clock, m_paths,
              [this] {
                  catchUp();
                  m_wake.connected();
              }),
      m_counters(*this, clock, m_store), m_wake(*this, timers, m_paths, m_store, wakeCycle()),
      m_sendPass(std::make_unique<SendPass>(static_cast<SendPassHost&>(*this), clock)),
      m_spool(Spool::fileFor(m_paths.iniFile)), m_held(m_spool, host),
      m_outcomes(*this, m_store, m_held, m_counters.tally()),
      m_daily(*this, m_store, m_counters.tally(), *m_tmrDaily),
      m_incoming(*this, clock, m_store, m_held, m_counters, m_spool, this),
      m_claims(*this, clock, m_paths.iniFile, m_store, m_held, m_counters.tally()),
      m_gateway(*this, clock, m_paths, m_claims.journal()) {
    if (!m_spool.openMessage().isEmpty())
        m_host.diagnostic(m_spool.openMessage());
    m_tmrInit->onTick = [this] { tmrInit_Timer(); };
    m_tmrSend->onTick = [this] { tmrSend_Timer(); };
    m_tmrCheckDB->onTick = [this] { tmrCheckDB_Timer(); };
    m_tmrDaily->onTick = [this] { m_daily.archiveRange(); };
}

Dispatcher::~Dispatcher() {
    m_tmrInit->setEnabled(false);
    m_tmrSend->setEnabled(false);
    m_tmrCheckDB->setEnabled(false);
    m_tmrDaily->setEnabled(false);
    detachClient();
}

// ---------------------------------------------------------------------------------------------
// Window events and closing

void Dispatcher::Form_Load() {
    readLogStyle();
}

void Dispatcher::readLogStyle() {
    const coConfig config(m_paths);
    m_logStyle = configNumber(config.LocalConfig(QStringLiteral("LogStyle"), QString())) != 0.0;
    m_host.setLogStyleChecked(m_logStyle);
}

void Dispatcher::Form_Activate() {
    if (m_activated || m_unloaded)
        return;
    m_activated = true;
    coSMSClient& client = m_gateway.createClient();
    connect(&client, &coSMSClient::OnNewMOMsg, this, &Dispatcher::m_objSMSClient_OnNewMOMsg);
    connect(&client, &coSMSClient::OnReceiveMOMsg, this,
            &Dispatcher::m_objSMSClient_OnReceiveMOMsg);
    connect(&client, &coSMSClient::OnErrorOccur, this, &Dispatcher::m_objSMSClient_OnErrorOccur);
    connect(&client, &coSMSClient::OnIllFormedReply, this, &Dispatcher::keepIllFormedReply);
    m_tmrInit->setEnabled(true);
}

bool Dispatcher::QueryUnload(int unloadMode) {
    if (m_unloaded)
        return true;
    if (unloadMode < 2) {
        if (!m_host.Prompt(exitQuestion()))
            return false;
        // A shutdown may have come while the question was open.
        if (m_unloaded)
            return true;
    }
    Unload();
    return true;
}

void Dispatcher::UnloadMe() {
    QueryUnload(1);
}

void Dispatcher::Unload() {
    // A reply cut short whose messages are still gathered goes to the spool, stored next time.
    m_incoming.holdUnfinished();
    m_unloaded = true;
    m_observer->unloading();
    // No new request from here on; a pass on the stack below still takes the answers to the
    // requests it has on the wire.
    m_bStopSend = true;
    {
        coConfig config(m_paths);
        if (!config.setLocalConfig(QStringLiteral("LogStyle"), QString(),
                                   m_logStyle ? QStringLiteral("1") : QStringLiteral("0")))
            m_host.diagnostic(QStringLiteral("LogStyle was not written back: no new settings file "
                                             "could be made beside ") +
                              m_paths.iniFile + QStringLiteral("; it is left as it was"));
    }
    m_tmrInit->setEnabled(false);
    m_tmrSend->setEnabled(false);
    m_tmrCheckDB->setEnabled(false);
    m_tmrDaily->setEnabled(false);
    m_wake.disconnected();
    if (m_inSendPass) {
        // Nothing fetched now could still be stored: the gateway keeps it for the next run.
        if (m_gateway.client())
            m_gateway.client()->setAutoMOCheck(false);
        // The pass ends the unload once its answers are recorded (tmrSend_Timer).
    } else {
        finishUnload();
    }
    m_host.windowClosed();
}

void Dispatcher::finishUnload() {
    m_claims.giveBackUnsubmitted();
    m_held.reportAtStop();
    detachClient();
    m_gateway.release();
}

void Dispatcher::detachClient() {
    if (m_gateway.client())
        disconnect(m_gateway.client(), nullptr, this, nullptr);
}

void Dispatcher::setObserver(DispatcherObserver* observer) {
    m_observer = observer ? observer : &DispatcherObserver::none();
    m_held.setObserver(m_observer);
}

// ---------------------------------------------------------------------------------------------
// Start-up pass, database and gateway

void Dispatcher::tmrInit_Timer() {
    if (m_unloaded)
        return;
    m_tmrInit->setInterval(InitRetryMs);
    m_tmrInit->setEnabled(false);
    m_tmrSend->setEnabled(false);

    if (!connectStoreInPass())
        return;

    RefreshCounters();

    if (!m_gateway.loggedOn()) {
        for (;;) {
            m_gateway.LogonGateway();
            if (m_unloaded)
                return;
            if (m_gateway.loggedOn())
                break;
            if (m_gateway.configured()) {
                m_tmrInit->setEnabled(true);
                return;
            }
            const bool canceled = m_host.showGWSettingDialog();
            if (m_unloaded)
                return;
            if (canceled) {
                UnloadMe();
                return;
            }
        }
    }

    m_tmrSend->setEnabled(true);
    m_tmrCheckDB->setEnabled(true);
}

bool Dispatcher::connectStoreInPass() {
    if (m_store.connected())
        return true;
    for (;;) {
        m_store.ConnectDB();
        if (m_unloaded)
            return false;
        if (m_store.connected())
            return true;
        if (m_store.configured() || m_storeDialogDeclined) {
            m_tmrInit->setInterval(m_store.pacer().retryMs());
            m_tmrInit->setEnabled(true);
            return false;
        }
        const bool canceled = m_host.showDBSettingDialog();
        if (m_unloaded)
            return false;
        if (canceled) {
            UnloadMe();
            // Staying on, the store is tried again at the retry pace without asking
            // again: a file or server away at the first start is not given up for good.
            if (!m_unloaded) {
                m_storeDialogDeclined = true;
                m_tmrInit->setInterval(m_store.pacer().retryMs());
                m_tmrInit->setEnabled(true);
            }
            return false;
        }
        m_store.forgetConnStr();
    }
}

void Dispatcher::catchUp() {
    m_outcomes.storeHeld();
    m_incoming.storeHeld();
    // A pass that failed with the connection may have left claims it never sent (it waited for
    // the answers of those it had sent): pending again now, not after the upkeep.
    m_claims.giveBackUnsubmitted();
    m_claims.takeBackLeftOver();
}

void Dispatcher::DisconnectDB() {
    m_bStopSend = true;
    m_tmrSend->setEnabled(false);
    m_tmrCheckDB->setEnabled(false);
    m_daily.interrupt();
    m_counters.tally().invalidate();
    m_wake.disconnected();
    m_store.DisconnectDB();
}

void Dispatcher::LogoutGateway() {
    m_gatewayWatch.reset();
    m_gateway.LogoutGateway();
    m_tmrSend->setEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Send cycle

void Dispatcher::tmrSend_Timer() {
    // A tick while a pass is running starts no nested pass: the nested one could submit rows
    // that the upkeep returned to pending while this pass still holds them.
    if (m_inSendPass || m_unloaded)
        return;
    // A gateway that stopped answering gets one message at a time, at the retry pace.
    if (!m_gatewayWatch.tryDue(m_clock.now()))
        return;
    FlagScope running(m_inSendPass);
    const auto passDone = qScopeGuard([this] { m_observer->sendPassDone(); });
    m_bStopSend = false;
    // A store file deleted or replaced under the station: connect again, to the file that now
    // has the name.
    if (const QString change = m_store.fileChange(); !change.isEmpty()) {
        m_host.diagnostic(change + QStringLiteral("; connecting again"));
        sendPassFailed(change);
        return;
    }
    try {
        auto counted = ClaimStrategy::forEngine(m_store.conn().engine(), m_store.dbType(),
                                                m_store.server().galera);
        counted->onClaimed = [this](const QVector<ClaimedRow>& rows) { m_counters.claimed(rows); };
        counted->onUnreadable = [this](const QVector<ClaimStrategy::UnreadableRow>& rows) {
            sayUnreadable(rows);
        };
        const auto claim = journalled(std::move(counted), m_claims.journal());
        m_sendPass->run(*claim,
                        m_store.batchSize() > 0 ? m_store.batchSize() : SendPass::DefaultBatchSize);
        m_store.pacer().worked();
    } catch (const std::exception& e) {
        sendPassFailed(failureText(e));
    }
    // A close that came during the pass: its answers are in, the rest is given back now.
    if (m_unloaded)
        finishUnload();
    else if (m_gatewayWatch.away()) // what it could not send waits pending, not claimed
        m_claims.giveBackUnsubmitted();
    else if (m_restartDatabase || m_restartGateway)
        restartSides(std::exchange(m_restartDatabase, false),
                     std::exchange(m_restartGateway, false));
}

void Dispatcher::sayUnreadable(const QVector<ClaimStrategy::UnreadableRow>& rows) {
    for (const ClaimStrategy::UnreadableRow& r : rows) {
        const QString id =
            r.msgId.isNull() ? QStringLiteral("NULL") : u'\'' + r.msgId.toString().left(40) + u'\'';
        appendLog(QStringLiteral("MTSMS中MsgID为%1的记录无法读取（%2），已置为失败，不会提交")
                      .arg(id, r.why));
    }
    m_counters.tally().invalidate(); // a pending row failed: counted afresh at the next showing
}

InsertWake::SendCycle Dispatcher::wakeCycle() {
    // A gateway that is away gets its tries at the send timer's pace only.
    return {.sending =
                [this] { return m_tmrSend->isEnabled() && !m_unloaded && !m_gatewayWatch.away(); },
            .running = [this] { return m_inSendPass; },
            .start = [this] { tmrSend_Timer(); }};
}

void Dispatcher::submitDone(qint64 msgId, qint64 rc) {
    m_claims.journal().answered(msgId, rc);
    switch (m_gatewayWatch.answered(rc, m_clock.now())) {
    case GatewayWatch::Change::Lost:
        m_host.diagnostic(QStringLiteral("the gateway did not answer %1 submissions in a row "
                                         "(last %2); sending paused, one message tried every "
                                         "%3 s")
                              .arg(GatewayWatch::FailuresInARow)
                              .arg(rc)
                              .arg(GatewayWatch::TryMs / 1000));
        m_observer->gatewayLoggedOn(false);
        break;
    case GatewayWatch::Change::Back:
        m_host.diagnostic(QStringLiteral("the gateway answers again; sending goes on"));
        m_observer->gatewayLoggedOn(true);
        break;
    case GatewayWatch::Change::None:
        break;
    }
    // The pass ends after this row; the rows it claimed and did not send are given back.
    if (m_gatewayWatch.away())
        m_bStopSend = true;
    // The observers count outcomes by sign, which a number past 32 bits keeps this way.
    m_observer->submitDone(
        static_cast<qint32>(std::min<qint64>(rc, std::numeric_limits<qint32>::max())));
}

void Dispatcher::sendPause(int ms) {
    // Events run while the rate cap holds the pass.
    QEventLoop wait;
    QTimer::singleShot(ms, Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec();
}

void Dispatcher::sendPassFailed(const QString& description) {
    // A connection that got nothing done is tried again after a growing wait, with one line
    // per try: the store that takes connections and refuses writes must not flood the log.
    // A connection the operator's command has closed already is no failure of the store.
    const int waitMs =
        m_store.connected() ? m_store.pacer().passFailed() : ReconnectPacer::AfterWorkMs;
    const bool backingOff = m_store.pacer().failuresInARow() > 1;
    WriteLog(QStringLiteral("数据库操作失败！") + description);
    if (!backingOff)
        WriteLog(QStringLiteral("断开与数据库的连接！"));
    if (waitMs > ReconnectPacer::AfterWorkMs)
        m_host.diagnostic(QStringLiteral("the database failed right after connecting (%1 time(s) "
                                         "in a row); next try in %2 s")
                              .arg(m_store.pacer().failuresInARow())
                              .arg(waitMs / 1000));
    m_tmrSend->setEnabled(false);
    DisconnectDB();
    if (m_unloaded)
        return;
    m_tmrInit->setInterval(waitMs);
    m_tmrInit->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Upkeep cycle

void Dispatcher::tmrCheckDB_Timer() {
    if (m_unloaded)
        return;
    const QDateTime now = m_clock.now();
    const SchemaKind engine = m_store.engine();
    // Results still held go in first; the rows of those the store still refuses stay claimed,
    // as they were submitted.
    if (m_held.outcomeCount() > 0)
        m_outcomes.storeHeld();
    const QVector<qint64> held = m_held.outcomeIds();
    if (!m_store.tryExecute(DispatcherSql::exceptRows(
            DispatcherSql::resetHungClaims(m_store.dbType(), engine, now), held)) &&
        DispatcherSql::mayResetAllClaims(m_store.dbType(), engine))
        m_store.tryExecute(DispatcherSql::exceptRows(DispatcherSql::resetAllClaims(), held));
    m_daily.tick(now.date());
    m_counters.recountForUpkeep();
}

// ---------------------------------------------------------------------------------------------
// Incoming messages

void Dispatcher::m_objSMSClient_OnReceiveMOMsg(QString sReceiveAddr, QString sSourceAddr,
                                               QString sContent, QString sReceiveTime,
                                               qint64 iSvrID) {
    if (m_unloaded)
        return;
    m_incoming.received({.sReceiveAddr = sReceiveAddr,
                         .sSourceAddr = sSourceAddr,
                         .sContent = sContent,
                         .sReceiveTime = sReceiveTime,
                         .iSvrID = iSvrID});
}

void Dispatcher::m_objSMSClient_OnErrorOccur(qint32 iErrNum, const QString& sErrMsg) {
    Q_UNUSED(iErrNum);
    if (m_logStyle && !m_unloaded)
        WriteLog(sErrMsg);
}

// ---------------------------------------------------------------------------------------------
// Activity log and counters

void Dispatcher::WriteLog(const QString& text) {
    appendLog(text);
    m_host.yield();
}

void Dispatcher::appendLog(const QString& text) {
    const QString line = ActivityLog::stampedLine(m_clock.now(), text);
    m_logText = ActivityLog::append(m_logText, line);
    m_host.showLog(m_logText, line);
}

// ---------------------------------------------------------------------------------------------
// Menu commands

void Dispatcher::restartInit() {
    m_tmrInit->setEnabled(false);
    m_tmrInit->setInterval(InitFirstMs);
    m_tmrInit->setEnabled(true);
}

void Dispatcher::mnuDBSetting_Click() {
    if (m_unloaded || m_host.showDBSettingDialog() || m_unloaded)
        return;
    DisconnectDB();
    m_store.forgetConnStr();
    restartInit();
}

void Dispatcher::mnuGWSetting_Click() {
    if (m_unloaded || m_host.showGWSettingDialog() || m_unloaded)
        return;
    LogoutGateway();
    restartInit();
}

void Dispatcher::reloadSettings() {
    if (m_unloaded)
        return;
    readLogStyle();
    // As the menu's settings commands do, each side starts again only when its settings changed.
    const SettingsSnapshot now = SettingsSnapshot::read(m_paths);
    const bool db = m_store.connected() && now.database != m_store.startedOn();
    const bool gw = m_gateway.loggedOn() && now.gateway != m_gateway.startedOn();
    QStringList changed;
    if (db)
        changed << QStringLiteral("the database settings changed: reconnecting");
    if (gw)
        changed << QStringLiteral("the gateway settings changed: logging on again");
    m_observer->settingsReloaded({});
    m_host.diagnostic(QStringLiteral("settings reloaded from ") + m_paths.iniFile +
                      (changed.isEmpty()
                           ? QStringLiteral(": nothing to restart")
                           : QStringLiteral("; ") + changed.join(QStringLiteral("; "))));
    // A store that is away tries the new settings now, read afresh, rather than the ones that
    // failed at its next retry.
    if (!m_store.connected())
        m_store.forgetConnStr();
    if (m_inSendPass && (db || gw)) {
        // The pass ends after the answers on the wire, written over the connection they were
        // claimed on; then its claims go back and the sides start again (tmrSend_Timer).
        m_bStopSend = true;
        m_restartDatabase = m_restartDatabase || db;
        m_restartGateway = m_restartGateway || gw;
        return;
    }
    restartSides(db, gw);
}

void Dispatcher::reloadRefused(const QString& problems) {
    if (m_unloaded)
        return;
    m_host.diagnostic(QStringLiteral("the settings were not reloaded from ") + m_paths.iniFile +
                      QStringLiteral(": ") + problems +
                      QStringLiteral("; the station runs on as before"));
    m_observer->settingsReloaded(problems);
}

void Dispatcher::restartSides(bool database, bool gateway) {
    // Rows claimed and never submitted go back now, not after an upkeep a minute later.
    if (database || gateway)
        m_claims.giveBackUnsubmitted();
    if (database) {
        DisconnectDB();
        m_store.forgetConnStr();
    }
    if (gateway)
        LogoutGateway();
    // A side that is away tries the new settings now rather than at its next retry.
    if (database || gateway || !m_store.connected() || !m_gateway.loggedOn())
        restartInit();
}

void Dispatcher::mnuBrowAccount_Click() {
    m_host.showAccountPage();
}

void Dispatcher::mnuLogStyle_Click() {
    m_logStyle = !m_logStyle;
    m_host.setLogStyleChecked(m_logStyle);
}

void Dispatcher::mnuResend_Click() {
    if (m_host.Prompt(QStringLiteral("确定要重发所有的失败记录吗？")))
        ResendFailed();
}

void Dispatcher::mnuClearNormal_Click() {
    if (m_host.Prompt(QStringLiteral("确定要取消所有的待发记录吗？")))
        CancelPending();
}

void Dispatcher::mnuExit_Click() {
    UnloadMe();
}

void Dispatcher::ResendFailed() {
    // Many rows change class: the counters are counted afresh where they are shown next.
    m_counters.tally().invalidate();
    m_store.tryExecute(DispatcherSql::resendFailed());
}

void Dispatcher::CancelPending() {
    m_counters.tally().invalidate();
    m_store.tryExecute(DispatcherSql::cancelPending());
}
