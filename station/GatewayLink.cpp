#include "GatewayLink.h"

#include "DispatcherObserver.h"
#include "FailureReason.h"
#include "PartHost.h"
#include "gateway/GatewaySessionPool.h"
#include "gateway/coSMSClient.h"
#include "spool/ClaimJournal.h"
#include "store/GatewayCAFile.h"
#include "store/RegularFile.h"
#include "store/SettingsSnapshot.h"
#include "store/coConfig.h"

namespace {
// The log-off of a stop; the process must end within three seconds whatever the gateway does.
constexpr int StopLogoutMs = 1000;
} // namespace

GatewayLink::GatewayLink(PartHost& host, const Clock& clock, const ProgramPaths& paths,
                         ClaimJournal& claims)
    : m_host(host), m_clock(clock), m_paths(paths), m_claims(claims),
      m_sendSessions(std::make_unique<SendSessions>()) {}

GatewayLink::~GatewayLink() {
    // A client on a pool session logs off through it before the pool goes.
    for (coSMSClient* c : {m_objSMSClient.get(), m_releasedClient.get()})
        if (c && m_sendSessions->pool()) {
            c->Logout();
            c->setFetch({});
        }
    // The sessions and the clients' transfer threads report answers to the claim journal until
    // they end.
    for (coSMSClient* c : {m_objSMSClient.get(), m_releasedClient.get()})
        if (c)
            c->setAheadAnswerHook({});
    m_sendSessions.reset();
}

coSMSClient& GatewayLink::createClient() {
    m_objSMSClient = std::make_unique<coSMSClient>(m_clock);
    // The request behind an answer goes out before the pass hears of that answer: it is in the
    // claim journal by then, so a kill sends again only the request on the wire.
    m_objSMSClient->setAheadAnswerHook(answerHook());
    return *m_objSMSClient;
}

void GatewayLink::LogonGateway() {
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
    if (m_bGWConfigured &&
        !m_host.secretsHint(m_paths.iniFile, QStringLiteral("Gateway")).isEmpty())
        m_bGWConfigured = false;
    if (!m_bGWConfigured)
        return;
    m_host.logLine(QStringLiteral("正在登录短信网关") + sServer + QStringLiteral("......"));
    if (m_host.closing() || !m_objSMSClient)
        return;
    // A private authority for an https gateway, read afresh with the other gateway settings.
    const QString caFile = GatewayCAFile(m_paths);
    // Read by libcurl on a session's thread: a FIFO there would hold it for good.
    if (const QString kind = RegularFile::irregularKind(caFile); !kind.isEmpty()) {
        m_host.diagnostic(QStringLiteral("the gateway's CA file ") + caFile +
                          QStringLiteral(" is ") + kind +
                          QStringLiteral(", not a regular file; the gateway is not logged on"));
        return;
    }
    m_objSMSClient->setCAFile(caFile);
    GatewaySessionPool* shared = openSessions(caFile);
    qint32 rc = m_objSMSClient->Logon(sUID, sPWD, sServer);
    QString sessionsText;
    if (rc >= 0) {
        // The pool's other sessions; the pass runs with those the gateway takes.
        rc = m_sendSessions->logon(sUID, sPWD, sServer, caFile, sessionsText);
        if (rc < 0)
            m_objSMSClient->Logout();
        else if (shared && shared->usable() < shared->size())
            m_host.diagnostic(QStringLiteral("the gateway took %1 of %2 sessions (%3); sending "
                                             "on %1")
                                  .arg(shared->usable())
                                  .arg(shared->size())
                                  .arg(sessionsText));
    }
    if (rc < 0) {
        reportRefusal(rc, sServer, sPWD, sessionsText);
        return;
    }
    m_bGWLogon = true;
    m_startedOn = SettingsSnapshot::read(m_paths).gateway;
    // Told before the line's yield: whoever reads the line finds the metric set.
    m_host.observer().gatewayLoggedOn(true);
    m_host.logLine(QStringLiteral("短信网关已登录!"));
}

GatewaySessionPool* GatewayLink::openSessions(const QString& caFile) {
    QStringList problems;
    m_sendSessions->configure(m_paths, problems);
    for (const QString& p : problems)
        m_host.diagnostic(p);
    // With [Gateway] Connections above 1 the client's own requests ride on the first of the
    // pool's sessions, so the gateway sees exactly that many; logged off first the way it
    // logged on.
    m_objSMSClient->Logout();
    GatewaySessionPool* shared = m_sendSessions->open(caFile);
    // A session takes its next row as soon as its answer is in: the answer is in the claim
    // journal by then, so a kill sends again only the requests on the wire.
    if (shared)
        shared->setAnswerHook(answerHook());
    m_objSMSClient->setFetch(shared ? coSMSClient::Fetch([shared](const QByteArray& url) {
        return shared->fetchOnFirst(url);
    })
                                    : coSMSClient::Fetch());
    return shared;
}

void GatewayLink::reportRefusal(qint32 rc, const QString& server, const QString& password,
                                const QString& sessionsText) {
    // -99..-1: the account itself was refused, so ask for it; -100 and below: try again later.
    if (rc >= -99)
        m_bGWConfigured = false;
    // The activity log names no reason; the operator of a service needs the client's.
    QString reason = FailureReason::gatewayLogon(rc,
                                                 !sessionsText.isEmpty() ? sessionsText
                                                 : m_objSMSClient        ? m_objSMSClient->ErrMsg()
                                                                         : QString(),
                                                 password);
    m_host.diagnostic(QStringLiteral("gateway log-on to ") + server + QStringLiteral(" failed: ") +
                      reason);
    if (const QString hint = m_host.secretsHint(m_paths.iniFile, QStringLiteral("Gateway"));
        !hint.isEmpty())
        reason += u' ' + hint;
    m_host.logLine(QStringLiteral("短信网关登录失败!"));
    m_host.failureReason(DispatcherHost::Failure::Gateway, reason);
}

void GatewayLink::LogoutGateway() {
    if (m_objSMSClient)
        m_objSMSClient->Logout();
    m_sendSessions->logout();
    m_bGWConfigured = false;
    m_bGWLogon = false;
    m_host.observer().gatewayLoggedOn(false);
}

void GatewayLink::release() {
    // Set first: the client's own log-off may ride on one of the sessions.
    m_sendSessions->setRequestTimeouts(StopLogoutMs, StopLogoutMs);
    if (m_objSMSClient) {
        // A gateway that does not answer must not hold the stop.
        m_objSMSClient->setRequestTimeouts(StopLogoutMs, StopLogoutMs);
        m_objSMSClient->Logout();
        m_releasedClient = std::move(m_objSMSClient);
    }
    // Every submission has been answered by now, or abandoned by the stop deadline. The
    // log-offs, like the client's, must not hold the stop.
    m_sendSessions->logout();
}

std::function<void(qint64, qint64)> GatewayLink::answerHook() const {
    return [&claims = m_claims](qint64 msgId, qint64 rc) { claims.answered(msgId, rc); };
}
