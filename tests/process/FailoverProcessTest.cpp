// Stations on database clusters, through the clusters' failures, as processes: three stations
// on a pg_auto_failover pair through one string naming both nodes (a switchover, then a SIGKILL
// of the primary, while an application inserts and the stations write results), and three
// Galera nodes with a station on each (one node killed and rejoined mid-drain). Each row's fate
// is counted per MsgID. The clusters come from scripts/cluster, which scripts/test starts;
// without them the tests skip. SMSCLIENT_FAILOVER_ROWS and SMSCLIENT_FAILOVER_SECONDS size the
// application's load (scripts/soak --failover runs the long ones); SMSCLIENT_FAILOVER_DUMP=DIR
// keeps each station's output.
#include "FailoverRig.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

int envNumber(const char* name, int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

/** The figures every run prints and checks. */
void printFates(const char* what, const Fates& f) {
    std::printf("[failover] %s: %s\n", what, f.summary().c_str());
}

class Failover : public ::testing::Test {
protected:
    void SetUp() override {
        // A gateway that takes a little time per message, as a real one does.
        ASSERT_TRUE(startGateway(sim, 2ms));
    }
    void TearDown() override {
        rig.dump(qEnvironmentVariable("SMSCLIENT_FAILOVER_DUMP"), dumpName);
        sim.stop();
    }

    OwnKeyFile keys;
    GatewaySimulator sim;
    FailoverRig rig;
    QString dumpName;
};

// A switchover, then a SIGKILL of the new primary (keeper and server) while results are
// written, and its return as the standby: every row sent once, none left claimed, every station
// still the process it was.
TEST_F(Failover, PostgresPairSwitchoverThenPrimaryKilled) {
    const QString pair = qEnvironmentVariable("SMSCLIENT_TEST_PG_PAIR");
    if (!Cluster::started() || pair.isEmpty())
        GTEST_SKIP() << "the pg_auto_failover pair is not started (scripts/cluster start pg sets "
                        "SMSCLIENT_TEST_PG_PAIR; scripts/test does it)";
    dumpName = QStringLiteral("pg-pair");
    TestDatabase db(TestBackend{"PostgreSQL pair", pair, true});
    ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
    const int rows = envNumber("SMSCLIENT_FAILOVER_ROWS", 6000);
    const int seconds = envNumber("SMSCLIENT_FAILOVER_SECONDS", 40);

    // The second station's string lists its ports in Port, as a user writes it first: longer
    // than psqlODBC keeps, which the station works around.
    const QString withPorts = qEnvironmentVariable("SMSCLIENT_TEST_PG_PAIR_PORTS");
    for (const int sessions : {1, 4, 8})
        rig.addStation(sessions == 4 && !withPorts.isEmpty() ? withPorts : pair, sim.host(),
                       sessions);
    ASSERT_TRUE(rig.waitLoggedOn(60000)) << rig.outputs();
    RowFeed feed({pair}, rows, seconds);
    SentWatch watch({pair});

    // The faults, one after another, each when the one before has settled.
    ClusterCommand command;
    QString killed;
    const Steady::time_point startedAt = Steady::now();
    Steady::time_point switchedAt{}, killedAt{};
    std::vector<Steady::time_point> promotions;
    const Settled settled =
        rig.drive(db, feed, watch,
                  {[&] {
                       if (watch.sent() < rows / 10 && Steady::now() < startedAt + 20s)
                           return false;
                       command.start({QStringLiteral("pg-switchover")});
                       rig.mark("switchover");
                       return true;
                   },
                   [&] {
                       if (command.running())
                           return false;
                       EXPECT_TRUE(command.ok()) << command.output().toStdString();
                       switchedAt = Steady::now();
                       promotions.push_back(switchedAt);
                       rig.mark("switchover done: " + command.output());
                       return true;
                   },
                   [&] {
                       if (Steady::now() < switchedAt + 6s)
                           return false;
                       killed = Cluster::run({QStringLiteral("pg-kill-primary")});
                       killedAt = Steady::now();
                       rig.mark("SIGKILL of the primary " + killed);
                       return true;
                   },
                   [&] {
                       // The application's first insert after the kill: the standby takes writes.
                       if (feed.lastSuccess() <= killedAt)
                           return false;
                       promotions.push_back(feed.lastSuccess());
                       rig.mark("the standby takes writes");
                       command.start({QStringLiteral("pg-start"), killed});
                       return true;
                   },
                   [&] {
                       if (command.running())
                           return false;
                       command.start({QStringLiteral("pg-wait-pair"), QStringLiteral("120")});
                       return true;
                   },
                   [&] { return !command.running(); }});
    EXPECT_TRUE(command.ok()) << "the killed node did not rejoin: "
                              << command.output().toStdString();

    const Fates f = Fates::of(db.connection(), {&sim});
    printFates("PostgreSQL pair, switchover then SIGKILL of the primary", f);
    std::printf(
        "[failover] PostgreSQL pair: stations=3 (sessions 1, 4, 8) inserted=%d in %d "
        "batches (%d refused) pending-or-claimed 20 s after the last insert=%d settled "
        "in %.1f s%s; sending again after the switchover %s s, after the kill %s s; "
        "longest pause in results %.1f s; per station %s; failure lines %s; "
        "stations restarted %d\n",
        feed.inserted(), feed.batches(), feed.refusedBatches(), settled.openAtMark, settled.seconds,
        settled.done ? "" : " (NOT settled)",
        watch.resumedAfter(promotions.empty() ? Steady::time_point{} : promotions[0]).c_str(),
        watch.resumedAfter(promotions.size() < 2 ? Steady::time_point{} : promotions[1]).c_str(),
        watch.longestPauseSeconds(), rig.shares().c_str(), rig.failureLines().c_str(),
        rig.restarted());
    EXPECT_TRUE(settled.faultsRan) << "the faults did not run through";
    EXPECT_TRUE(settled.done);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.twice, 0);
    EXPECT_EQ(f.claimed, 0);
    EXPECT_EQ(f.ghosts, 0);
    EXPECT_EQ(rig.restarted(), 0);
    // Each station says each failover once, with the host it reached.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rig.station(i).out.count(QStringLiteral("数据库已切换到127.0.0.1:")), 2)
            << rig.station(i).out.right(4000).toStdString();
}

