#pragma once

#include "ClaimHandBack.h"
#include "CounterBoard.h"
#include "DailyArchive.h"
#include "DispatchTimer.h"
#include "DispatcherObserver.h"
#include "GatewayLink.h"
#include "GatewayWatch.h"
#include "HeldResults.h"
#include "IncomingReplies.h"
#include "InsertWake.h"
#include "OutcomeWriter.h"
#include "PartHost.h"
#include "StoreLink.h"
#include "station/send/ClaimStrategy.h"
#include "station/send/SendPassHost.h"
#include "store/ProgramPaths.h"

#include <QObject>
#include <QString>
#include <memory>

class Clock;
class SendPass;

/**
 * Everything the main window does, without the window: the start-up pass, the send, upkeep and
 * intake cycles, the menu commands, the close and the activity log. It keeps the timers and the
 * order of things and hands the work to its parts: the store and gateway links, the counters,
 * the outcome writer, the claim hand-back, the daily archive and the incoming replies. The host
 * shows what it reports.
 */
class Dispatcher : public QObject, private SendPassHost, private PartHost {
    Q_OBJECT
public:
    /** The application title, used in the exit question. */
    static QString applicationTitle();
    /** The window's caption. */
    static QString windowCaption();
    /** What a close by the operator or by the program asks before it goes on. */
    static QString exitQuestion();

    Dispatcher(DispatcherHost& host, const Clock& clock, ProgramPaths paths, TimerFactory& timers,
               QObject* parent = nullptr);
    ~Dispatcher() override;

    // Window events.
    /** Reads the detailed-log flag. */
    void Form_Load();
    /** The first activation creates the gateway client and arms the start-up pass. */
    void Form_Activate();
    /**
     * A close request with its reason: 0 the operator, 1 the program itself, 2 or more a system
     * shutdown or a termination signal. Returns true when the close was accepted; the dispatcher
     * has then unloaded and told the host.
     */
    bool QueryUnload(int unloadMode);
    /** The program unloads its own window (reason 1). */
    void UnloadMe();

    // Menu commands.
    void mnuDBSetting_Click();
    void mnuGWSetting_Click();
    void mnuBrowAccount_Click();
    void mnuLogStyle_Click();
    void mnuResend_Click();
    void mnuClearNormal_Click();
    void mnuExit_Click();
    /**
     * The settings file read again (SIGHUP): LogStyle taken, and each side whose settings
     * changed started again as its menu command does, giving back at once the rows the pass
     * claimed and did not submit (during a pass, once it has taken the answers on the wire);
     * the other side carries on. A connection that failed tries the new settings at once.
     */
    void reloadSettings();
    /** A reload whose settings file did not pass: said why, and nothing else changes. */
    void reloadRefused(const QString& problems);

    // Timer ticks (normally raised by the timers themselves).
    void tmrInit_Timer();
    void tmrSend_Timer();
    void tmrCheckDB_Timer();

    // Gateway client events.
    void m_objSMSClient_OnNewMOMsg(qint32 iMOMsgCount) { m_incoming.announced(iMOMsgCount); }
    void m_objSMSClient_OnReceiveMOMsg(QString sReceiveAddr, QString sSourceAddr, QString sContent,
                                       QString sReceiveTime, qint64 iSvrID);
    void m_objSMSClient_OnErrorOccur(qint32 iErrNum, const QString& sErrMsg);
    /** Keeps a reply of incoming messages that is not well-formed beside the spool. */
    void keepIllFormedReply(const QByteArray& body, const QString& why) {
        m_incoming.keepIllFormed(body, why);
    }

    /** Appends one time-stamped line to the activity log and yields to the event loop. */
    void WriteLog(const QString& text);
    /** Counts the tables afresh and shows the counters. */
    void RefreshCounters() { m_counters.refresh(); }

    // State, for hosts and tests.
    DispatchTimer& tmrInit() { return *m_tmrInit; }
    DispatchTimer& tmrSend() { return *m_tmrSend; }
    DispatchTimer& tmrCheckDB() { return *m_tmrCheckDB; }
    const InsertWake& insertWake() const { return m_wake; }
    const QString& logText() const { return m_logText; }
    bool logStyle() const { return m_logStyle; }
    bool dbConnected() const { return m_store.connected(); }
    bool dbConfigured() const { return m_store.configured(); }
    bool gwLogon() const { return m_gateway.loggedOn(); }
    bool gwConfigured() const { return m_gateway.configured(); }
    /** Logged on, but the submissions get no answer: sending paused, one message tried at a
     * time. */
    bool gwAway() const { return m_gatewayWatch.away(); }
    bool stopSend() const { return m_bStopSend; }
    bool sendPassRunning() const { return m_inSendPass; }
    bool unloaded() const { return m_unloaded; }
    int dbType() const { return m_store.dbType(); }
    /** [Database] BatchSize as read at the last connection. */
    int batchSize() const { return m_store.batchSize(); }
    QDate lastCheckDate() const { return m_daily.lastCheckDate(); }
    /** Incoming messages not yet stored because the database refused them or was away. */
    int heldIncomingCount() const { return m_held.incomingCount(); }
    /** Gateway results whose row update failed, kept for the next connection. */
    int heldOutcomeCount() const { return m_held.outcomeCount(); }
    /** Where those wait: the spool beside the settings file. */
    const Spool& spool() const { return m_spool; }
    /**
     * For the stop deadline, on its thread, when the station's thread is held by a database that
     * does not answer: the gateway result being written goes to the spool.
     */
    void secureForExit() { m_held.secureForExit(); }
    coSMSClient* smsClient() const { return m_gateway.client(); }
    const ProgramPaths& paths() const { return m_paths; }

