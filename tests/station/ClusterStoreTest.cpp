// The station on the clusters of scripts/cluster: a pair's standby named first in the connect
// string, and Galera nodes whose commits beat each other (a claim's, a group of results'). Each
// case skips when the cluster is not started; scripts/test starts them.
#include "station/send/ClaimStrategy.h"
#include "store/ConflictRetry.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/DispatcherSql.h"
#include "store/Recordset.h"
#include "store/ServerTraits.h"
#include "tests/support/DispatcherRig.h"
#include "tests/support/Meeting.h"
#include "tests/support/MessageRows.h"

#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace {

const QString FailureLine = QStringLiteral("数据库操作失败！");
const QString DisconnectLine = QStringLiteral("断开与数据库的连接！");

QString clusterSays(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{qEnvironmentVariable("SMSCLIENT_CLUSTER")} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString portOf(const QString& connectString) {
    return QRegularExpression(QStringLiteral("Port=([0-9]+)")).match(connectString).captured(1);
}

/** Conflicts a Galera node has seen: its own commits that failed certification, and its
 *  transactions another node's commit aborted. */
qint64 conflictsSeen(Connection& node) {
    Recordset rs;
    rs.Open(QStringLiteral("SELECT SUM(VARIABLE_VALUE) FROM information_schema.GLOBAL_STATUS "
                           "WHERE VARIABLE_NAME IN ('WSREP_LOCAL_CERT_FAILURES',"
                           "'WSREP_LOCAL_BF_ABORTS')"),
            node);
    return rs.Field0().toLongLong();
}

// ---- a pg_auto_failover pair, its standby named first -------------------------------------

struct StandbyFirstCase {
    const char* name;
    const char* form; ///< %1 the standby's port, %2 the primary's, %3 the rest of the string
};
void PrintTo(const StandbyFirstCase& c, std::ostream* os) {
    *os << c.name;
}

class StandbyFirst : public ::testing::TestWithParam<StandbyFirstCase> {};

// The standby answers first but takes no writes: the station passes it by for the primary and
// sends, with no failure and no word of a move. Written as a user would (a Port list longer
// than psqlODBC keeps) or with the ports in pqopt.
TEST_P(StandbyFirst, TheStationPassesTheReadOnlyHostByAndSends) {
    const QString node1 = qEnvironmentVariable("SMSCLIENT_TEST_PG_NODE1");
    const QString node2 = qEnvironmentVariable("SMSCLIENT_TEST_PG_NODE2");
    if (qEnvironmentVariable("SMSCLIENT_CLUSTER").isEmpty() || node1.isEmpty() || node2.isEmpty())
        GTEST_SKIP() << "the pair is not started (scripts/cluster start pg)";
    const bool firstIsPrimary = clusterSays({QStringLiteral("pg-primary")}) == "node1";
    const QString primary = portOf(firstIsPrimary ? node1 : node2);
    const QString standby = portOf(firstIsPrimary ? node2 : node1);
    ASSERT_FALSE(primary.isEmpty());
    // The node's string without its Server and Port, which the case names itself.
    QString rest = node1;
    rest.remove(QRegularExpression(QStringLiteral("Server=[^;]*;|Port=[^;]*;")));
    const QString cs = QString::fromUtf8(GetParam().form).arg(standby, primary, rest);

    DispatcherRig rig{TestBackend{"Pair", cs, true}};
    ASSERT_TRUE(rig.db.usable()) << rig.db.skipReason().toStdString();
    EXPECT_EQ(ServerTraits::ask(rig.db.connection()).address.section(u':', -1), primary);
    rig.startUpWithConnections(1);
    const int id = rig.addRow(QStringLiteral("13912345678"));
    rig.sendTick();
    EXPECT_EQ(rig.status(id), 1);
    EXPECT_EQ(rig.sim.submitted().size(), 1u);
    const QString log = rig.host.lines.join(u'\n');
    EXPECT_FALSE(log.contains(FailureLine)) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("数据库已切换到"))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pair, StandbyFirst,
    ::testing::Values(StandbyFirstCase{"PortList", "Server=127.0.0.1,127.0.0.1;Port=%1,%2;%3"
                                                   "pqopt={target_session_attrs=read-write};"},
                      StandbyFirstCase{"PortsInPqopt",
                                       "Server=127.0.0.1,127.0.0.1;%3"
                                       "pqopt={port=%1,%2 target_session_attrs=read-write};"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Galera: two nodes' commits on the same rows ------------------------------------------

class GaleraConflict : public ::testing::Test {
protected:
    void SetUp() override {
        node1 = qEnvironmentVariable("SMSCLIENT_TEST_GALERA1");
        node2 = qEnvironmentVariable("SMSCLIENT_TEST_GALERA2");
        if (node1.isEmpty() || node2.isEmpty())
            GTEST_SKIP() << "the Galera cluster is not started (scripts/cluster start galera)";
    }
    /** A connection to node 2 once it has applied everything node 1 committed so far. */
    std::unique_ptr<Connection> secondNode() const {
        auto c = std::make_unique<Connection>();
        c->Open(node2);
        // Its reads and changes wait until node 2 has applied what node 1 committed before.
        c->Execute(QStringLiteral("SET SESSION wsrep_sync_wait=3"));
        return c;
    }
    QString node1, node2;
};

// Node 2 commits a change to a row that node 1's open transaction has changed too: node 1's
// commit fails certification (seen as lost to another commit) and runs again as a whole.
TEST_F(GaleraConflict, ACommitBeatenByAnotherNodeIsRunAgainAsAWhole) {
    TestDatabase db{TestBackend{"Galera", node1, true}};
    ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
    insertRows(db.connection(), 1);
    // Each node hands out its own AUTO_INCREMENT values (1, 4, ... or 2, 5, ...).
    const QString row = db.scalar(QStringLiteral("SELECT MAX(MsgID) FROM MTSMS")).toString();
    Meeting changed, committed;
    std::exception_ptr otherFailure;
    std::thread other([&] {
        try {
            auto c = secondNode();
            changed.arrive(); // node 1 holds its change, not yet committed
            c->Execute(QStringLiteral("UPDATE MTSMS SET Remark='node 2' WHERE MsgID=%1").arg(row));
            committed.arrive();
        } catch (...) {
            otherFailure = std::current_exception();
            committed.arrive();
        }
    });
    int tries = 0, conflicts = 0;
    EXPECT_NO_THROW(againOnConflict(db.connection(), ConflictTries, [&] {
        ++tries;
        try {
            db.connection().BeginWriteTrans();
            db.connection().Execute(
                QStringLiteral("UPDATE MTSMS SET SvrID=SvrID+1 WHERE MsgID=%1").arg(row));
            if (tries == 1) {
                changed.arrive();
                committed.arrive(); // node 2's commit is certified first
            }
            db.connection().CommitTrans();
        } catch (const DbError& e) {
            conflicts += e.lostToAnotherCommit();
            throw;
        }
    }));
    other.join();
    EXPECT_FALSE(otherFailure);
    EXPECT_GE(conflicts, 1);
    EXPECT_EQ(tries, 1 + conflicts);
    // Both changes stand: the second try changed the row once, after node 2's commit.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT SvrID FROM MTSMS WHERE MsgID=%1").arg(row)).toInt(),
              1);
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT Remark FROM MTSMS WHERE MsgID=%1").arg(row)).toString(),
        QStringLiteral("node 2"));
}

// Two nodes claim from the same pending rows at once; their row locks do not see each other,
// so claims collide: each row is still taken by exactly one of them, and neither claim fails.
TEST_F(GaleraConflict, ClaimsOnTwoNodesTakeEachRowOnce) {
    TestDatabase db{TestBackend{"Galera", node1, true}};
    ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
    constexpr int Rows = 1500;
    insertRows(db.connection(), Rows);
    const std::unique_ptr<Connection> watch2 = secondNode();
    const auto bothNodes = [&] { return conflictsSeen(db.connection()) + conflictsSeen(*watch2); };
    const qint64 before = bothNodes();
    std::map<int, int> claimedBy; // MsgID -> node
    std::mutex lock;
    std::vector<std::string> failures;
    const QDateTime now = QDateTime::currentDateTime();
    Meeting start;
    const auto station = [&](int node) {
        try {
            const std::unique_ptr<Connection> own = node == 2 ? secondNode() : db.openConnection();
            auto claim = ClaimStrategy::forEngine(own->engine(), 9, true);
            start.arrive();
            for (;;) {
                const QVector<ClaimedRow> rows = claim->claim(*own, 20, now);
                if (rows.isEmpty()) {
                    // Its node may not show every insert yet, and a pass goes on after its
                    // highest claim: done only once the node has nothing pending left.
                    Recordset left;
                    left.Open(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=0"), *own);
                    if (left.Field0().toInt() == 0)
                        break;
                    claim = ClaimStrategy::forEngine(own->engine(), 9, true);
                    continue;
                }
                {
                    std::lock_guard g(lock);
                    for (const ClaimedRow& r : rows)
                        if (!claimedBy.emplace(r.iMsgID, node).second)
                            failures.push_back("MsgID " + std::to_string(r.iMsgID) +
                                               " claimed twice");
                }
                // A station hands its slice to the gateway before it claims the next.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const DbError& e) {
            std::lock_guard g(lock);
            failures.push_back(e.what());
        }
    };
    std::thread second(station, 2);
    station(1);
    second.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(claimedBy.size(), std::size_t(Rows));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1")).toInt(),
              Rows);
    const qint64 conflicts = bothNodes() - before;
    std::printf(
        "[galera] claims: node 1 took %d rows, node 2 %d; conflicts seen on the nodes: %lld\n",
        int(std::count_if(claimedBy.begin(), claimedBy.end(),
                          [](const auto& kv) { return kv.second == 1; })),
        int(std::count_if(claimedBy.begin(), claimedBy.end(),
                          [](const auto& kv) { return kv.second == 2; })),
        static_cast<long long>(conflicts));
    EXPECT_GT(conflicts, 0) << "the two nodes' claims never met";
}

// A station on node 1 writes its answers in groups while an application on node 2 notes each
// claimed row once: a group whose rows node 2 changed first loses at its commit and is written
// again. Drains go on until node 1 has seen such a loss (they are a matter of timing); every row
// is sent once and takes its answer, with no failure line and no reconnection.
TEST_F(GaleraConflict, ResultsBeatenByAnotherNodeAreWrittenAgain) {
    DispatcherRig rig{TestBackend{"Galera", node1, true}};
    ASSERT_TRUE(rig.db.usable()) << rig.db.skipReason().toStdString();
    rig.startUpWithConnections(32);
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    GatewaySimulator::Behaviour quick;
    quick.delay = std::chrono::milliseconds(1);
    rig.sim.setBehaviour(GatewaySimulator::Endpoint::Submit, quick);

    std::atomic<bool> done{false};
    std::atomic<int> noted{0};
    std::thread application([&] {
        Connection c;
        c.Open(node2);
        // The application's own lost commits are its business: it notes again.
        while (!done) {
            try {
                c.Execute(QStringLiteral("UPDATE MTSMS SET Remark='note %1' WHERE CurrStatu=-1 "
                                         "AND Remark=''")
                              .arg(++noted));
            } catch (const DbError&) {
            }
        }
    });
    constexpr int Rows = 2000;
    const qint64 before = conflictsSeen(rig.db.connection());
    int drains = 0;
    for (; drains < 12 && conflictsSeen(rig.db.connection()) == before; ++drains) {
        insertRows(rig.db.connection(), Rows);
        for (int pass = 0; pass < 5 && rig.count(QStringLiteral("CurrStatu=0")) > 0; ++pass)
            rig.sendTick();
    }
    done = true;
    application.join();

    std::map<int, int> times;
    for (const auto& sub : rig.sim.submitted())
        ++times[std::stoi(sub.msgId)];
    EXPECT_EQ(times.size(), std::size_t(Rows * drains));
    for (const auto& [id, n] : times)
        EXPECT_EQ(n, 1) << "MsgID " << id;
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=1 AND SvrID>0")), Rows * drains);
    const QString log = rig.host.lines.join(u'\n');
    EXPECT_FALSE(log.contains(FailureLine)) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(DisconnectLine)) << log.right(3000).toStdString();
    const qint64 conflicts = conflictsSeen(rig.db.connection()) - before;
    std::printf("[galera] results: %d drains of %d rows, the application's notes %d, conflicts "
                "seen on node 1: %lld\n",
                drains, Rows, noted.load(), static_cast<long long>(conflicts));
    EXPECT_GT(conflicts, 0) << "no group of results lost to node 2 in " << drains << " drains";
}

} // namespace
