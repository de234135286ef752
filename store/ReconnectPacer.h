#pragma once

#include <QDateTime>

/**
 * When the station tries the database again, and which tries it logs. A store that takes the
 * connection and then fails the first write (read-only, full) is tried after 1, 2, 4 ... up to
 * 30 seconds rather than every tenth of a second, until a pass gets something done. A server
 * lost after the station had connected is tried every 2 seconds, so that its return is noticed
 * at once; only one of those tries in 30 seconds (the designed retry) is logged, the others are
 * quiet. Before the first connection the designed retry every 30 seconds stays: a server that
 * refuses the settings would otherwise hear from the station every 2 seconds.
 */
class ReconnectPacer {
public:
    /** Wait after a failure of a connection that had done some work (the designed 100 ms). */
    static constexpr int AfterWorkMs = 100;
    static constexpr int FirstBackOffMs = 1000;
    static constexpr int MaxBackOffMs = 30000;
    /** Between tries while a server that was connected is away. */
    static constexpr int AwayTryMs = 2000;
    /** How often one of those tries is logged (the designed retry interval). */
    static constexpr int LoggedTryMs = 30000;

    enum class TryLog {
        Shown, ///< the designed lines, whatever comes of it
        /** A try while the server is away: nothing unless it connects (its return is news). */
        QuietUnlessConnected,
        /** A reconnection in back-off: nothing about connecting; the failure says what failed. */
        Quiet,
    };
    /** How the connection attempt starting now is logged. */
    TryLog tryLog(const QDateTime& now);
    /** The attempt failed. */
    void connectFailed();
    /** Milliseconds from a failed attempt to the next. */
    int retryMs() const;
    void connected();
    /** The connection has got something done (a pass, a row written): back-off starts over. */
    void worked();
    /** A pass failed and the connection is closed: milliseconds until it is opened again. */
    int passFailed();
    /** Failures in a row of connections that got nothing done (0 after work). */
    int failuresInARow() const { return m_backOffs; }

private:
    bool m_worked = true;
    bool m_lastConnected = false;
    bool m_everConnected = false;
    int m_backOffs = 0;
    QDateTime m_lastLogged;
};
