// Long fault runs, started by scripts/soak (SMSCLIENT_SOAK=1 and the PostgreSQL server's data
// folder): stations killed in the middle of a pass, the database stopped or frozen under them,
// incoming messages fetched while the database is away. Each prints its figures.
#include "StationProcess.h"
#include "store/DbError.h"
#include "store/Recordset.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The value has to be exactly "1"; an unset variable reads as an empty string, so a plain test run
// skips the whole fixture.
bool soakWanted() {
    return qEnvironmentVariable("SMSCLIENT_SOAK") == QLatin1String("1");
}

/** pg_ctl on the test server, as the postgres user when we are root. */
bool pgCtl(const QStringList& args) {
    const QString pgCtlPath = qEnvironmentVariable("SMSCLIENT_SOAK_PGCTL");
    const QString data = qEnvironmentVariable("SMSCLIENT_SOAK_PGDATA");
    // The data folder goes in front of the action, so a caller passes only what differs, such as
    // "-w" and "start".
    QStringList all{QStringLiteral("-D"), data};
    all << args;
    QProcess p;
    // pg_ctl refuses to run as root, hence the switch to the postgres user; for another user the
    // binary is started directly.
    if (::geteuid() == 0)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                            pgCtlPath} +
                    all);
    else
        p.start(pgCtlPath, all);
    // False covers a program that did not start, one still running after 60 s and a non-zero exit
    // code. Callers pass "-w", which makes pg_ctl wait for the server itself, so true means the
    // server is really up or really down.
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

/** The server's processes: the postmaster named in its pid file and its children. */
std::vector<pid_t> pgProcesses() {
    QFile f(qEnvironmentVariable("SMSCLIENT_SOAK_PGDATA") + QStringLiteral("/postmaster.pid"));
    // A stopped server has no pid file, so an empty list means there is no server to signal.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The first line of postmaster.pid holds the postmaster's process id; the lines after it are
    // not needed here.
    const pid_t master = static_cast<pid_t>(f.readLine().trimmed().toInt());
    std::vector<pid_t> out{master};
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // /proc also holds folders such as "self" and "sys"; only names that are numbers are
        // processes.
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process may end between the listing and this open, so a missing stat file is skipped
        // and not treated as an error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        // The command name stands in parentheses and may itself contain spaces or a ')', so the
        // split starts after the last one. From "812 (postgres) S 640 ..." the part after ") "
        // gives fields[0] = "S", the state, and fields[1] = "640", the parent's id. With a
        // postmaster of 640, process 812 is taken.
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == master)
            out.push_back(pid);
    }
    return out;
}

// Result of comparing both ends: sent and claimed are counted in the MTSMS table, twice and lost
// come from what the gateway simulators recorded.
struct Tally {
    int sent = 0, twice = 0, lost = 0, claimed = 0;
    std::string twiceIds; ///< the MsgIDs sent more than once, for the printed line
};

// Adds up the submissions of all the simulators per MsgID, so a row sent once through each of two
// gateways also counts as sent twice. It queries through the test's own connection, which must be
// open, and the figures are only final once the stations have stopped.
Tally tally(TestDatabase& db, const std::vector<GatewaySimulator*>& sims, int rows) {
    std::map<std::string, int> per;
    for (const GatewaySimulator* s : sims)
        for (const auto& sub : s->submitted())
            ++per[sub.msgId];
    Tally t;
    for (const auto& [id, n] : per) {
        // Counts MsgIDs, not surplus requests: a row submitted three times adds one to twice.
        if (n > 1) {
            ++t.twice;
            t.twiceIds += (t.twiceIds.empty() ? "" : ",") + id;
        }
    }
    t.sent = db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt();
    t.claimed = db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1")).toInt();
    // Each MsgID seen at a gateway stands for one inserted row, so 2000 rows with 1998 different
    // MsgIDs give lost = 2. Repeated submissions do not hide a lost row, because the map holds
    // each MsgID once.
    t.lost = rows - static_cast<int>(per.size());
    return t;
}

// The tests poll this as their progress measure, through their own connection. It must not be
// polled while the database is stopped or frozen; the waits during an outage look at the clock or
// at the stations' output instead.
int sentRows(TestDatabase& db) {
    return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt();
}

class Soak : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so without the switch no station,
    // gateway or database is started.
    void SetUp() override {
        if (!soakWanted())
            GTEST_SKIP() << "long fault runs: scripts/soak";
    }
    // The time per submit stretches a pass so that a fault can land in the middle of it. On the
    // heap, the simulator keeps its address, which the tests hand to tally() as a plain pointer.
    static std::unique_ptr<GatewaySimulator> gateway(std::chrono::milliseconds perSubmit) {
        auto sim = std::make_unique<GatewaySimulator>();
        startGateway(*sim, perSubmit);
        return sim;
    }
    // As a fixture member it exists before the test body begins and outlives the body's locals,
    // the station processes among them.
    OwnKeyFile keys;
};

