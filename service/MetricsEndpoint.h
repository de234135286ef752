#pragma once

#include "station/DispatcherObserver.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

namespace prometheus {
class Counter;
class Exposer;
class Gauge;
class Histogram;
class Registry;
} // namespace prometheus

/**
 * The station's counters for monitoring, served as Prometheus text on http://ADDRESS/metrics
 * by a small HTTP server of its own (two threads). Submits count as accepted above 0, refused
 * at 0, and request failures below 0 (the row stays claimed and is submitted again). Only the
 * dispatcher's thread writes the values; the server's threads read them, and the library keeps
 * each value atomic.
 */
class MetricsEndpoint final : public DispatcherObserver {
public:
    /** Binds to `address` (see MetricsAddress); null with `error` set when it cannot. */
    static std::unique_ptr<MetricsEndpoint> start(const QString& address, QString& error);
    ~MetricsEndpoint() override;

    /** Where it listens, with the port the system picked for port 0. */
    QString boundAddress() const { return m_bound; }

    void databaseConnected(bool connected) override;
    void gatewayLoggedOn(bool loggedOn) override;
    void rowsClaimed(int count) override;
    void submitStarting() override;
    void submitDone(qint32 rc) override;
    void incomingStored() override;
    void sendPassDone() override;
    void countersRefreshed(const StationCounters& counters) override;
    void rowsSpooled(int count) override;

private:
    MetricsEndpoint();

    std::shared_ptr<prometheus::Registry> m_registry;
    std::unique_ptr<prometheus::Exposer> m_exposer;
    QString m_bound;
    prometheus::Counter* m_accepted = nullptr;
    prometheus::Counter* m_refused = nullptr;
    prometheus::Counter* m_requestFailed = nullptr;
    prometheus::Counter* m_incoming = nullptr;
    prometheus::Counter* m_passes = nullptr;
    prometheus::Gauge* m_pending = nullptr;
    prometheus::Gauge* m_claimed = nullptr;
    prometheus::Gauge* m_spooled = nullptr;
    prometheus::Gauge* m_dbConnected = nullptr;
    prometheus::Gauge* m_gwLoggedOn = nullptr;
    prometheus::Histogram* m_roundTrip = nullptr;
    QElapsedTimer m_submitClock;
};
