// stations-cluster-bench BINDIR: the fleet of `scripts/bench stations` (smsclientd processes at
// Connections=K, each with a gateway of its own answering at once, one backlog drained together)
// on one PostgreSQL, on a pg_auto_failover pair through one string naming both nodes, and on
// three Galera nodes with the stations spread one per node in turn. Each rate beside the one
// server's, and each row's fate per MsgID. Run by scripts/bench stations-cluster, which starts
// the servers and the clusters; never by the tests.
#include "CountingGateway.h"
#include "tests/process/Fates.h"
#include "tests/process/StationProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

const QString FailureLine = QStringLiteral("数据库操作失败！");

int envNumber(const char* name, int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

/** Thrown where the run cannot go on: main says it after the stations have been stopped. */
[[noreturn]] void die(const std::string& why) {
    throw std::runtime_error(why);
}

struct Drained {
    double rate = 0;
    bool settled = false;
    double fillSeconds = 0; ///< the bench's insert of the backlog, to its commit
    Fates fates;
    std::string shares;   ///< submits per station
    int failureLines = 0; ///< the stations' "database operation failed" lines, all together
};

/**
 * The stations, one per string, each with its gateway, logged on. Their output is kept short: a
 * station writes a line per submit.
 */
class Fleet {
public:
    Fleet(const QString& binDir, const QStringList& strings, int connections) {
        m_clock.start();
        for (qsizetype i = 0; i < strings.size(); ++i)
            m_gateways.push_back(std::make_unique<CountingGateway>(binDir, m_clock));
        const auto listening = [&] {
            return std::all_of(m_gateways.begin(), m_gateways.end(),
                               [](const auto& g) { return !g->host().empty() || !g->running(); });
        };
        if (!run(listening, 10000) || !std::all_of(m_gateways.begin(), m_gateways.end(),
                                                   [](const auto& g) { return g->running(); }))
            die("gateway-sim did not start");
        const QString program = binDir + QStringLiteral("/smsclientd");
        for (qsizetype i = 0; i < strings.size(); ++i)
            if (!addStation(m_stations, strings[i], m_gateways[i]->host(), connections, program)
                     .running())
                die("cannot start " + program.toStdString());
        m_failures.assign(m_stations.size(), 0);
        const auto loggedOn = [&] {
            return std::all_of(m_stations.begin(), m_stations.end(),
                               [](const auto& s) { return s->loggedOn(); });
        };
        if (!run(loggedOn, 60000))
            die("the stations did not log on:\n" + tails());
    }
    ~Fleet() {
        for (auto& s : m_stations)
            s->stop(SIGTERM, 30000);
    }
    /**
     * Reads every process's output in the event loop until `done` holds; false after `ms`. One
     * loop for all: a simulator waits for its log pipe, so none may wait behind another's read.
     */
    bool run(const std::function<bool()>& done, int ms) {
        QTimer tick;
        tick.start(2);
        QElapsedTimer t;
        t.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            for (auto& g : m_gateways)
                g->read();
            for (auto& s : m_stations)
                s->pump();
            trim();
            if (done())
                return true;
            if (t.elapsed() > ms)
                return false;
        }
    }
    std::size_t submits() const {
        std::size_t n = 0;
        for (const auto& g : m_gateways)
            n += g->submits();
        return n;
    }
    /** Rows per second from the first submit to the last, any gateway. */
    double rate(int rows) const {
        qint64 first = std::numeric_limits<qint64>::max(), last = 0;
        for (const auto& g : m_gateways) {
            const auto [f, l] = g->span();
            if (l > 0) {
                first = std::min(first, f);
                last = std::max(last, l);
            }
        }
        const double seconds = static_cast<double>(last - first) / 1e9;
        return last > first ? (rows - 1) / seconds : 0;
    }
    /** Stops the stations and counts what is left: the fates against the table `c`. */
    void finish(Connection& c, Drained& d) {
        for (auto& s : m_stations)
            s->stop(SIGTERM, 30000);
        run([] { return true; }, 0); // what the gateways wrote while the stations stopped
        std::map<std::string, int> per;
        for (const auto& g : m_gateways) {
            g->addTo(per);
            d.shares += (d.shares.empty() ? "" : " ") + std::to_string(g->submits());
        }
        d.fates = Fates::of(c, std::move(per));
        for (std::size_t i = 0; i < m_stations.size(); ++i)
            d.failureLines +=
                m_failures[i] + static_cast<int>(m_stations[i]->out.count(FailureLine));
    }
    std::string tails() const {
        std::string out;
        for (const auto& s : m_stations)
            out += s->out.right(2000).toStdString() + s->err.right(2000).toStdString() + "\n----\n";
        return out;
    }

private:
    /** Drops all but the last lines of a long output, counting the failure lines it drops. */
    void trim() {
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            QString& out = m_stations[i]->out;
            if (out.size() < 256 * 1024)
                continue;
            const qsizetype cut = out.lastIndexOf(u'\n', out.size() - 4096) + 1;
            m_failures[i] += static_cast<int>(QStringView(out).left(cut).count(FailureLine));
            out.remove(0, cut);
        }
    }

    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<CountingGateway>> m_gateways;
    std::vector<std::unique_ptr<StationProcess>> m_stations;
    std::vector<int> m_failures;
};

