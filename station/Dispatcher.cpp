#include "Dispatcher.h"

#include "ActivityLog.h"
#include "ConfigNumber.h"
#include "DispatcherHost.h"
#include "DispatcherSql.h"
#include "HeldResults.h"
#include "KeptReply.h"
#include "Spool.h"
#include "common/Clock.h"
#include "gateway/coSMSClient.h"
#include "station/send/ClaimStrategy.h"
#include "station/send/SendPass.h"
#include "station/send/SendSessions.h"
#include "store/ConfigKeys.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/EmbeddedTables.h"
#include "store/GatewayCAFile.h"
#include "store/Recordset.h"
#include "store/UnreadableSecrets.h"
#include "store/coConfig.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <exception>
#include <utility>

namespace {

constexpr int InitFirstMs = 100;
constexpr int InitRetryMs = 30000;
constexpr int SendMs = 500;
constexpr int CheckDBMs = 60000;
// The log-off of a stop; the process must end within three seconds whatever the gateway does.
constexpr int StopLogoutMs = 1000;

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

Dispatcher::Dispatcher(DispatcherHost& host, const Clock& clock, ProgramPaths paths,
                       TimerFactory& timers, QObject* parent)
    : QObject(parent), m_host(host), m_clock(clock), m_paths(std::move(paths)),
      m_tmrInit(timers.create(QStringLiteral("tmrInit"), InitFirstMs)),
      m_tmrSend(timers.create(QStringLiteral("tmrSend"), SendMs)),
      m_tmrCheckDB(timers.create(QStringLiteral("tmrCheckDB"), CheckDBMs)),
      m_sendPass(std::make_unique<SendPass>(static_cast<SendPassHost&>(*this), clock)),
      m_sendSessions(std::make_unique<SendSessions>()),
      m_spool(std::make_unique<Spool>(Spool::fileFor(m_paths.iniFile))),
      m_held(std::make_unique<HeldResults>(*m_spool, host)) {
    if (!m_spool->openMessage().isEmpty())
        m_host.diagnostic(m_spool->openMessage());
    m_tmrInit->onTick = [this] { tmrInit_Timer(); };
    m_tmrSend->onTick = [this] { tmrSend_Timer(); };
    m_tmrCheckDB->onTick = [this] { tmrCheckDB_Timer(); };
}

Dispatcher::~Dispatcher() {
    m_tmrInit->setEnabled(false);
    m_tmrSend->setEnabled(false);
    m_tmrCheckDB->setEnabled(false);
    if (m_objSMSClient)
        disconnect(m_objSMSClient.get(), nullptr, this, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Window events and closing

void Dispatcher::Form_Load() {
    const coConfig config(m_paths);
    m_bLogStyle = configNumber(config.LocalConfig(QStringLiteral("LogStyle"), QString())) != 0.0;
    m_host.setLogStyleChecked(m_bLogStyle);
}

void Dispatcher::Form_Activate() {
    if (m_bActivated || m_bUnloaded)
        return;
    m_bActivated = true;
    m_objSMSClient = std::make_unique<coSMSClient>(m_clock);
    connect(m_objSMSClient.get(), &coSMSClient::OnReceiveMOMsg, this,
            &Dispatcher::m_objSMSClient_OnReceiveMOMsg);
    connect(m_objSMSClient.get(), &coSMSClient::OnErrorOccur, this,
            &Dispatcher::m_objSMSClient_OnErrorOccur);
    connect(m_objSMSClient.get(), &coSMSClient::OnIllFormedReply, this,
            &Dispatcher::keepIllFormedReply);
    m_tmrInit->setEnabled(true);
}

bool Dispatcher::QueryUnload(int iUnloadMode) {
    if (m_bUnloaded)
        return true;
    if (iUnloadMode < 2) {
        const QString question =
            QStringLiteral("确定要退出【") + applicationTitle() + QStringLiteral("】吗？");
        if (!m_host.Prompt(question))
            return false;
        // A shutdown may have come while the question was open.
        if (m_bUnloaded)
            return true;
    }
    Unload();
    return true;
}

void Dispatcher::UnloadMe() {
    QueryUnload(1);
}

void Dispatcher::Unload() {
    m_bUnloaded = true;
    m_observer->unloading();
    // A pass interrupted by the close must not go on with a released client.
    m_bStopSend = true;
    m_held->reportAtStop();
    {
        coConfig config(m_paths);
        if (!config.setLocalConfig(QStringLiteral("LogStyle"), QString(),
                                   m_bLogStyle ? QStringLiteral("1") : QStringLiteral("0")))
            m_host.diagnostic(QStringLiteral("LogStyle was not written back: no new settings file "
                                             "could be made beside ") +
                              m_paths.iniFile + QStringLiteral("; it is left as it was"));
    }
    if (m_objSMSClient) {
        disconnect(m_objSMSClient.get(), nullptr, this, nullptr);
        // A gateway that does not answer must not hold the stop.
        m_objSMSClient->setRequestTimeouts(StopLogoutMs, StopLogoutMs);
        m_objSMSClient->Logout();
        m_releasedClient = std::move(m_objSMSClient);
    }
    // Waits for the submissions in flight (a stop signal cuts them short); their answers go to
    // the pass that is waiting. The log-offs, like the client's, must not hold the stop.
    m_sendSessions->setRequestTimeouts(StopLogoutMs, StopLogoutMs);
    m_sendSessions->logout();
    m_tmrInit->setEnabled(false);
    m_tmrSend->setEnabled(false);
    m_tmrCheckDB->setEnabled(false);
    m_host.windowClosed();
}

void Dispatcher::setObserver(DispatcherObserver* observer) {
    m_observer = observer ? observer : &DispatcherObserver::none();
    m_held->setObserver(m_observer);
}

int Dispatcher::heldIncomingCount() const {
    return m_held->incomingCount();
}

int Dispatcher::heldOutcomeCount() const {
    return m_held->outcomeCount();
}

void Dispatcher::secureForExit() {
    m_held->secureForExit();
}

// ---------------------------------------------------------------------------------------------
// Start-up pass, database and gateway

void Dispatcher::tmrInit_Timer() {
    if (m_bUnloaded)
        return;
    m_tmrInit->setInterval(InitRetryMs);
    m_tmrInit->setEnabled(false);
    m_tmrSend->setEnabled(false);

    if (!m_bDBConnected) {
        for (;;) {
            ConnectDB();
            if (m_bUnloaded)
                return;
            if (m_bDBConnected)
                break;
            if (m_bDBConfigured) {
                m_tmrInit->setEnabled(true);
                return;
            }
            const bool canceled = m_host.showDBSettingDialog();
            if (m_bUnloaded)
                return;
            if (canceled) {
                UnloadMe();
                return;
            }
            m_sConnStr.clear();
        }
    }

    RefreshCounters();

    if (!m_bGWLogon) {
        for (;;) {
            LogonGateway();
            if (m_bUnloaded)
                return;
            if (m_bGWLogon)
                break;
            if (m_bGWConfigured) {
                m_tmrInit->setEnabled(true);
                return;
            }
            const bool canceled = m_host.showGWSettingDialog();
            if (m_bUnloaded)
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

void Dispatcher::ConnectDB() {
    m_bDBConnected = false;
    WriteLog(QStringLiteral("正在连接数据库......"));
    if (m_bUnloaded)
        return;
    bool tablesCreated = false; // the first run on an embedded store
    try {
        if (m_sConnStr.isEmpty())
            m_sConnStr = GetConnStr();
        {
            const coConfig config(m_paths);
            const double n = configNumber(config.LocalConfig(
                ConfigKeys::name(ConfigKeys::BatchSize.key), QStringLiteral("Database")));
            m_iBatchSize = n >= 1 && n <= 1e9 ? static_cast<int>(n) : SendPass::DefaultBatchSize;
        }
        m_objConn.reset();
        m_objConn = std::make_unique<Connection>(m_paths.programFolder);
        m_objConn->Open(m_sConnStr);
        tablesCreated = EmbeddedTables::createMissing(*m_objConn);
        m_bDBConnected = true;
    } catch (const std::exception& e) {
        m_host.diagnostic(QStringLiteral("database connection failed: ") + failureText(e));
    }
    if (!m_bDBConnected) {
        if (const QString hint = unreadableSecretsHint(m_paths.iniFile, QStringLiteral("Database"));
            !hint.isEmpty())
            m_host.diagnostic(hint);
        WriteLog(QStringLiteral("数据库连接失败！"));
        return;
    }
    if (tablesCreated)
        WriteLog(QStringLiteral("数据表不存在，已在") + m_objConn->database().databaseName() +
                 QStringLiteral("中创建数据表MTSMS、MTSMS_HIS和MOSMS！"));
    if (m_objConn->isSQLite())
        m_storeFile.remember(m_objConn->database().databaseName());
    storeHeldOutcomes();
    storeHeldIncoming();
    WriteLog(QStringLiteral("数据库已连接!"));
    m_observer->databaseConnected(true);
}

QString Dispatcher::GetConnStr() {
    coConfig config(m_paths);
    const QString s = config.ConnectString();
    if (!config.LocalConfig(QStringLiteral("DBType"), QStringLiteral("Database")).isEmpty())
        m_bDBConfigured = true;
    m_iDBType = config.DBType();
    return s;
}

void Dispatcher::DisconnectDB() {
    m_sConnStr.clear();
    m_storeFile.forget();
    m_bDBConfigured = false;
    m_bDBConnected = false;
    m_bStopSend = true;
    m_tmrSend->setEnabled(false);
    m_tmrCheckDB->setEnabled(false);
    m_observer->databaseConnected(false);
    // Dropping the object closes the connection and rolls back anything uncommitted.
    m_objConn.reset();
}

void Dispatcher::LogonGateway() {
    m_bGWLogon = false;
    const coConfig config(m_paths);
    const QString sServer = config.LocalConfig(QStringLiteral("Host"), QStringLiteral("Gateway"));
    const QString sUID = config.LocalConfig(QStringLiteral("UID"), QStringLiteral("Gateway"));
    if (!sUID.isEmpty())
        m_bGWConfigured = true;
    // No gateway is built in: without a host the account would go nowhere it was meant for.
    if (sServer.trimmed().isEmpty())
        m_bGWConfigured = false;
    const QString sPWD = config.LocalConfig(QStringLiteral("PWD"), QStringLiteral("Gateway"));
    // A password this station cannot unprotect reads as empty; it must not go out as that.
    if (m_bGWConfigured) {
        if (const QString hint = unreadableSecretsHint(m_paths.iniFile, QStringLiteral("Gateway"));
            !hint.isEmpty()) {
            m_host.diagnostic(hint);
            m_bGWConfigured = false;
        }
    }
    if (!m_bGWConfigured)
        return;
    WriteLog(QStringLiteral("正在登录短信网关") + sServer + QStringLiteral("......"));
    if (m_bUnloaded || !m_objSMSClient)
        return;
    // A private authority for an https gateway, read afresh with the other gateway settings.
    const QString caFile = GatewayCAFile(m_paths);
    m_objSMSClient->setCAFile(caFile);
    qint32 rc = m_objSMSClient->Logon(sUID, sPWD, sServer);
    QString sessionsText;
    if (rc >= 0) {
        QStringList problems;
        m_sendSessions->configure(m_paths, problems);
        for (const QString& p : problems)
            m_host.diagnostic(p);
        // The further sessions of [Gateway] Connections; a refusal fails the log-on as a whole.
        rc = m_sendSessions->logon(sUID, sPWD, sServer, caFile, sessionsText);
        if (rc < 0)
            m_objSMSClient->Logout();
    }
    if (rc >= 0) {
        m_bGWLogon = true;
        // Told before the line's yield: whoever reads the line finds the metric set.
        m_observer->gatewayLoggedOn(true);
        WriteLog(QStringLiteral("短信网关已登录!"));
    } else {
        // -99..-1: the account itself was refused, so ask for it; -100 and below: try again later.
        if (rc >= -99)
            m_bGWConfigured = false;
        // The activity log names no reason; the operator of a service needs the client's.
        m_host.diagnostic(QStringLiteral("gateway log-on to ") + sServer +
                          QStringLiteral(" failed: ") + QString::number(rc) + u' ' +
                          (!sessionsText.isEmpty() ? sessionsText
                           : m_objSMSClient        ? m_objSMSClient->ErrMsg()
                                                   : QString()));
        if (const QString hint = unreadableSecretsHint(m_paths.iniFile, QStringLiteral("Gateway"));
            !hint.isEmpty())
            m_host.diagnostic(hint);
        WriteLog(QStringLiteral("短信网关登录失败!"));
    }
}

void Dispatcher::LogoutGateway() {
    if (m_objSMSClient)
        m_objSMSClient->Logout();
    m_sendSessions->logout();
    m_bGWConfigured = false;
    m_bGWLogon = false;
    m_observer->gatewayLoggedOn(false);
    m_tmrSend->setEnabled(false);
}

Connection& Dispatcher::conn() {
    if (!m_objConn || !m_objConn->isOpen())
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    return *m_objConn;
}

// ---------------------------------------------------------------------------------------------
// Send cycle

void Dispatcher::tmrSend_Timer() {
    // A tick while a pass is running starts no nested pass: the nested one could submit rows
    // that the upkeep returned to pending while this pass still holds them.
    if (m_bInSendPass || m_bUnloaded)
        return;
    FlagScope running(m_bInSendPass);
    const auto passDone = qScopeGuard([this] { m_observer->sendPassDone(); });
    m_bStopSend = false;
    // A store file deleted or replaced under the station: connect again, to the file that now
    // has the name.
    if (const QString change = m_storeFile.change(); !change.isEmpty()) {
        m_host.diagnostic(change + QStringLiteral("; connecting again"));
        sendPassFailed(change);
        return;
    }
    try {
        const auto claim = ClaimStrategy::forEngine(conn().engine(), m_iDBType);
        m_sendPass->run(*claim, m_iBatchSize > 0 ? m_iBatchSize : SendPass::DefaultBatchSize);
    } catch (const std::exception& e) {
        sendPassFailed(failureText(e));
    }
}

GatewaySessionPool* Dispatcher::sendSessions() {
    return m_sendSessions->pool();
}

SendPacer* Dispatcher::sendPacer() {
    return m_sendSessions->pacer();
}

void Dispatcher::sendPause(int ms) {
    // Events run while the rate cap holds the pass.
    QEventLoop wait;
    QTimer::singleShot(ms, Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec();
}

void Dispatcher::sendGatewayReport(qint32 iErrNum, const QString& sErrMsg) {
    m_objSMSClient_OnErrorOccur(iErrNum, sErrMsg);
}

void Dispatcher::sendYield() {
    m_host.yield();
}

void Dispatcher::recordOutcome(qint64 iMsgID, qint32 rc) {
    m_held->recordOutcome(iMsgID, rc, [&] { writeOutcome({iMsgID, rc}); });
}

void Dispatcher::writeOutcome(const SubmitOutcome& o) {
    // The designed statements, with the two numbers bound: prepared once, not once per row.
    if (o.rc > 0)
        conn().ExecuteRepeated(DispatcherSql::markSentBound(), {o.rc, o.iMsgID});
    else
        conn().ExecuteRepeated(DispatcherSql::markRefusedBound(), {o.iMsgID});
}

void Dispatcher::storeHeldOutcomes() {
    m_held->storeOutcomes([this](qint64 iMsgID, qint32 rc) { writeOutcome({iMsgID, rc}); });
}

void Dispatcher::sendPassFailed(const QString& description) {
    WriteLog(QStringLiteral("数据库操作失败！") + description);
    WriteLog(QStringLiteral("断开与数据库的连接！"));
    m_tmrSend->setEnabled(false);
    DisconnectDB();
    if (m_bUnloaded)
        return;
    m_tmrInit->setInterval(InitFirstMs);
    m_tmrInit->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Upkeep cycle

void Dispatcher::tmrCheckDB_Timer() {
    if (m_bUnloaded)
        return;
    const QDateTime now = m_clock.now();
    const auto run = [this](const QString& sql) {
        try {
            conn().Execute(sql);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };

    const SchemaKind engine = m_objConn ? m_objConn->engine() : SchemaKind::Unknown;
    if (!run(DispatcherSql::resetHungClaims(m_iDBType, engine, now)) &&
        DispatcherSql::mayResetAllClaims(m_iDBType, engine))
        run(DispatcherSql::resetAllClaims());

    const QDate today = now.date();
    if (today == m_dLastCheckDate)
        return;
    // Recorded first: a daily pass whose statements fail is not repeated the same day.
    m_dLastCheckDate = today;
    run(DispatcherSql::expirePending(m_iDBType, today));
    run(DispatcherSql::timeOutClaims(m_iDBType, today));
    if (run(DispatcherSql::archiveFinished(m_iDBType, today)))
        run(DispatcherSql::deleteFinished(m_iDBType, today));
}

// ---------------------------------------------------------------------------------------------
// Incoming messages

void Dispatcher::storeHeldIncoming() {
    m_held->storeIncoming(
        [this](const Spool::Entry& m) {
            try {
                conn().Execute(
                    DispatcherSql::insertIncoming(),
                    {m.sReceiveAddr, m.sSourceAddr, m.sContent, m.iSvrID, m.sReceiveTime});
                m_observer->incomingStored();
                return true;
            } catch (const std::exception& e) {
                m_host.diagnostic(QStringLiteral("incoming message not stored yet: ") +
                                  failureText(e));
            }
            return false;
        },
        [this] { return m_objConn && m_objConn->isOpen(); });
}

void Dispatcher::m_objSMSClient_OnReceiveMOMsg(QString sReceiveAddr, QString sSourceAddr,
                                               QString sContent, QString sReceiveTime,
                                               qint32 iSvrID) {
    if (m_bUnloaded)
        return;
    // The gateway hands each message out once: it goes to the spool (on disk) before anything
    // else, is stored once the database can take it, in the order of arrival, and only then
    // leaves the spool.
    m_held->holdIncoming(sReceiveAddr, sSourceAddr, sContent, sReceiveTime, iSvrID);
    storeHeldIncoming();
    RefreshCounters();
    WriteLog(sReceiveAddr + QStringLiteral("端口收到来自") + sSourceAddr +
             QStringLiteral("的上行短信！"));
}

void Dispatcher::keepIllFormedReply(const QByteArray& body, const QString& why) {
    // Said at every log level: the messages in it may be read leniently, or may be lost.
    QString failure;
    const QString file = KeptReply::keep(m_spool->file(), body, m_clock.now(), failure);
    WriteLog(QStringLiteral("上行短信应答格式错误（") + why + QStringLiteral("），") +
             (file.isEmpty() ? QStringLiteral("原文未能保存：") + failure
                             : QStringLiteral("原文已保存到") + file));
}

void Dispatcher::m_objSMSClient_OnErrorOccur(qint32 iErrNum, const QString& sErrMsg) {
    Q_UNUSED(iErrNum);
    if (m_bLogStyle && !m_bUnloaded)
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
    m_sLogText = ActivityLog::append(m_sLogText, line);
    m_host.showLog(m_sLogText, line);
}

void Dispatcher::RefreshCounters() {
    qint32 total = 0, pending = 0, sent = 0, failed = 0, mosms = 0;
    try {
        Recordset rs;
        const auto count = [&](const QString& sql) {
            rs.Open(sql, conn());
            const qint32 v = rs.Field0().toInt();
            rs.Close();
            return v;
        };
        sent = count(DispatcherSql::countSent());
        failed = count(DispatcherSql::countFailed());
        pending = count(DispatcherSql::countPending());
        total = pending + sent + failed;
        mosms = count(DispatcherSql::countReceivedSince(m_iDBType, m_clock.now().date()));
    } catch (const std::exception&) {
        // The panels show what was counted so far, and 0 for the rest.
    }
    m_host.setCounter(QStringLiteral("total"), QString::number(total));
    m_host.setCounter(QStringLiteral("normal"), QString::number(pending));
    m_host.setCounter(QStringLiteral("successed"), QString::number(sent));
    m_host.setCounter(QStringLiteral("failed"), QString::number(failed));
    m_host.setCounter(QStringLiteral("mosms"), QString::number(mosms));
    m_observer->countersRefreshed({total, pending, sent, failed, mosms});
}

// ---------------------------------------------------------------------------------------------
// Menu commands

void Dispatcher::restartInit() {
    m_tmrInit->setEnabled(false);
    m_tmrInit->setInterval(InitFirstMs);
    m_tmrInit->setEnabled(true);
}

void Dispatcher::mnuDBSetting_Click() {
    if (m_bUnloaded || m_host.showDBSettingDialog() || m_bUnloaded)
        return;
    DisconnectDB();
    restartInit();
}

void Dispatcher::mnuGWSetting_Click() {
    if (m_bUnloaded || m_host.showGWSettingDialog() || m_bUnloaded)
        return;
    LogoutGateway();
    restartInit();
}

void Dispatcher::mnuBrowAccount_Click() {
    m_host.showAccountPage();
}

void Dispatcher::mnuLogStyle_Click() {
    m_bLogStyle = !m_bLogStyle;
    m_host.setLogStyleChecked(m_bLogStyle);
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
    try {
        conn().Execute(DispatcherSql::resendFailed());
    } catch (const std::exception&) {
    }
}

void Dispatcher::CancelPending() {
    try {
        conn().Execute(DispatcherSql::cancelPending());
    } catch (const std::exception&) {
    }
}
