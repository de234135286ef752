// How much faster several stations drain one PostgreSQL backlog than one, with a gateway that
// takes 5 ms per submit. Real smsclient processes; run by scripts/bench-stations.
#include "tests/process/StationProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// Returns the seconds from just before the insert until every row has CurrStatu=1, or -1 if the
// stations do not log on or the wait ends first. Each call recreates the tables, so rows of an
// earlier run cannot enter the count.
double drainSeconds(TestDatabase& db, GatewaySimulator& sim, int stations, int rows) {
    db.recreateTables();
    std::vector<std::unique_ptr<StationProcess>> st;
    for (int i = 0; i < stations; ++i)
        addStation(st, db.connectionString(), sim.host());
    if (!waitLoggedOn(st, 30000))
        return -1;
    // Started after logon, so process start-up is left out; the insert itself is timed.
    QElapsedTimer t;
    t.start();
    insertRows(db.connection(), rows);
    const bool done = waitForStations(
        st,
        [&] {
            return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1"))
                       .toInt() == rows;
        },
        600000);
    // Read before the stations are stopped, so their shutdown does not lengthen the result.
    const double s = static_cast<double>(t.elapsed()) / 1000.0;
    for (auto& station : st)
        station->stop(SIGTERM, 5000);
    return done ? s : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    const QVector<TestBackend> backends = allTestBackends();
    // Exit code 2 means nothing was measured; 1 means a drain failed.
    if (backends.size() < 2 || !backends[1].available) {
        std::fprintf(stderr, "stations_bench: SMSCLIENT_TEST_PG is not set\n");
        return 2;
    }
    OwnKeyFile keys;
    TestDatabase db(backends[1]);
    if (!db.usable()) {
        std::fprintf(stderr, "stations_bench: %s\n", qPrintable(db.skipReason()));
        return 2;
    }
    GatewaySimulator sim;
    sim.addAccount("demo", "demo-pw");
    sim.start();
    GatewaySimulator::Behaviour slow;
    // Set before both drains, so they face the same delay. Submitting one row at a time, a station
    // could not pass 200 rows/s.
    slow.delay = std::chrono::milliseconds(5);
    sim.setBehaviour(GatewaySimulator::Endpoint::Submit, slow);

    const double one = drainSeconds(db, sim, 1, rows);
    const double four = drainSeconds(db, sim, 4, rows);
    std::printf("stations on PostgreSQL, gateway 5 ms per submit, %d rows:\n", rows);
    std::printf("  1 station : %7.2f s  %7.0f rows/s\n", one, rows / one);
    std::printf("  4 stations: %7.2f s  %7.0f rows/s\n", four, rows / four);
    // Without this check two failed drains would give -1 / -1, a speed-up of 1.00x.
    const bool ok = one > 0 && four > 0;
    std::printf("  speed-up  : %.2fx (goal: at least 3x)\n", ok ? one / four : 0.0);
    return ok ? 0 : 1;
}