/**
 * The fleet on `strings` draining `rows` inserted at once through `db`: until the gateways have
 * had every row and none is open, or nothing has been submitted for a minute (a stall, said in
 * the line); then a pause for any second submit, and the count.
 */
Drained drain(const QString& binDir, const QStringList& strings, TestDatabase& db, int connections,
              int rows) {
    db.recreateTables();
    Fleet fleet(binDir, strings, connections);
    // One transaction of 400,000 rows takes Galera longer to commit than a station's bound on
    // a statement: the bench's own connection waits for it.
    db.connection().setStatementTimeoutMs(0);
    QElapsedTimer fill;
    fill.start();
    insertRows(db.connection(), rows);
    const double fillSeconds = static_cast<double>(fill.elapsed()) / 1000.0;
    // As `scripts/bench stations` fills: a planner that still takes the table for empty drains
    // it at 8,700 msg/s instead of 15,000 (one PostgreSQL, 200,000 rows, the same cores).
    db.connection().Execute(db.kind() == SchemaKind::PostgreSQL
                                ? QStringLiteral("ANALYZE MTSMS")
                                : QStringLiteral("ANALYZE TABLE MTSMS"));
    QElapsedTimer t;
    t.start();
    qint64 nextLook = 0, lastProgress = 0;
    std::size_t seen = 0;
    fleet.run(
        [&] {
            if (const std::size_t n = fleet.submits(); n != seen) {
                seen = n;
                lastProgress = t.elapsed();
            }
            if (t.elapsed() - lastProgress > 60000)
                return true;
            if (seen < std::size_t(rows) || t.elapsed() < nextLook)
                return false;
            nextLook = t.elapsed() + 1000;
            return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu<1"))
                       .toInt() == 0;
        },
        std::numeric_limits<int>::max());
    Drained d;
    d.fillSeconds = fillSeconds;
    d.settled = t.elapsed() - lastProgress <= 60000;
    fleet.run([] { return false; }, 3000);
    d.rate = fleet.rate(rows);
    fleet.finish(db.connection(), d);
    return d;
}

void printLine(const char* where, int stations, int connections, int rows, const Drained& d,
               double single) {
    std::printf("stations-cluster %s: %d smsclientd at Connections=%d, each with a gateway "
                "answering at once, drained %d rows at %.0f msg/s",
                where, stations, connections, rows, d.rate);
    if (single > 0)
        std::printf(", one PostgreSQL %.0f msg/s (%.2fx)", single, d.rate / single);
    std::printf("%s; fates: %s; per station %s; failure lines %d; backlog committed in %.1f s\n",
                d.settled ? "" : " (STALLED: a minute without a submit)", d.fates.summary().c_str(),
                d.shares.c_str(), d.failureLines, d.fillSeconds);
    std::fflush(stdout);
}

/** The fleets `which` names (one, pair, galera; none: all three), one line each. */
void runAll(const QString& binDir, const QStringList& which) {
    const auto wanted = [&](const char* name) {
        return which.isEmpty() || which.contains(QLatin1String(name));
    };
    const int stations = envNumber("BENCH_STATIONS", 8);
    const int connections = envNumber("BENCH_STATIONS_CONNECTIONS", 8);
    const int rows = envNumber("BENCH_STATIONS_ROWS", 400000);
    OwnKeyFile keys;
    const auto store = [](const char* name, const char* variable) {
        const QString s = qEnvironmentVariable(variable);
        if (s.isEmpty())
            die(std::string(variable) + " is not set");
        auto db = std::make_unique<TestDatabase>(TestBackend{name, s, true});
        if (!db->usable())
            die(name + (": " + db->skipReason().toStdString()));
        return db;
    };

    Drained one;
    if (wanted("one")) {
        const auto single = store("PostgreSQL", "SMSCLIENT_TEST_PG");
        one = drain(binDir, QStringList(stations, single->connectionString()), *single, connections,
                    rows);
        printLine("one PostgreSQL", stations, connections, rows, one, 0);
    }
    if (wanted("pair")) {
        const auto pair = store("PostgreSQL pair", "SMSCLIENT_TEST_PG_PAIR");
        printLine("pg_auto_failover pair (one string, both nodes, read-write target)", stations,
                  connections, rows,
                  drain(binDir, QStringList(stations, pair->connectionString()), *pair, connections,
                        rows),
                  one.rate);
    }
    if (!wanted("galera"))
        return;

    QStringList nodes, spread;
    for (const char* v :
         {"SMSCLIENT_TEST_GALERA1", "SMSCLIENT_TEST_GALERA2", "SMSCLIENT_TEST_GALERA3"})
        nodes << qEnvironmentVariable(v);
    if (nodes.contains(QString()))
        die("SMSCLIENT_TEST_GALERA1..3 are not all set");
    for (int i = 0; i < stations; ++i)
        spread << nodes[i % nodes.size()];
    const auto galera = store("Galera", "SMSCLIENT_TEST_GALERA1");
    printLine("Galera, 3 nodes, stations one per node in turn", stations, connections, rows,
              drain(binDir, spread, *galera, connections, rows), one.rate);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: stations-cluster-bench BINDIR [one|pair|galera]...\n"
                   "BINDIR holds smsclientd and gateway-sim (release build).\n",
                   stderr);
        return 2;
    }
    try {
        runAll(QString::fromLocal8Bit(argv[1]), app.arguments().mid(2));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stations-cluster-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