// SIGKILL of a station in the middle of a pass, then a restart: every row ends sent, and only
// the request that was in flight may reach the gateway twice.
TEST_F(Soak, SqliteStationKilledMidPassThenRestarted) {
    // Depends on the order of allTestBackends(): this test takes the first entry as SQLite, the
    // PostgreSQL tests take the entry at index 1.
    TestDatabase db(allTestBackends().first());
    ASSERT_TRUE(db.usable());
    constexpr int Rows = 2000;
    auto sim = gateway(1ms);
    std::vector<std::unique_ptr<StationProcess>> st;
    addStation(st, db.connectionString(), sim->host());
    // Rows go in only after the log-on, so the wait below measures sending and not the station's
    // start.
    ASSERT_TRUE(waitLoggedOn(st, 30000));
    insertRows(db.connection(), Rows);
    // At 600 of 2000 rows sent there is still plenty of work left, so the kill falls inside a pass
    // and not after it.
    ASSERT_TRUE(waitForStations(
        st, [&] { return sentRows(db) >= 600; }, 60000));
    st[0]->signal(SIGKILL);
    // The process must be gone before the snapshot; otherwise it could still change rows while
    // they are counted.
    st[0]->proc.waitForFinished(5000);
    // Only printed, not checked: it shows how many rows the killed station left claimed, which the
    // restarted one has to bring to sent.
    const Tally atKill = tally(db, {sim.get()}, Rows);
    st[0]->start();
    // The limit of 150 s is longer than the two minutes that claimed rows can take to settle.
    const bool done = waitForStations(
        st, [&] { return sentRows(db) == Rows; }, 150000);
    // Stopping the station before the final tally keeps the table and the gateway's record from
    // moving between the two counts.
    const qint64 stopMs = st[0]->stop(SIGTERM, 5000);
    const Tally t = tally(db, {sim.get()}, Rows);
    std::printf("[soak] SQLite SIGKILL mid-pass + restart: rows=%d stations=1 sent-at-kill=%d "
                "claimed-at-kill=%d sent=%d sent-twice=%d lost=%d still-claimed=%d stop-ms=%lld\n",
                Rows, atKill.sent, atKill.claimed, t.sent, t.twice, t.lost, t.claimed,
                static_cast<long long>(stopMs));
    EXPECT_TRUE(done);
    EXPECT_EQ(t.lost, 0);
    // One kill can cut off one request that the gateway has accepted but the table does not yet
    // show as sent; that row is sent again after the restart.
    EXPECT_LE(t.twice, 1);
    EXPECT_EQ(t.claimed, 0);
}

