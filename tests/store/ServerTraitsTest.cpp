// What a server says of itself at a connection (standbys, Galera, its address), on the test
// servers and, where scripts/cluster started them, on a pg_auto_failover pair and a Galera node;
// and a real deadlock between two connections, seen as lost to another commit and run again.
#include "store/ServerTraits.h"

#include "store/ConflictRetry.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "tests/support/Meeting.h"
#include "tests/support/TestDatabase.h"

#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct TraitsCase {
    const char* name;
    const char* envVar; ///< the server's connection string; the test skips without it
    bool replicated;
    bool galera;
    bool cluster; ///< one of scripts/cluster's, not always started
};
void PrintTo(const TraitsCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerSaysOfItself : public ::testing::TestWithParam<TraitsCase> {};

TEST_P(ServerSaysOfItself, StandbysGaleraAndItsAddress) {
    const QString cs = qEnvironmentVariable(GetParam().envVar);
    if (cs.isEmpty()) {
        if (serversRequired() && !GetParam().cluster)
            FAIL() << GetParam().envVar << " is not set";
        GTEST_SKIP() << GetParam().envVar << " is not set (scripts/test-servers.sh, "
                     << "scripts/cluster)";
    }
    Connection conn;
    conn.Open(cs);
    const ServerTraits t = ServerTraits::ask(conn);
    EXPECT_EQ(t.replicated, GetParam().replicated);
    EXPECT_EQ(t.galera, GetParam().galera);
    // The port the string names (the pair's string names two) is the one it answers on.
    const QString port = cs.contains(QStringLiteral("Port="))
                             ? cs.section(QStringLiteral("Port="), 1).section(u';', 0, 0)
                             : cs.section(QStringLiteral("port="), 1).section(u' ', 0, 0);
    ASSERT_FALSE(t.address.isEmpty());
    EXPECT_TRUE(port.split(u',').contains(t.address.section(u':', -1))) << t.address.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerSaysOfItself,
    ::testing::Values(TraitsCase{"PostgreSQL", "SMSCLIENT_TEST_PG", false, false, false},
                      TraitsCase{"MariaDB", "SMSCLIENT_TEST_MARIADB", false, false, false},
                      TraitsCase{"PairPrimary", "SMSCLIENT_TEST_PG_PAIR", true, false, true},
                      TraitsCase{"GaleraNode1", "SMSCLIENT_TEST_GALERA1", false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerSaysOfItself, TheEmbeddedStoreSaysNothing) {
    TestDatabase db(allTestBackends().first());
    ASSERT_TRUE(db.usable());
    const ServerTraits t = ServerTraits::ask(db.connection());
    EXPECT_FALSE(t.replicated);
    EXPECT_FALSE(t.galera);
    EXPECT_TRUE(t.address.isEmpty());
}

class LostCommit : public ::testing::TestWithParam<TestBackend> {};

// Two transactions take the same two rows in opposite order: the server ends one of them as a
// deadlock. That one is seen as lost to another commit, runs again as a whole and both
// transactions' changes are in the rows. (A try run again at once may win the first row back
// before the other transaction has woken, and deadlock once more: every conflict is one more
// try, never a failure.)
TEST_P(LostCommit, ADeadlockIsRunAgainAsAWhole) {
    if (GetParam().name == "SQLite")
        GTEST_SKIP() << "SQLite's one writer waits, it never deadlocks";
    TestDatabase db(GetParam());
    SMSCLIENT_REQUIRE_BACKEND(db);
    db.connection().Execute(
        QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,Content,CurrStatu) VALUES "
                       "(1,'1','a',0),(2,'2','b',0)"));
    Meeting firstLocks;
    std::atomic<int> tries{0}, conflicts{0};
    const auto transaction = [&](Connection& c, int first, int second, int add) {
        bool met = false;
        againOnConflict(c, ConflictTries, [&] {
            ++tries;
            try {
                c.BeginTrans();
                const QString sql = QStringLiteral("UPDATE MTSMS SET CurrStatu=CurrStatu+%1 WHERE "
                                                   "MsgID=%2");
                c.Execute(sql.arg(add).arg(first));
                if (!met) {
                    met = true;
                    firstLocks.arrive(); // both hold their first row: the second ones cross
                }
                c.Execute(sql.arg(add).arg(second));
                c.CommitTrans();
            } catch (const DbError& e) {
                conflicts += e.lostToAnotherCommit();
                throw;
            }
        });
    };
    std::exception_ptr otherFailure;
    std::thread other([&] {
        try {
            const auto c = db.openConnection(); // a connection belongs to its thread
            transaction(*c, 2, 1, 10);
        } catch (...) {
            otherFailure = std::current_exception();
        }
    });
    EXPECT_NO_THROW(transaction(db.connection(), 1, 2, 1));
    other.join();
    EXPECT_FALSE(otherFailure);
    EXPECT_GE(conflicts.load(), 1);
    EXPECT_EQ(tries.load(), 2 + conflicts.load());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT CurrStatu FROM MTSMS WHERE MsgID=1")).toInt(), 11);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT CurrStatu FROM MTSMS WHERE MsgID=2")).toInt(), 11);
}

INSTANTIATE_TEST_SUITE_P(Backends, LostCommit, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
