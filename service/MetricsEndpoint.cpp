/*
 * Keeps the station's figures in a Prometheus registry and serves them over HTTP. Starting parses
 * the address, creates the metrics, binds the server and only then attaches the registry to it.
 * From there the dispatcher's callbacks write through plain pointers to metrics the registry owns.
 * The start and end of a submission share one stopwatch, so it times one submission at a time.
 */
#include "MetricsEndpoint.h"

#include "MetricsAddress.h"

#include <exception>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

using namespace prometheus;

MetricsEndpoint::MetricsEndpoint() : m_registry(std::make_shared<Registry>()) {
    auto& submits = BuildCounter()
                        .Name("smsclient_submits_total")
                        .Help("Messages submitted to the gateway, by outcome")
                        .Register(*m_registry);
    // One family, told apart by label, so summing over the outcomes gives the total. Creating the
    // series here exports each of them as 0 before its first event.
    m_accepted = &submits.Add({{"outcome", "accepted"}});
    m_refused = &submits.Add({{"outcome", "refused"}});
    m_requestFailed = &submits.Add({{"outcome", "request_failure"}});
    m_incoming = &BuildCounter()
                      .Name("smsclient_incoming_stored_total")
                      .Help("Incoming messages stored in MOSMS")
                      .Register(*m_registry)
                      .Add({});
    m_passes = &BuildCounter()
                    .Name("smsclient_send_passes_total")
                    .Help("Send passes run")
                    .Register(*m_registry)
                    .Add({});
    auto gauge = [this](const char* name, const char* help) {
        return &BuildGauge().Name(name).Help(help).Register(*m_registry).Add({});
    };
    m_pending = gauge("smsclient_rows_pending",
                      "Outgoing rows not yet sent (state below 1) at the last counter refresh");
    m_claimed = gauge("smsclient_rows_claimed",
                      "Rows the running send pass has claimed and not yet submitted");
    m_spooled = gauge("smsclient_rows_spooled", "Results held outside the database for now");
    m_dbConnected = gauge("smsclient_database_connected", "1 while the database is connected");
    m_gwLoggedOn = gauge("smsclient_gateway_logged_on", "1 while the gateway is logged on");
    // From a loopback simulator (under a millisecond) to the client's 30 s request limit.
    m_roundTrip = &BuildHistogram()
                       .Name("smsclient_submit_round_trip_seconds")
                       .Help("Time from sending a submission to the gateway's reply")
                       .Register(*m_registry)
                       .Add({}, Histogram::BucketBoundaries{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                            0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30});
}

MetricsEndpoint::~MetricsEndpoint() = default;

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::start(const QString& address, QString& error) {
    MetricsAddress a;
    if (!MetricsAddress::parse(address, a, error))
        return nullptr;
    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<MetricsEndpoint> e(new MetricsEndpoint);
    try {
        e->m_exposer = std::make_unique<Exposer>(a.listenOption().toStdString(), 2);
    } catch (const std::exception&) {
        // The server's own text only says it could not bind; say what to check.
        error = QStringLiteral("cannot listen on ") + a.display() +
                QStringLiteral(" (the port is taken, or the address is not one of this host's)");
        return nullptr;
    }
    // The exposer keeps only a weak reference, so m_registry must stay alive for the metrics to be
    // served.
    e->m_exposer->RegisterCollectable(e->m_registry);
    const std::vector<int> ports = e->m_exposer->GetListeningPorts();
    a.port = ports.empty() ? a.port : ports.front();
    e->m_bound = a.display();
    return e;
}

void MetricsEndpoint::databaseConnected(bool connected) {
    m_dbConnected->Set(connected ? 1 : 0);
}

void MetricsEndpoint::gatewayLoggedOn(bool loggedOn) {
    m_gwLoggedOn->Set(loggedOn ? 1 : 0);
}

void MetricsEndpoint::rowsClaimed(int count) {
    m_claimed->Set(count);
}

void MetricsEndpoint::submitStarting() {
    m_submitClock.start();
}

// Takes the gateway's result code, records the elapsed time in seconds to match the buckets, then
// counts the outcome.
void MetricsEndpoint::submitDone(qint32 rc) {
    // -2 and -3: the client refused the address itself, and no request went out.
    if (m_submitClock.isValid() && rc != -2 && rc != -3)
        m_roundTrip->Observe(static_cast<double>(m_submitClock.nsecsElapsed()) / 1e9);
    // Stops a second result without a new start from being timed against the old one.
    m_submitClock.invalidate();
    // Codes -2 and -3 still count as request failures here, though they add no round trip.
    if (rc > 0)
        m_accepted->Increment();
    else if (rc == 0)
        m_refused->Increment();
    else
        m_requestFailed->Increment();
    // Keeps the gauge from going negative: after rowsClaimed(2), two results bring it to 0 and a
    // third leaves it there.
    if (m_claimed->Value() > 0)
        m_claimed->Decrement();
}

void MetricsEndpoint::incomingStored() {
    m_incoming->Increment();
}

// The gauge describes the running pass only, so rows claimed but not submitted must not linger in
// it once the pass ends.
void MetricsEndpoint::sendPassDone() {
    m_passes->Increment();
    m_claimed->Set(0);
}

void MetricsEndpoint::countersRefreshed(const StationCounters& counters) {
    m_pending->Set(counters.pending);
}

void MetricsEndpoint::rowsSpooled(int count) {
    m_spooled->Set(count);
}