    /** Who hears of connections, submissions and counters (a service manager, metrics); null
     * for nobody. The observer must outlive the dispatcher or be unset first. */
    void setObserver(DispatcherObserver* observer);

private:
    void DisconnectDB();
    void LogoutGateway();
    void ResendFailed();
    void CancelPending();
    void Unload();
    /** The rest of the close, once no pass has a request on the wire: claims given back,
     * log-offs. */
    void finishUnload();

    /** The start-up pass's database step; false when the pass ends there. */
    bool connectStoreInPass();
    /** tmrInit off, 100 ms, on: a new start-up pass a tenth of a second later. */
    void restartInit();
    /** The sides a reload starts again, with the claims they held given back first. */
    void restartSides(bool database, bool gateway);
    /** Once connected: what waited for the store goes in. */
    void catchUp();
    void readLogStyle();
    /** The client's events no longer reach the dispatcher. */
    void detachClient();
    void sendPassFailed(const QString& description);
    /** What the wake-up on insert may see and start of the send cycle. */
    InsertWake::SendCycle wakeCycle();

    // What the send pass asks of its dispatcher.
    Connection& sendConnection() override { return m_store.conn(); }
    coSMSClient* sendClient() override { return m_gateway.client(); }
    // The pass yields right after the row's line: one yield per row, not two.
    void sendLog(const QString& text) override { appendLog(text); }
    void sendYield() override { m_host.yield(); }
    bool sendStopRequested() const override { return m_bStopSend; }
    void recordOutcome(qint64 msgId, qint64 rc) override { m_outcomes.record(msgId, rc); }
    void recordOutcomes(const QVector<QPair<qint64, qint64>>& outcomes) override {
        m_outcomes.record(outcomes);
    }
    void sendRefreshCounters() override { m_counters.showChanged(); }
    void sendUnsentGivenBack() override { m_claims.journal().forgetUnsubmitted(); }
    GatewaySessionPool* sendSessions() override { return m_gateway.sessions().pool(); }
    SendPacer* sendPacer() override { return m_gateway.sessions().pacer(); }
    void sendPause(int ms) override;
    void sendGatewayReport(qint32 errorNumber, const QString& errorText) override {
        m_objSMSClient_OnErrorOccur(errorNumber, errorText);
    }
    /** WriteLog without its yield. */
    void appendLog(const QString& text);
    void rowsClaimed(int count) override { m_observer->rowsClaimed(count); }
    void submitStarting() override { m_observer->submitStarting(); }
    void submitDone(qint64 msgId, qint64 rc) override;
    /** One line for each pending row the claim failed because it cannot be read. */
    void sayUnreadable(const QVector<ClaimStrategy::UnreadableRow>& rows);

    // What the parts need from their dispatcher.
    void logLine(const QString& text) override { WriteLog(text); }
    bool closing() const override { return m_unloaded; }
    void diagnostic(const QString& text) override { m_host.diagnostic(text); }
    void failureReason(DispatcherHost::Failure failure, const QString& reason) override {
        m_host.failureReason(failure, reason);
    }
    void setCounter(const QString& key, const QString& value) override {
        m_host.setCounter(key, value);
    }
    DispatcherObserver& observer() override { return *m_observer; }

    DispatcherHost& m_host;
    DispatcherObserver* m_observer = &DispatcherObserver::none();
    const Clock& m_clock;
    ProgramPaths m_paths;

    std::unique_ptr<DispatchTimer> m_tmrInit;
    std::unique_ptr<DispatchTimer> m_tmrSend;
    std::unique_ptr<DispatchTimer> m_tmrCheckDB;
    std::unique_ptr<DispatchTimer> m_tmrDaily;

    // Each part after what it uses, so it ends first: the gateway link, whose sessions note
    // their answers in the claim journal, before all.
    StoreLink m_store;
    CounterBoard m_counters;
    InsertWake m_wake;
    std::unique_ptr<SendPass> m_sendPass;
    bool m_bStopSend = false;
    bool m_activated = false;

    bool m_logStyle = false; // check mark of mnuLogStyle
    QString m_logText;       // text of txtLog
    bool m_inSendPass = false;
    bool m_unloaded = false;
    GatewayWatch m_gatewayWatch;
    /** The start-up pass's database dialog was cancelled and the exit declined. */
    bool m_storeDialogDeclined = false;
    // Sides a reload during a pass starts again once the pass has taken its answers.
    bool m_restartDatabase = false;
    bool m_restartGateway = false;
    Spool m_spool;
    HeldResults m_held;
    OutcomeWriter m_outcomes;
    DailyArchive m_daily;
    IncomingReplies m_incoming;
    ClaimHandBack m_claims;
    GatewayLink m_gateway;
};