// Three Galera nodes, a station on each; the second node is killed in the middle of the drain
// and started again: every row sent once, and the other two stations keep sending meanwhile.
TEST_F(Failover, GaleraNodeKilledAndRejoinedMidDrain) {
    const QStringList nodes{qEnvironmentVariable("SMSCLIENT_TEST_GALERA1"),
                            qEnvironmentVariable("SMSCLIENT_TEST_GALERA2"),
                            qEnvironmentVariable("SMSCLIENT_TEST_GALERA3")};
    if (!Cluster::started() || nodes.contains(QString()))
        GTEST_SKIP() << "the Galera cluster is not started (scripts/cluster start galera sets "
                        "SMSCLIENT_TEST_GALERA1..3; scripts/test does it)";
    dumpName = QStringLiteral("galera");
    TestDatabase db(TestBackend{"Galera", nodes[0], true});
    ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
    const int rows = envNumber("SMSCLIENT_FAILOVER_ROWS", 5000);
    const int seconds = envNumber("SMSCLIENT_FAILOVER_SECONDS", 30);

    const int sessions[] = {1, 4, 8};
    for (int i = 0; i < 3; ++i)
        rig.addStation(nodes[i], sim.host(), sessions[i]);
    ASSERT_TRUE(rig.waitLoggedOn(60000)) << rig.outputs();
    // The application and the test's watch use the nodes that stay up.
    RowFeed feed({nodes[0], nodes[2]}, rows, seconds);
    SentWatch watch({nodes[0], nodes[2]});

    ClusterCommand command;
    const Steady::time_point startedAt = Steady::now();
    Steady::time_point killedAt{};
    int sentByTheOthersWhileDown = 0, atKill = 0, station2AtRejoin = 0;
    const Settled settled =
        rig.drive(db, feed, watch,
                  {[&] {
                       if (watch.sent() < rows / 5 && Steady::now() < startedAt + 20s)
                           return false;
                       Cluster::run({QStringLiteral("galera-kill"), QStringLiteral("2")});
                       killedAt = Steady::now();
                       atKill = watch.sent();
                       rig.mark("SIGKILL of Galera node 2");
                       return true;
                   },
                   [&] {
                       if (Steady::now() < killedAt + 8s)
                           return false;
                       sentByTheOthersWhileDown = watch.sent() - atKill;
                       command.start({QStringLiteral("galera-start"), QStringLiteral("2")});
                       rig.mark("Galera node 2 starting");
                       return true;
                   },
                   [&] {
                       if (command.running())
                           return false;
                       EXPECT_TRUE(command.ok()) << command.output().toStdString();
                       command.start({QStringLiteral("galera-wait-synced"), QStringLiteral("2"),
                                      QStringLiteral("120")});
                       return true;
                   },
                   [&] {
                       if (command.running())
                           return false;
                       EXPECT_TRUE(command.ok()) << "node 2 did not rejoin";
                       station2AtRejoin = rig.station(1).submittedLines();
                       rig.mark("Galera node 2 synced");
                       return true;
                   }});

    const Fates f = Fates::of(db.connection(), {&sim});
    printFates("Galera, node 2 killed and rejoined", f);
    std::printf("[failover] Galera: stations=3 (one per node, sessions 1, 4, 8) inserted=%d in "
                "%d batches (%d refused) pending-or-claimed 20 s after the last insert=%d "
                "settled in %.1f s%s; sent by the other two in the 8 s node 2 was down: %d; "
                "longest pause in results %.1f s; node 2's station sent %d after the rejoin; "
                "per station %s; failure lines %s; stations restarted %d\n",
                feed.inserted(), feed.batches(), feed.refusedBatches(), settled.openAtMark,
                settled.seconds, settled.done ? "" : " (NOT settled)", sentByTheOthersWhileDown,
                watch.longestPauseSeconds(), rig.station(1).submittedLines() - station2AtRejoin,
                rig.shares().c_str(), rig.failureLines().c_str(), rig.restarted());
    EXPECT_TRUE(settled.faultsRan) << "the faults did not run through";
    EXPECT_TRUE(settled.done);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.twice, 0);
    EXPECT_EQ(f.claimed, 0);
    EXPECT_EQ(f.ghosts, 0);
    EXPECT_GT(sentByTheOthersWhileDown, 0) << "the other stations stopped with node 2";
    // The nodes of the first and third station stayed up: a claim or result another node's
    // commit beat is no failure of theirs.
    for (const std::size_t i : {0u, 2u})
        EXPECT_FALSE(rig.station(i).failed()) << rig.station(i).out.right(4000).toStdString();
    EXPECT_EQ(rig.restarted(), 0);
}