// PostgreSQL stopped for 10 s in the middle of a pass; meanwhile two other stations fetch
// incoming messages, and one is stopped with SIGTERM, the other killed, before the database is
// back. Every row ends sent, every message is stored once and in order.
TEST_F(Soak, PostgresStoppedTenSecondsWithIncomingMessagesWhileAway) {
    const TestBackend pg = allTestBackends()[1];
    TestDatabase db(pg);
    ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
    constexpr int Rows = 2000;
    auto simA = gateway(2ms);
    auto simM1 = gateway(2ms);
    auto simM2 = gateway(2ms);
    std::vector<std::unique_ptr<StationProcess>> st;
    // The order fixes the roles: st[0] is the station that stays up throughout, st[1] is later
    // ended with SIGTERM and st[2] with SIGKILL.
    for (GatewaySimulator* sim : {simA.get(), simM1.get(), simM2.get()})
        addStation(st, db.connectionString(), sim->host());
    ASSERT_TRUE(waitLoggedOn(st, 30000));
    insertRows(db.connection(), Rows);
    ASSERT_TRUE(waitForStations(
        st, [&] { return sentRows(db) >= 300; }, 60000));
    // The server is about to end its sessions; the test drops its own first and opens a new one
    // after the restart.
    db.connection().Close();
    // Fast mode disconnects the clients instead of waiting for them to leave, which matters
    // because the stations stay connected. With "-w" the call returns only when the server is
    // down.
    ASSERT_TRUE(pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                       QStringLiteral("stop")}));
    bool restarted = false;
    // The server's own options again: port, socket folder, loopback only.
    const auto restart = [&] {
        restarted = pgCtl({QStringLiteral("-w"), QStringLiteral("-l"),
                           qEnvironmentVariable("SMSCLIENT_SOAK_PGLOG"), QStringLiteral("-o"),
                           qEnvironmentVariable("SMSCLIENT_SOAK_PGOPTS"), QStringLiteral("start")});
    };
    // Whatever fails below, the server is not left stopped for the runs after this one.
    const auto backUp = qScopeGuard([&] {
        if (!restarted)
            restart();
    });
    // Taken after the stop has completed, so the ten seconds count from a server that is really
    // down.
    const auto down = std::chrono::steady_clock::now();
    // The contents m1-1 to m1-3 and m2-1 to m2-3 name both the station and the place in the
    // sequence; the checks at the end use them to tell the stations apart and to compare the
    // order.
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        simM1->queueMO({"10657", "1390000000" + n, "m1-" + n, "2026-05-20 10:00:0" + n, n});
        simM2->queueMO({"10657", "1391000000" + n, "m2-" + n, "2026-05-20 10:00:0" + n, n});
    }
    // Both fetch their messages (every 6 s) while the database is away.
    ASSERT_TRUE(waitForStations(
        st,
        [&] {
            // Counted in the stations' output because the database cannot be asked now. Both
            // counts must be reached before the stations are ended, or messages would still be
            // waiting at the gateway and the test would not cover fetched but unstored ones.
            return st[1]->out.count(QStringLiteral("的上行短信！")) >= 3 &&
                   st[2]->out.count(QStringLiteral("的上行短信！")) >= 3;
        },
        30000));
    const qint64 termMs = st[1]->stop(SIGTERM, 5000);
    // SIGKILL leaves the process no moment to save anything, so its three messages survive only if
    // they were kept outside its memory as they were fetched.
    st[2]->signal(SIGKILL);
    st[2]->proc.waitForFinished(5000);
    // The outage lasts ten seconds, by design; the stations' output is read meanwhile.
    waitForStations(
        st, [&] { return std::chrono::steady_clock::now() >= down + 10s; }, 15000);
    restart();
    ASSERT_TRUE(restarted);
    db.connection().Open(db.connectionString());
    // The ended stations are started again so that they store the messages fetched before their
    // end; the wait below needs all six in MOSMS.
    st[1]->start();
    st[2]->start();
    const bool done = waitForStations(
        st,
        [&] {
            return sentRows(db) == Rows &&
                   db.scalar(QStringLiteral("SELECT Count(*) FROM MOSMS")).toInt() >= 6;
        },
        150000);
    for (auto& s : st)
        s->stop(SIGTERM, 5000);
    const Tally t = tally(db, {simA.get(), simM1.get(), simM2.get()}, Rows);
    QStringList stored;
    {
        Recordset rs;
        // Ordering by MsgID gives the order in which the rows were stored, and that is what the
        // comparison at the end checks.
        rs.Open(QStringLiteral("SELECT Content FROM MOSMS ORDER BY MsgID"), db.connection());
        if (!rs.Eof()) {
            // GetRows is indexed by column first, so rows[0] is the whole Content column. It is
            // called only when there is at least one row.
            const QVector<QVector<QVariant>> rows = rs.GetRows();
            for (const QVariant& v : rows[0])
                stored << v.toString();
        }
    }
    // The two stations store independently and their rows may interleave, so the order is checked
    // within each station and not across both.
    QStringList m1, m2;
    for (const QString& s : stored)
        (s.startsWith(QLatin1String("m1-")) ? m1 : m2) << s;
    std::printf("[soak] PostgreSQL stopped 10 s mid-pass: rows=%d stations=3 sent=%d "
                "sent-twice=%d lost=%d still-claimed=%d reconnected=%s; incoming while away: "
                "fetched=6 stored=%lld (SIGTERM station %s, SIGKILL station %s) "
                "sigterm-stop-ms=%lld\n",
                Rows, t.sent, t.twice, t.lost, t.claimed,
                st[0]->out.contains(QStringLiteral("数据库操作失败！")) ? "yes" : "no",
                static_cast<long long>(stored.size()), qPrintable(m1.join(u',')),
                qPrintable(m2.join(u',')), static_cast<long long>(termMs));
    EXPECT_TRUE(done);
    EXPECT_EQ(t.lost, 0);
    EXPECT_LE(t.twice, 1);
    EXPECT_EQ(t.claimed, 0);
    // st[0] is never started again in this test, so its output still holds the failure message
    // from the outage; a restart would have cleared it.
    EXPECT_TRUE(st[0]->out.contains(QStringLiteral("数据库操作失败！")));
    // Comparing whole lists catches a missing message, a duplicate and a wrong order in one check.
    EXPECT_EQ(
        m1, (QStringList{QStringLiteral("m1-1"), QStringLiteral("m1-2"), QStringLiteral("m1-3")}));
    EXPECT_EQ(
        m2, (QStringList{QStringLiteral("m2-1"), QStringLiteral("m2-2"), QStringLiteral("m2-3")}));
    // stop() gives a negative time when the process did not end within its limit, so the lower
    // bound is what catches a station that hung.
    EXPECT_GE(termMs, 0);
    EXPECT_LE(termMs, 3000);
}

