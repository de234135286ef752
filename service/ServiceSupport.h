#pragma once

#include "ObserverList.h"
#include "store/ProgramPaths.h"

#include <QString>
#include <QStringList>
#include <memory>

class MetricsEndpoint;
class ServiceNotifier;

/**
 * What a station without windows adds for running as a service: the start-up checks, the
 * service manager's notifier and, when `[Service] MetricsAddress` is set, the metrics endpoint.
 * Built before the dispatcher; its observer goes to the dispatcher.
 */
class ServiceSupport {
public:
    /** Exit status when a start-up check fails (see startErrors). */
    static constexpr int StartFailedStatus = 5;

    explicit ServiceSupport(const ProgramPaths& paths);
    ~ServiceSupport();

    /** Problems that keep the service from starting, one line each; empty when it may start. */
    const QStringList& startErrors() const { return m_errors; }
    /** Findings worth a line in the journal that do not stop the start. */
    const QStringList& notes() const { return m_notes; }

    DispatcherObserver& observer() { return m_observers; }
    MetricsEndpoint* metrics() const { return m_metrics.get(); }

private:
    void checkSettingsFile(const ProgramPaths& paths);
    void checkKeyFile();
    void checkEmbeddedStore(const ProgramPaths& paths);
    /** A connection string naming several PostgreSQL servers whose ports do not pair up. */
    void checkServerList(const ProgramPaths& paths);
    void startMetrics(const ProgramPaths& paths);

    QStringList m_errors;
    QStringList m_notes;
    std::unique_ptr<ServiceNotifier> m_notifier;
    std::unique_ptr<MetricsEndpoint> m_metrics;
    ObserverList m_observers;
};
