#pragma once

#include <QDateTime>
#include <QtGlobal>

/**
 * Whether the gateway answers the submissions after the log-on. Several transport failures in
 * a row (no connection, a time-out, an HTTP error status, a reply that is not the gateway's:
 * the client's results of -100 and below) mean it is away though the log-on holds; while it
 * is away one message is tried every TryMs, and the first answer that is not a transport
 * failure means it is back. The gateway's own answers (refusals included) keep it present.
 */
class GatewayWatch {
public:
    /**
     * Three in a row: one request that times out on a flaky line is no loss, and a gateway
     * that is down fails three submissions within a second.
     */
    static constexpr int FailuresInARow = 3;
    /** One message every 10 s: a single request costs nothing, and the return shows soon. */
    static constexpr int TryMs = 10000;

    enum class Change { None, Lost, Back };

    static bool transportFailure(qint64 rc) { return rc <= -100; }

    /** A submission's result; says when it made the gateway away or back. */
    Change answered(qint64 rc, const QDateTime& now);
    bool away() const { return m_away; }
    /** While away: whether a try is due now (the next one is TryMs later). Always when present. */
    bool tryDue(const QDateTime& now);
    /** A log-off or a new log-on: present again, with no failure counted. */
    void reset() { *this = GatewayWatch(); }

private:
    int m_failures = 0;
    bool m_away = false;
    QDateTime m_nextTry;
};