// PostgreSQL frozen (SIGSTOP) for 40 s in the middle of a pass: the statement fails after its
// bound, the station reconnects by itself once the server is back; SIGTERM during the freeze
// ends a station within 3 s.
TEST_F(Soak, PostgresFrozenFortySecondsMidPass) {
    const TestBackend pg = allTestBackends()[1];
    TestDatabase db(pg);
    ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
    constexpr int Rows = 2000;
    auto simA = gateway(2ms);
    auto simB = gateway(2ms);
    std::vector<std::unique_ptr<StationProcess>> st;
    for (GatewaySimulator* sim : {simA.get(), simB.get()})
        addStation(st, db.connectionString(), sim->host());
    ASSERT_TRUE(waitLoggedOn(st, 30000));
    insertRows(db.connection(), Rows);
    ASSERT_TRUE(waitForStations(
        st, [&] { return sentRows(db) >= 300; }, 60000));
    // The process ids are collected once, and the same list serves for stopping and for
    // continuing, so no process is frozen without being on the list to thaw.
    const std::vector<pid_t> server = pgProcesses();
    ASSERT_FALSE(server.empty());
    bool thawed = false;
    const auto thaw = [&] {
        for (pid_t p : server)
            ::kill(p, SIGCONT);
        thawed = true;
    };
    // Whatever fails below, the server is not left frozen.
    const auto thawAtEnd = qScopeGuard([&] {
        if (!thawed)
            thaw();
    });
    // SIGSTOP leaves the server's sockets open: clients see silence instead of a closed
    // connection. That makes this a different case from the stopped server, as only a time limit
    // can end a waiting statement.
    for (pid_t p : server)
        ::kill(p, SIGSTOP);
    const auto frozen = std::chrono::steady_clock::now();
    // Let B run into the frozen server, then stop it.
    waitForStations(
        st, [&] { return std::chrono::steady_clock::now() > frozen + 3s; }, 5000);
    // The wait allows 10 s although 3 s is the bound checked below, so a slow stop is still
    // measured and printed instead of just reported as not ended.
    const qint64 termMs = st[1]->stop(SIGTERM, 10000);
    // Watches the output of station A, since a query of the test's own would also wait on the
    // frozen server.
    const bool failedInFreeze = waitForStations(
        st, [&] { return st[0]->out.contains(QStringLiteral("数据库操作失败！")); }, 38000);
    // Measured from the freeze to the end of the wait above, so it is the time of the failure only
    // when failedInFreeze is true; otherwise it shows how long the test waited.
    const qint64 failedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - frozen)
                                     .count();
    // The freeze lasts forty seconds, by design; the stations' output is read meanwhile.
    waitForStations(
        st, [&] { return std::chrono::steady_clock::now() >= frozen + 40s; }, 45000);
    thaw();
    st[1]->start(); // stores what its stop left in its spool
    const bool done = waitForStations(
        st, [&] { return sentRows(db) == Rows; }, 170000);
    for (auto& s : st)
        s->stop(SIGTERM, 5000);
    const Tally t = tally(db, {simA.get(), simB.get()}, Rows);
    // Cuts the piece from the failure message to the end of its line, for the printed figures.
    const qsizetype failAt = st[0]->out.indexOf(QStringLiteral("数据库操作失败！"));
    const QString failLine = st[0]->out.mid(failAt, st[0]->out.indexOf(u'\n', failAt) - failAt);
    std::printf("[soak] PostgreSQL frozen 40 s mid-pass: rows=%d stations=2 sent=%d "
                "sent-twice=%d%s%s%s lost=%d still-claimed=%d failure-after-ms=%lld "
                "sigterm-during-freeze-stop-ms=%lld\n  failure line: %s\n",
                Rows, t.sent, t.twice, t.twiceIds.empty() ? "" : " (MsgID ", t.twiceIds.c_str(),
                t.twiceIds.empty() ? "" : ")", t.lost, t.claimed,
                static_cast<long long>(failedAfterMs), static_cast<long long>(termMs),
                qPrintable(failLine));
    // The variable names a folder; each station's output goes to station0.log, station1.log and so
    // on. A file that cannot be opened is passed over, as the dump has no part in the result.
    if (std::getenv("SMSCLIENT_SOAK_DUMP"))
        for (std::size_t i = 0; i < st.size(); ++i) {
            QFile f(QStringLiteral("%1/station%2.log")
                        .arg(qEnvironmentVariable("SMSCLIENT_SOAK_DUMP"))
                        .arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(st[i]->out.toUtf8());
        }
    EXPECT_TRUE(failedInFreeze);
    EXPECT_TRUE(done);
    EXPECT_EQ(t.lost, 0);
    EXPECT_LE(t.twice, 1);
    EXPECT_EQ(t.claimed, 0);
    EXPECT_GE(termMs, 0);
    EXPECT_LE(termMs, 3000);
}

/** MsgIDs and contents of a table, read in one go. */
std::vector<std::pair<long long, QString>> idsAndContents(TestDatabase& db, const QString& sql) {
    std::vector<std::pair<long long, QString>> out;
    Recordset rs;
    rs.Open(sql, db.connection());
    if (rs.Eof())
        return out;
    const QVector<QVector<QVariant>> cols = rs.GetRows();
    for (qsizetype i = 0; i < cols[0].size(); ++i)
        out.emplace_back(cols[0][i].toLongLong(), cols[1][i].toString());
    return out;
}

