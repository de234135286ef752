#pragma once

#include "station/send/SendSessions.h"

#include <QString>
#include <functional>
#include <memory>

class ClaimJournal;
class Clock;
class GatewaySessionPool;
class PartHost;
class coSMSClient;
struct ProgramPaths;

/**
 * The station's side of the gateway: the one client, the sessions and the rate cap of
 * [Gateway] Connections and MaxRate, the log-on with the account and the authority file read
 * afresh each time, the log-off, and the client released at the close.
 */
class GatewayLink {
public:
    GatewayLink(PartHost& host, const Clock& clock, const ProgramPaths& paths,
                ClaimJournal& claims);
    ~GatewayLink();

    /** Makes the client at the first activation; what it answers ahead goes to the journal. */
    coSMSClient& createClient();
    /** Reads the gateway settings and logs the client and the sessions on; sets loggedOn(). */
    void LogonGateway();
    /** The gateway's share of LogoutGateway: the client and the sessions log off. */
    void LogoutGateway();
    /** The close: the client and the sessions log off within the stop's short time-outs; the
     * client stays, logged off and silent, until the link ends. */
    void release();

    /** Null before the first activation and after the close. */
    coSMSClient* client() const { return m_objSMSClient.get(); }
    SendSessions& sessions() { return *m_sendSessions; }
    bool loggedOn() const { return m_bGWLogon; }
    bool configured() const { return m_bGWConfigured; }
    /** The gateway settings of the last log-on, for a reload to compare. */
    const QString& startedOn() const { return m_startedOn; }

private:
    /** The pool of [Gateway] Connections above 1 (null for one), the client's requests on it. */
    GatewaySessionPool* openSessions(const QString& caFile);
    void reportRefusal(qint32 rc, const QString& server, const QString& password,
                       const QString& sessionsText);
    /** Notes each answer in the claim journal, before the next request goes out. */
    std::function<void(qint64, qint64)> answerHook() const;

    PartHost& m_host;
    const Clock& m_clock;
    const ProgramPaths& m_paths;
    ClaimJournal& m_claims;
    std::unique_ptr<coSMSClient> m_objSMSClient;
    // A client released while one of its own events is still on the stack is kept here, logged
    // off and silent, until the link ends.
    std::unique_ptr<coSMSClient> m_releasedClient;
    std::unique_ptr<SendSessions> m_sendSessions;
    bool m_bGWLogon = false;
    bool m_bGWConfigured = false;
    QString m_startedOn;
};