/**
 * Rows drained per second by the stations on the given strings (one station each, 8 sessions),
 * a backlog inserted at once, timed from its commit to the last result; the gateway answers at
 * once, so the database sets the pace.
 */
double drainRate(const QStringList& stationStrings, const QString& tableString,
                 const std::string& gatewayHost, int rows, std::string* shares) {
    TestDatabase db(TestBackend{"rate", tableString, true});
    if (!db.usable())
        return 0;
    FailoverRig rig;
    for (const QString& s : stationStrings)
        rig.addStation(s, gatewayHost, 8);
    if (!rig.waitLoggedOn(60000))
        return 0;
    insertRows(db.connection(), rows);
    const auto from = Steady::now();
    SentWatch watch({tableString});
    const bool done = rig.run(
        [&] {
            watch.tick();
            return watch.sent() == rows;
        },
        300000);
    *shares = rig.shares();
    return done ? rows / secondsBetween(from, Steady::now()) : 0;
}

bool ratesWanted() {
    return qEnvironmentVariable("SMSCLIENT_FAILOVER_RATES") == QLatin1String("1");
}

// One station on the pair (its commits waiting for the synchronous standby) against one on a
// single server, with a gateway that answers at once and one that takes 2 ms; printed, for
// scripts/soak --failover.
TEST_F(Failover, RatePairAgainstOneServer) {
    const QString pair = qEnvironmentVariable("SMSCLIENT_TEST_PG_PAIR");
    const QString single = qEnvironmentVariable("SMSCLIENT_TEST_PG");
    if (!ratesWanted() || !Cluster::started() || pair.isEmpty() || single.isEmpty())
        GTEST_SKIP() << "rates: scripts/soak --failover";
    const int rows = envNumber("SMSCLIENT_FAILOVER_RATE_ROWS", 10000);
    for (const int gatewayMs : {0, 2}) {
        GatewaySimulator::Behaviour b;
        b.delay = std::chrono::milliseconds(gatewayMs);
        sim.setBehaviour(GatewaySimulator::Endpoint::Submit, b);
        std::string onPair, onOne;
        const double one = drainRate({single}, single, sim.host(), rows, &onOne);
        const double paired = drainRate({pair}, pair, sim.host(), rows, &onPair);
        std::printf("[failover] rate of one station (8 sessions), %d rows, gateway %d ms: one "
                    "server %.0f rows/s, the pair %.0f rows/s, ratio %.2f\n",
                    rows, gatewayMs, one, paired, one > 0 ? paired / one : 0.0);
        EXPECT_GT(one, 0);
        EXPECT_GT(paired, 0);
    }
}

// Three stations spread one per Galera node against the same three on one node; printed.
TEST_F(Failover, RateGaleraSpreadAgainstOneNode) {
    const QStringList nodes{qEnvironmentVariable("SMSCLIENT_TEST_GALERA1"),
                            qEnvironmentVariable("SMSCLIENT_TEST_GALERA2"),
                            qEnvironmentVariable("SMSCLIENT_TEST_GALERA3")};
    if (!ratesWanted() || !Cluster::started() || nodes.contains(QString()))
        GTEST_SKIP() << "rates: scripts/soak --failover";
    sim.clearBehaviours();
    const int rows = envNumber("SMSCLIENT_FAILOVER_RATE_ROWS", 10000);
    std::string spreadShares, oneShares;
    const double one =
        drainRate({nodes[0], nodes[0], nodes[0]}, nodes[0], sim.host(), rows, &oneShares);
    const double spread = drainRate(nodes, nodes[0], sim.host(), rows, &spreadShares);
    std::printf("[failover] rate of three stations (8 sessions each), %d rows: on one node %.0f "
                "rows/s (per station %s), one per node %.0f rows/s (per station %s), ratio "
                "%.2f\n",
                rows, one, oneShares.c_str(), spread, spreadShares.c_str(),
                one > 0 ? spread / one : 0.0);
    EXPECT_GT(one, 0);
    EXPECT_GT(spread, 0);
}

} // namespace