// Four stations on one PostgreSQL and one gateway, an application inserting rows throughout and
// the gateway handing out incoming messages, under a fault schedule drawn from a seeded random
// generator: SIGKILL and SIGTERM of stations (each started again), the database stopped or
// frozen, the gateway failing or slow for a while. After it everything settles: no row lost,
// rows sent twice at most one per SIGKILL (the requests in flight at a kill), every incoming
// message stored once, nothing left claimed. SMSCLIENT_SOAK_SECONDS sets the length of the
// schedule (default 20), SMSCLIENT_SOAK_SEED the seed (default drawn, always printed),
// SMSCLIENT_SOAK_REFUSALS=0 leaves out the gateway's refused submits.
TEST_F(Soak, PostgresRandomFaultsFourStations) {
    const TestBackend pg = allTestBackends()[1];
    TestDatabase db(pg);
    ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
    // A value that is not a number reads as 0, which ends the fault loop before its first round
    // and leaves only the settling.
    const int seconds = qEnvironmentVariableIsSet("SMSCLIENT_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("SMSCLIENT_SOAK_SECONDS")
                            : 20;
    const std::uint32_t seed = qEnvironmentVariableIsSet("SMSCLIENT_SOAK_SEED")
                                   ? qEnvironmentVariable("SMSCLIENT_SOAK_SEED").toUInt()
                                   : std::random_device{}();
    // Off for the short run of CI: refused submits wait for the upkeep, up to two minutes.
    const bool refusals = qEnvironmentVariable("SMSCLIENT_SOAK_REFUSALS") != QLatin1String("0");
    std::printf("[soak] random faults: seed=%u seconds=%d (again: SMSCLIENT_SOAK_SEED=%u)\n", seed,
                seconds, seed);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // the schedule is followed as it happens
    std::mt19937 rng(seed);
    // Both bounds are included. Each call advances the generator, so adding, removing or
    // reordering a draw changes the whole schedule that a seed gives. Faults that are passed over
    // because their target is down still depend on timing.
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(rng); };
    // The application's pace draws from a generator of its own, so that the fault schedule of a
    // seed does not shift with the number of inserts the timing allowed.
    std::mt19937 loadRng(seed ^ 0x9e3779b9u);
    const auto load = [&](int lo, int hi) {
        return std::uniform_int_distribution(lo, hi)(loadRng);
    };

    auto sim = gateway(1ms);
    constexpr int Stations = 4;
    std::vector<std::unique_ptr<StationProcess>> st;
    for (int i = 0; i < Stations; ++i)
        addStation(st, db.connectionString(), sim->host());
    ASSERT_TRUE(waitLoggedOn(st, 30000));

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const auto now = [] { return Clock::now(); };
    const auto at = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now() - t0).count() / 1000.0;
    };
    // The database: up, stopped or frozen; one fault at a time.
    enum class Db { Up, Stopped, Frozen } dbState = Db::Up;
    Clock::time_point dbBackAt{};
    std::vector<pid_t> frozen;
    // Kept apart from dbState for the guard below: it stays true when a start fails, so the guard
    // tries once more at the end.
    bool pgStopped = false;
    const auto pgStart = [&] {
        return pgCtl({QStringLiteral("-w"), QStringLiteral("-l"),
                      qEnvironmentVariable("SMSCLIENT_SOAK_PGLOG"), QStringLiteral("-o"),
                      qEnvironmentVariable("SMSCLIENT_SOAK_PGOPTS"), QStringLiteral("start")});
    };
    // Whatever fails below, the server is not left stopped or frozen.
    const auto serverBack = qScopeGuard([&] {
        for (pid_t p : frozen)
            ::kill(p, SIGCONT);
        if (pgStopped)
            pgStart();
    });
    // The entries begin at the clock's epoch, which has long passed, so a station that ends
    // without a planned fault is started again in the next round.
    std::vector<Clock::time_point> restartAt(Stations);
    int kills = 0, terms = 0, dbStops = 0, dbFreezes = 0, gwFaults = 0;
    int inserted = 0, insertBatches = 0, insertFailures = 0, moQueued = 0;
    std::vector<qint64> termMs;
    // Requests cut off by a SIGTERM, counted from the stations' output; each one raises the number
    // of rows that may be sent twice.
    int abandoned = 0;
    static const QString Abandoned = QStringLiteral("aborted by an application callback");
    auto nextFault = now() + std::chrono::milliseconds(uniform(1000, 4000));
    auto nextInsert = now();
    auto nextMo = now() + 2s;
    // The maximum time point means that no gateway fault is waiting to be cleared.
    auto gwClearAt = Clock::time_point::max();
    const auto end = t0 + std::chrono::seconds(seconds);

    const auto insertSome = [&] {
        const int n = load(1, 40);
        try {
            // The connection is closed before a database stop and after a failed insert, so it is
            // opened again here on demand.
            if (!db.connection().isOpen())
                db.connection().Open(db.connectionString());
            QString sql = QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ");
            // Both %1 are filled with the same number, padded to eight digits: with inserted = 120
            // the first row is ('13800000120','r00000120').
            for (int i = 0; i < n; ++i)
                sql += (i ? QStringLiteral(",") : QString()) +
                       QStringLiteral("('138%1','r%1')").arg(inserted + i, 8, 10, QChar(u'0'));
            // One statement for the whole batch: it stores all n rows or none, so inserted moves
            // on only by rows that are really there.
            db.connection().Execute(sql);
            inserted += n;
            ++insertBatches;
        } catch (const DbError&) {
            ++insertFailures;
            db.connection().Close();
        }
    };

    // Each station's output of the runs before, for the dump: a start clears it.
    std::vector<QString> history(Stations);
    // Saves the output first, because starting clears it. Anything counted in a run's output, such
    // as the abandoned requests, must be read before this call.
    const auto startAgain = [&](int i) {
        history[i] += st[i]->out + st[i]->err +
                      QStringLiteral("---- [soak] ended, started again at %1 s\n").arg(at());
        st[i]->start();
    };
    // Each round reads the stations' output, then carries out what is due (restarts, database
    // back, gateway clear, inserts, incoming messages), and last draws at most one new fault.
    while (now() < end) {
        for (auto& s : st)
            s->pump(5);
        for (int i = 0; i < Stations; ++i)
            if (!st[i]->running() && now() >= restartAt[i]) {
                startAgain(i);
                std::printf("[soak]   %7.2f s station %d started\n", at(), i);
            }
        if (dbState != Db::Up && now() >= dbBackAt) {
            if (dbState == Db::Stopped) {
                // A failed start leaves pgStopped true, which ends the test at the ASSERT after
                // the loop and lets the guard try again.
                pgStopped = !pgStart();
                EXPECT_FALSE(pgStopped) << "PostgreSQL did not start again";
            } else {
                for (pid_t p : frozen)
                    ::kill(p, SIGCONT);
                // The list is emptied once the processes run again, so that neither the settling
                // nor the guard signals them a second time.
                frozen.clear();
            }
            std::printf("[soak]   %7.2f s database back\n", at());
            dbState = Db::Up;
        }
        if (now() >= gwClearAt) {
            // Clearing also removes the 1 ms submit delay that the gateway was started with, so it
            // is set again.
            sim->clearBehaviours();
            GatewaySimulator::Behaviour quick;
            quick.delay = 1ms;
            sim->setBehaviour(GatewaySimulator::Endpoint::Submit, quick);
            gwClearAt = Clock::time_point::max();
            std::printf("[soak]   %7.2f s gateway well again\n", at());
        }
        // Only while the database is up: a statement sent to a frozen server would hold up this
        // loop, and with it the thaw that is due in it.
        if (dbState == Db::Up && now() >= nextInsert) {
            insertSome();
            nextInsert = now() + std::chrono::milliseconds(load(100, 400));
        }
        // Incoming messages do not depend on the database state, so stations also fetch some while
        // it is away. The running number makes each content unique, which the check at the end
        // relies on.
        if (now() >= nextMo) {
            const int n = load(1, 3);
            for (int i = 0; i < n; ++i, ++moQueued) {
                const std::string k = std::to_string(moQueued);
                sim->queueMO({"10657", "139" + k, "mo-" + k, "2026-05-20 10:00:00",
                              std::to_string(100000 + moQueued)});
            }
            nextMo = now() + std::chrono::milliseconds(load(1000, 5000));
        }
        if (now() < nextFault)
            continue;
        // Set before the draw, so a fault that is passed over below uses up its turn and the next
        // one still comes 2 to 8 s later.
        nextFault = now() + std::chrono::milliseconds(uniform(2000, 8000));
        // Of 100 values, 30 give a SIGKILL, 25 a SIGTERM, 15 a database stop, 12 a freeze and 18 a
        // gateway fault.
        const int pick = uniform(0, 99);
        if (pick < 30) {
            const int i = uniform(0, Stations - 1);
            // A station that is already down is left alone and not counted, so kills does not
            // allow more double sends than there were real kills.
            if (!st[i]->running())
                continue;
            st[i]->signal(SIGKILL);
            st[i]->proc.waitForFinished(5000);
            // Takes in what the process wrote before it died, before the restart clears the
            // output.
            st[i]->pump();
            ++kills;
            restartAt[i] = now() + std::chrono::milliseconds(uniform(0, 3000));
            std::printf("[soak]   %7.2f s station %d SIGKILL\n", at(), i);
        } else if (pick < 55) {
            const int i = uniform(0, Stations - 1);
            if (!st[i]->running())
                continue;
            const qint64 ms = st[i]->stop(SIGTERM, 10000);
            // Not ended within 10 s: the station is killed so that the run can go on, and the
            // negative time stays in termMs, where the check at the end fails on it.
            if (ms < 0) {
                st[i]->proc.kill();
                st[i]->proc.waitForFinished(5000);
            }
            termMs.push_back(ms);
            ++terms;
            // A slow gateway's answer that missed the stop's wait: possibly sent, so sent again.
            const int cut = static_cast<int>(st[i]->out.count(Abandoned));
            abandoned += cut;
            restartAt[i] = now() + std::chrono::milliseconds(uniform(0, 3000));
            std::printf("[soak]   %7.2f s station %d SIGTERM, ended after %lld ms, %d request(s) "
                        "abandoned\n",
                        at(), i, static_cast<long long>(ms), cut);
        } else if (pick < 70) {
            // A second database fault on top of the first would overwrite dbBackAt and the state
            // that tells how to bring the server back.
            if (dbState != Db::Up)
                continue;
            db.connection().Close();
            const bool stopped = pgCtl({QStringLiteral("-m"), QStringLiteral("fast"),
                                        QStringLiteral("-w"), QStringLiteral("stop")});
            EXPECT_TRUE(stopped) << "PostgreSQL did not stop";
            if (!stopped)
                continue;
            pgStopped = true;
            dbState = Db::Stopped;
            dbBackAt = now() + std::chrono::milliseconds(uniform(1000, 10000));
            ++dbStops;
            std::printf("[soak]   %7.2f s database stopped\n", at());
        } else if (pick < 82) {
            if (dbState != Db::Up)
                continue;
            // The test's own connection stays open here, unlike at a stop, because the sessions
            // live on and continue after the thaw.
            frozen = pgProcesses();
            for (pid_t p : frozen)
                ::kill(p, SIGSTOP);
            dbState = Db::Frozen;
            dbBackAt = now() + std::chrono::milliseconds(uniform(1000, 20000));
            ++dbFreezes;
            std::printf("[soak]   %7.2f s database frozen\n", at());
        } else {
            // Failures the gateway answers with (nothing accepted), or slow answers. The first
            // three leave rows claimed for the upkeep (up to two minutes to settle).
            struct Kind {
                GatewaySimulator::Endpoint endpoint;
                GatewaySimulator::Fault fault;
                const char* name;
            };
            // The order matters: the first three entries are the refused submits, and the draw
            // below leaves them out by starting at index 3.
            static const Kind kinds[] = {
                {GatewaySimulator::Endpoint::Submit, GatewaySimulator::Fault::Http500,
                 "submits answered 500"},
                {GatewaySimulator::Endpoint::Submit, GatewaySimulator::Fault::MalformedXml,
                 "submits answered with broken XML"},
                {GatewaySimulator::Endpoint::Submit, GatewaySimulator::Fault::DropConnection,
                 "submits cut off"},
                {GatewaySimulator::Endpoint::Submit, GatewaySimulator::Fault::None, "submits slow"},
                {GatewaySimulator::Endpoint::MOPoll, GatewaySimulator::Fault::Http500,
                 "MO polls answered 500"},
                {GatewaySimulator::Endpoint::MOPoll, GatewaySimulator::Fault::DropConnection,
                 "MO polls cut off"},
                {GatewaySimulator::Endpoint::Logon, GatewaySimulator::Fault::Http500,
                 "log-ons answered 500"},
            };
            // Both bounds are included, so with seven kinds the draw is 0 to 6, or 3 to 6 without
            // refusals.
            const Kind& k = kinds[uniform(refusals ? 0 : 3, std::size(kinds) - 1)];
            GatewaySimulator::Behaviour b;
            b.fault = k.fault;
            if (k.fault == GatewaySimulator::Fault::None)
                b.delay = std::chrono::milliseconds(uniform(200, 3000));
            // Two limits apply: the number of requests set here and the clear time below,
            // whichever comes first. There is one clear time for all endpoints, so a further
            // gateway fault before it moves it for the earlier one too.
            b.remaining = uniform(1, 50);
            sim->setBehaviour(k.endpoint, b);
            gwClearAt = now() + std::chrono::milliseconds(uniform(1000, 10000));
            ++gwFaults;
            std::printf("[soak]   %7.2f s gateway fault: %s (%lld ms) for up to %d requests\n",
                        at(), k.name, static_cast<long long>(b.delay.count()), b.remaining);
        }
    }

    // Settle: everything back and running, then wait for every row sent and message stored.
    if (dbState == Db::Stopped)
        pgStopped = !pgStart();
    for (pid_t p : frozen)
        ::kill(p, SIGCONT);
    frozen.clear();
    ASSERT_FALSE(pgStopped);
    sim->clearBehaviours();
    GatewaySimulator::Behaviour quick;
    quick.delay = 1ms;
    sim->setBehaviour(GatewaySimulator::Endpoint::Submit, quick);
    // Planned restart times no longer count: all four stations must run, as each may hold messages
    // or claimed rows that only get settled by running stations.
    for (int i = 0; i < Stations; ++i)
        if (!st[i]->running())
            startAgain(i);
    // The old session may have been cut by the last fault, so the checks start on a new one.
    if (db.connection().isOpen())
        db.connection().Close();
    db.connection().Open(db.connectionString());
    const double faultsEnd = at();
    // Three conditions together: no row in a state other than sent, at least as many stored
    // messages as were queued, and nothing left waiting at the gateway. The count uses >= so that
    // a message stored twice does not block the settling; it shows up later as moTwice.
    const bool settled = waitForStations(
        st,
        [&] {
            return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu<>1"))
                           .toInt() == 0 &&
                   db.scalar(QStringLiteral("SELECT Count(*) FROM MOSMS")).toInt() >= moQueued &&
                   sim->queuedMOCount() == 0;
        },
        150000);
    const double settleS = at() - faultsEnd;
    // These times are only printed; the 3 s bound is checked for the stops made during the faults.
    std::vector<qint64> finalStops;
    for (auto& s : st)
        finalStops.push_back(s->stop(SIGTERM, 10000));

    std::map<std::string, int> per = submissionsPerMsgId(*sim);
    // Goes from the table to the gateway's record, so lost is counted over the rows that are
    // really stored and does not depend on the insert counter.
    const auto rows = idsAndContents(db, QStringLiteral("SELECT MsgID,Content FROM MTSMS"));
    int lost = 0, twice = 0, notSent = 0;
    std::string lostIds, twiceIds;
    for (const auto& [id, content] : rows) {
        const auto it = per.find(std::to_string(id));
        if (it == per.end()) {
            ++lost;
            lostIds += (lostIds.empty() ? "" : ",") + std::to_string(id);
        } else if (it->second > 1) {
            ++twice;
            // The list shows the count as well: "17x3" is MsgID 17 submitted three times.
            twiceIds += (twiceIds.empty() ? "" : ",") + std::to_string(id) + "x" +
                        std::to_string(it->second);
        }
    }
    // Includes the claimed rows, which are also counted on their own below to tell them from rows
    // in other unsent states.
    notSent = db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu<>1")).toInt();
    const int claimed =
        db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1")).toInt();
    // Stored messages are matched by content, since the numbers in the contents, mo-0, mo-1 and so
    // on, were given out by this test.
    std::map<QString, int> moSeen;
    for (const auto& [id, content] :
         idsAndContents(db, QStringLiteral("SELECT MsgID,Content FROM MOSMS")))
        ++moSeen[content];
    int moMissing = 0, moTwice = 0;
    std::string moMissingList, moTwiceList;
    for (int i = 0; i < moQueued; ++i) {
        const QString c = QStringLiteral("mo-%1").arg(i);
        const int n = moSeen.count(c) ? moSeen[c] : 0;
        if (n == 0) {
            ++moMissing;
            moMissingList += (moMissingList.empty() ? "" : ",") + c.toStdString();
        } else if (n > 1) {
            ++moTwice;
            moTwiceList += (moTwiceList.empty() ? "" : ",") + c.toStdString();
        }
    }
    // With no SIGTERM in the schedule the list is empty and max_element would return its end,
    // hence the 0. finalStops needs no such case, as it has one entry per station.
    const qint64 longestTerm = termMs.empty() ? 0 : *std::max_element(termMs.begin(), termMs.end());
    const qint64 longestFinal = *std::max_element(finalStops.begin(), finalStops.end());
    std::printf("[soak] random faults (seed %u, %d s, 4 stations on PostgreSQL): SIGKILL=%d "
                "SIGTERM=%d database-stops=%d database-freezes=%d gateway-faults=%d; "
                "inserted=%d in %d batches (%d refused while the database was away)\n",
                seed, seconds, kills, terms, dbStops, dbFreezes, gwFaults, inserted, insertBatches,
                insertFailures);
    std::printf("[soak] random faults: rows=%zu lost=%d%s%s%s not-sent=%d sent-twice=%d%s%s%s "
                "(allowed %d: %d SIGKILLs + %d abandoned at a stop) still-claimed=%d; incoming "
                "queued=%d missing=%d%s%s%s "
                "stored-twice=%d%s%s%s; settled in %.1f s%s; longest SIGTERM stop %lld ms, "
                "final stops up to %lld ms\n",
                rows.size(), lost, lostIds.empty() ? "" : " (MsgID ", lostIds.c_str(),
                lostIds.empty() ? "" : ")", notSent, twice, twiceIds.empty() ? "" : " (MsgID ",
                twiceIds.c_str(), twiceIds.empty() ? "" : ")", kills + abandoned, kills, abandoned,
                claimed, moQueued, moMissing, moMissingList.empty() ? "" : " (",
                moMissingList.c_str(), moMissingList.empty() ? "" : ")", moTwice,
                moTwiceList.empty() ? "" : " (", moTwiceList.c_str(),
                moTwiceList.empty() ? "" : ")", settleS, settled ? "" : " (NOT settled)",
                static_cast<long long>(longestTerm), static_cast<long long>(longestFinal));
    if (qEnvironmentVariableIsSet("SMSCLIENT_SOAK_DUMP"))
        for (std::size_t i = 0; i < st.size(); ++i) {
            QFile f(QStringLiteral("%1/random-station%2.log")
                        .arg(qEnvironmentVariable("SMSCLIENT_SOAK_DUMP"))
                        .arg(i));
            // The earlier runs come first, then the last one, so the file reads in the order of
            // time.
            if (f.open(QIODevice::WriteOnly))
                f.write((history[i] + st[i]->out + st[i]->err).toUtf8());
        }
    EXPECT_TRUE(settled);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(notSent, 0);
    // With 3 kills and 1 abandoned request, up to 4 rows may have been sent twice; database and
    // gateway faults alone allow none.
    EXPECT_LE(twice, kills + abandoned);
    EXPECT_EQ(claimed, 0);
    EXPECT_EQ(moMissing, 0);
    EXPECT_EQ(moTwice, 0);
    for (qint64 ms : termMs) {
        EXPECT_GE(ms, 0);
        EXPECT_LE(ms, 3000);
    }
}

} // namespace
