#pragma once

#include "station/DispatcherObserver.h"

#include <QByteArray>
#include <QObject>
#include <functional>

class QTimer;

/**
 * Tells systemd how the station is doing: READY=1 once the database is connected (the gateway
 * may still be away), STATUS= with the counters line, after the side that is down when one
 * is and after a refused reload's reason, STOPPING=1 at the close, and WATCHDOG=1
 * from the event loop while the unit asks for a watchdog, so a station stuck in a driver call
 * stops pinging and is restarted. Without NOTIFY_SOCKET every message goes nowhere.
 */
class ServiceNotifier final : public QObject, public DispatcherObserver {
    Q_OBJECT
public:
    /** Sends one notification; the default is libsystemd's sd_notify. */
    using Send = std::function<void(const QByteArray& message)>;

    explicit ServiceNotifier(Send send = {}, QObject* parent = nullptr);
    ~ServiceNotifier() override;

    /** The status text for a counters refresh, as the status bar reads it. */
    static QByteArray statusLine(const StationCounters& c);

    bool ready() const { return m_readySent; }
    /** Milliseconds between watchdog pings; 0 when the unit asks for none. */
    int watchdogIntervalMs() const;

    void databaseConnected(bool connected) override;
    void gatewayLoggedOn(bool loggedOn) override;
    void countersRefreshed(const StationCounters& counters) override;
    void unloading() override;
    void settingsReloaded(const QString& problems) override;

private:
    void status(const QByteArray& text);
    void maybeReady();
    void update();

    Send m_send;
    QTimer* m_watchdog = nullptr;
    bool m_db = false;
    bool m_gw = false;
    bool m_readySent = false;
    QByteArray m_lastStatus;
    QByteArray m_counters;      ///< the last counters line
    QByteArray m_reloadRefused; ///< why the last reload was refused; empty once one is taken
};
