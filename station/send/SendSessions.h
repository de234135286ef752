#pragma once

#include "SendPacer.h"

#include <QString>
#include <QStringList>
#include <memory>

class GatewaySessionPool;
struct ProgramPaths;

/**
 * The send pass's share of the gateway settings: [Gateway] Connections, with the pool of gateway
 * sessions when it is above 1, and [Gateway] MaxRate with its pacer. Read at every log-on, so a
 * changed setting takes effect with the next one, as the account does.
 */
class SendSessions {
public:
    static constexpr int MaxConnections = 256;
    static constexpr int MaxRateLimit = 1000000;

    SendSessions();
    ~SendSessions();

    /** Reads both keys; a value out of range falls back to its default and is named in `problems`.
     */
    void configure(const ProgramPaths& paths, QStringList& problems);
    int connections() const { return m_connections; }

    /**
     * With Connections above 1, the pool of that many sessions (made anew when the number
     * changed), its first session shared with the gateway client for its log-on, incoming poll
     * and log-off: the gateway sees exactly Connections sessions. Null for one connection.
     */
    GatewaySessionPool* open(const QString& caFile);
    /**
     * With Connections above 1, logs the pool's other sessions on (after its requests in flight
     * are answered). Returns 0 or more when at least one session can submit, else the refusal's
     * number; `text` gets the first refusal's text.
     */
    qint32 logon(const QString& uid, const QString& password, const QString& server,
                 const QString& caFile, QString& text);
    /** Waits for the requests in flight, then logs the sessions off. */
    void logout();
    /** Time-outs of the requests the sessions start from now on (the stop's short log-off). */
    void setRequestTimeouts(long connectMs, long totalMs);

    /** The pool when Connections is above 1; null means the one gateway client submits. */
    GatewaySessionPool* pool() const;
    /** The pacer when MaxRate is set; null means no cap. */
    SendPacer* pacer();

private:
    int m_connections = 1;
    std::unique_ptr<GatewaySessionPool> m_pool;
    // A pool replaced while a pass still holds it stays alive, logged off, until the next one.
    std::unique_ptr<GatewaySessionPool> m_retired;
    SendPacer m_pacer;
    long m_connectMs;
    long m_totalMs;
};
