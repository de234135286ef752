// The claim of the send pass: its statements per engine, and several connections claiming from
// one store at once, each row taken by exactly one of them.
#include "station/send/ClaimSql.h"
#include "station/send/ClaimStrategy.h"
#include "store/Connection.h"
#include "store/DispatcherSql.h"
#include "tests/support/TestDatabase.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Checks claiming at two levels. The first tests compare SQL text built for each engine and the
// rule for when all claims may be reset. The fixture tests then run on a real store per backend:
// fill() inserts pending rows, a ClaimStrategy chosen for the connection's engine marks slices of
// them as claimed, and the tests read back the returned rows and the CurrStatu counts, where 0 is
// pending, -1 claimed and 1 sent. A strategy object remembers how far it has claimed, so one
// object stands for one pass. This fixed time is the clock given to the claims, so CalloutTime can
// be compared exactly.
const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5));

// SQL Server has no server here: its statements are checked as text, like the other kinds'.
struct TextCase {
    const char* name;
    // Built while the table is set up, so a case holds the finished statement and the test itself
    // only compares.
    QString actual;
    const char* expected;
};

class ClaimText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ClaimText, MatchesTheEngine) {
    EXPECT_EQ(GetParam().actual, QString::fromUtf8(GetParam().expected));
}

// PostgreSQL and MariaDB pass over locked rows with SKIP LOCKED, SQL Server with READPAST; SQLite
// gets no lock clause. The optional last argument adds "MsgID>n", and 9000000000 shows that it
// isn't cut to 32 bits. An empty text for Access and Unknown means that no locking select exists.
// Release asks for CurrStatu=-1, so a row sent meanwhile isn't made pending again. The reset
// depends on kind and engine: SQL Server reached as 9 keeps its own DateDiff unit but compares
// with the program's time, not GetDate().
INSTANTIATE_TEST_SUITE_P(
    Engines, ClaimText,
    ::testing::Values(
        TextCase{"SelectPostgreSQL", ClaimSql::selectPendingLocked(SchemaKind::PostgreSQL, 50),
                 "SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0 ORDER BY "
                 "MsgID LIMIT 50 FOR UPDATE SKIP LOCKED"},
        TextCase{"SelectMariaDB", ClaimSql::selectPendingLocked(SchemaKind::MariaDB, 7),
                 "SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0 ORDER BY "
                 "MsgID LIMIT 7 FOR UPDATE SKIP LOCKED"},
        TextCase{"SelectSqlServer", ClaimSql::selectPendingLocked(SchemaKind::SqlServer, 5000),
                 "SELECT TOP (5000) MsgID,DesAddr,Content,SourceAddr FROM MTSMS WITH (UPDLOCK, "
                 "READPAST, ROWLOCK) WHERE CurrStatu=0 ORDER BY MsgID"},
        TextCase{"SelectSQLite", ClaimSql::selectPendingLocked(SchemaKind::SQLite, 3),
                 "SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0 ORDER BY "
                 "MsgID LIMIT 3"},
        TextCase{"SelectSQLiteAfter", ClaimSql::selectPendingLocked(SchemaKind::SQLite, 3, 41),
                 "SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0 AND "
                 "MsgID>41 ORDER BY MsgID LIMIT 3"},
        TextCase{"SelectPostgreSQLAfter",
                 ClaimSql::selectPendingLocked(SchemaKind::PostgreSQL, 50, 9000000000),
                 "SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0 AND "
                 "MsgID>9000000000 ORDER BY MsgID LIMIT 50 FOR UPDATE SKIP LOCKED"},
        TextCase{"SelectSqlServerAfter",
                 ClaimSql::selectPendingLocked(SchemaKind::SqlServer, 5000, 7),
                 "SELECT TOP (5000) MsgID,DesAddr,Content,SourceAddr FROM MTSMS WITH (UPDLOCK, "
                 "READPAST, ROWLOCK) WHERE CurrStatu=0 AND MsgID>7 ORDER BY MsgID"},
        TextCase{"SelectAccessKeepsTheDesignedStatements",
                 ClaimSql::selectPendingLocked(SchemaKind::Access, 3), ""},
        TextCase{"SelectUnknownKeepsTheDesignedStatements",
                 ClaimSql::selectPendingLocked(SchemaKind::Unknown, 3), ""},
        TextCase{"ClaimRowsSqlServer", ClaimSql::claimRows(1, kNow, {4, 5, 9}),
                 "UPDATE MTSMS SET CurrStatu=-1,CalloutTime=GetDate() WHERE MsgID IN (4,5,9)"},
        TextCase{"ClaimRowsOther", ClaimSql::claimRows(9, kNow, {12}),
                 "UPDATE MTSMS SET CurrStatu=-1,CalloutTime='2026-01-02 03:04:05' WHERE MsgID IN "
                 "(12)"},
        TextCase{"Release", ClaimSql::releaseClaims({3, 4}),
                 "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND MsgID IN (3,4)"},
        TextCase{"ResetMariaDB", DispatcherSql::resetHungClaims(9, SchemaKind::MariaDB, kNow),
                 "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                 "TIMESTAMPDIFF(SECOND,CalloutTime,'2026-01-02 03:04:05')>=60"},
        TextCase{"ResetPostgreSQL", DispatcherSql::resetHungClaims(9, SchemaKind::PostgreSQL, kNow),
                 "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                 "CalloutTime<=CAST('2026-01-02 03:04:05' AS TIMESTAMP)-INTERVAL '60 seconds'"},
        TextCase{"ResetSqlServerReachedAsOther",
                 DispatcherSql::resetHungClaims(9, SchemaKind::SqlServer, kNow),
                 "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                 "DateDiff(second,CalloutTime,'2026-01-02 03:04:05')>=60"},
        TextCase{"ResetSqlServerKindAsDesigned",
                 DispatcherSql::resetHungClaims(1, SchemaKind::SqlServer, kNow),
                 "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                 "DateDiff(second,CalloutTime,GetDate())>=60"},
        TextCase{"ResetSQLiteAsDesigned",
                 DispatcherSql::resetHungClaims(9, SchemaKind::SQLite, kNow),
                 "UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                 "DateDiff('s',CalloutTime,'2026-01-02 03:04:05')>=60"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fallback is allowed only for kind 9 with an engine whose dialect isn't known. It would also
// return claims that are still fresh, so widening it could hand out rows that another station is
// sending.
TEST(ClaimFallback, OnlyEnginesOfUnknownDialectReturnEveryClaim) {
    struct Row {
        int dbType;
        SchemaKind engine;
        bool fallback;
    };
    // Neither value decides alone: Access is true when reached as 9 and false as its own kind 0.
    const Row rows[] = {
        {9, SchemaKind::Unknown, true},  {9, SchemaKind::Access, true},
        {9, SchemaKind::SQLite, false},  {9, SchemaKind::PostgreSQL, false},
        {9, SchemaKind::MariaDB, false}, {9, SchemaKind::SqlServer, false},
        {0, SchemaKind::Access, false},  {1, SchemaKind::SqlServer, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DispatcherSql::mayResetAllClaims(r.dbType, r.engine), r.fallback)
            << r.dbType << ' ' << MessageSchema::kindName(r.engine).toStdString();
}

class ClaimOnStore : public ::testing::TestWithParam<TestBackend> {
protected:
    // Leaves CurrStatu to its default, which the claims below read as pending. On a fresh store
    // MsgID counts from 1, so the row built with done=0 is MsgID 1.
    void fill(int rows) {
        // One statement per few hundred rows keeps the set-up quick on the servers.
        for (int done = 0; done < rows;) {
            QString sql = QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ");
            // i restarts with each statement and decides about the comma, while done runs on and
            // numbers the rows. 2000 rows take 8 statements of 250.
            for (int i = 0; i < 250 && done < rows; ++i, ++done)
                sql += (i ? QStringLiteral(",") : QString()) +
                       QStringLiteral("('138%1','m%1')").arg(done, 8, 10, QChar(u'0'));
            db.connection().Execute(sql);
        }
    }
    // Made anew for each test, so the MsgIDs and counts expected below aren't disturbed by other
    // tests.
    TestDatabase db{GetParam()};
};

TEST_P(ClaimOnStore, EngineIsKnownAndTheClaimIsBoundedOldestFirst) {
    SMSCLIENT_REQUIRE_BACKEND(db);
    // The strategy is chosen from the engine the connection reports, so a wrong answer here would
    // make the later checks test the wrong statements.
    EXPECT_EQ(db.connection().engine(), db.kind());
    fill(30);
    // One row another station holds already, and one already sent, are not taken.
    db.connection().Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=-1 WHERE MsgID=2"));
    db.connection().Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=1 WHERE MsgID=3"));
    auto claim = ClaimStrategy::forEngine(db.connection().engine(), 9);
    // The exact counts below only make sense if the strategy keeps to the limit it is given.
    ASSERT_TRUE(claim->bounded());
    const auto first = claim->claim(db.connection(), 10, kNow);
    ASSERT_EQ(first.size(), 10);
    std::vector<int> ids;
    for (const ClaimedRow& r : first)
        ids.push_back(r.iMsgID);
    // Rows 2 and 3 are skipped without using up the limit, so ten rows reach up to 12.
    EXPECT_EQ(ids, (std::vector<int>{1, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // MsgID 1 was built from done=0, padded to eight digits after 138.
    EXPECT_EQ(first[0].sDesAddr, QStringLiteral("13800000000"));
    EXPECT_EQ(first[0].sContent, QStringLiteral("m00000000"));
    // Exactly the fetched rows are claimed, with the program's clock; the rest stay pending.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1")).toInt(),
              11);
    // 30 rows less 10 claimed, 1 held and 1 sent.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=0")).toInt(),
              18);
    // Row 2 was set to -1 without a CalloutTime, so it drops out of this count.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1 AND "
                                       "CalloutTime='2026-01-02 03:04:05'"))
                  .toInt(),
              10);
}

// A pass's slices go on after the highest MsgID it claimed: a row that returns to pending behind
// that is not read again in this pass (no slice rescans the drain), and the next pass, starting
// afresh, takes it first.
TEST_P(ClaimOnStore, SlicesContinueAfterTheHighestClaimAndTheNextPassStartsAfresh) {
    SMSCLIENT_REQUIRE_BACKEND(db);
    fill(30);
    // Kept for the whole pass, because the highest MsgID claimed so far lives in this object.
    auto pass = ClaimStrategy::forEngine(db.connection().engine(), 9);
    const auto ids = [](const QVector<ClaimedRow>& rows) {
        std::vector<int> out;
        for (const ClaimedRow& r : rows)
            out.push_back(r.iMsgID);
        return out;
    };
    EXPECT_EQ(ids(pass->claim(db.connection(), 5, kNow)), (std::vector<int>{1, 2, 3, 4, 5}));
    // Row 3 goes back to pending (given back, or returned by the upkeep); row 5 is sent.
    db.connection().Execute(ClaimSql::releaseClaims({3}));
    db.connection().Execute(DispatcherSql::markSent(1, 5));
    // Row 3 is pending again but lies below 5, the highest claimed, so the slice starts at 6.
    EXPECT_EQ(ids(pass->claim(db.connection(), 5, kNow)), (std::vector<int>{6, 7, 8, 9, 10}));
    // Asks for more than is left: rows 11 to 30 are 20.
    const auto rest = pass->claim(db.connection(), 100, kNow);
    ASSERT_EQ(rest.size(), 20);
    EXPECT_EQ(rest.first().iMsgID, 11);
    // Row 3 is still pending at this point. An empty result means nothing is left after the
    // highest claim, not that the table has no pending rows.
    EXPECT_TRUE(pass->claim(db.connection(), 100, kNow).isEmpty()) << "the drain is done";

    // A new object has no highest MsgID yet and so looks from the start. Row 3 is the only one
    // pending, hence one row for a limit of 5.
    auto next = ClaimStrategy::forEngine(db.connection().engine(), 9);
    EXPECT_EQ(ids(next->claim(db.connection(), 5, kNow)), (std::vector<int>{3}));
}

// Stations that claim at the same moment, each on its own connection: every row goes to exactly
// one of them, and each takes part.
TEST_P(ClaimOnStore, ConcurrentConnectionsClaimEveryRowExactlyOnce) {
    SMSCLIENT_REQUIRE_BACKEND(db);
    constexpr int Rows = 2000;
    fill(Rows);
    for (const int stations : {2, 4}) {
        // The first round left all rows sent. Without this reset the second would find nothing to
        // claim.
        if (stations == 4) {
            db.connection().Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=0"));
        }
        // Guards taken, perStation and failures while the threads run.
        std::mutex mx;
        std::map<int, int> taken; // MsgID -> times claimed
        std::vector<int> perStation(stations, 0);
        std::vector<std::string> failures;
        // A starting gate: each thread counts itself in once connected and waits for the rest, so
        // that one station can't drain the table before the others begin.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int s = 0; s < stations; ++s) {
            // s is copied because the loop changes it while threads are starting. The rest is held
            // by reference, which is valid since the threads are joined before these variables go
            // out of scope.
            threads.emplace_back([&, s] {
                try {
                    // Each station needs its own connection, as row locks only keep different
                    // connections apart.
                    auto conn = db.openConnection();
                    auto claim = ClaimStrategy::forEngine(conn->engine(), 9);
                    ++ready;
                    while (ready.load() < stations)
                        std::this_thread::yield();
                    for (;;) {
                        // Small slices make the stations meet often: 2000 rows need at least 80
                        // claims of 25.
                        const auto rows = claim->claim(*conn, 25, kNow);
                        if (rows.isEmpty())
                            break;
                        {
                            // Held only for the counting. The writes below run outside it, so the
                            // mutex doesn't put the stations' database work in turn.
                            const std::lock_guard lock(mx);
                            perStation[s] += static_cast<int>(rows.size());
                            for (const ClaimedRow& r : rows)
                                ++taken[r.iMsgID];
                        }
                        // Each result written on its own, as a pass does between claims.
                        for (const ClaimedRow& r : rows)
                            conn->Execute(DispatcherSql::markSent(1, r.iMsgID));
                    }
                } catch (const std::exception& e) {
                    // An exception leaving a thread's function would end the whole test program,
                    // so its text is kept and reported after the join.
                    const std::lock_guard lock(mx);
                    failures.push_back(e.what());
                }
            });
        }
        // After this no thread is running, so the results below are read without the lock.
        for (std::thread& t : threads)
            t.join();
        // The message part is evaluated only when the check fails, so front() isn't called on an
        // empty list.
        EXPECT_TRUE(failures.empty()) << failures.front();
        // Counts distinct MsgIDs, so it shows that no row was missed; the count of repeats below
        // shows that none was taken twice. Only both together mean exactly once.
        EXPECT_EQ(static_cast<int>(taken.size()), Rows) << stations << " stations";
        int twice = 0;
        for (const auto& [id, n] : taken)
            twice += n > 1;
        EXPECT_EQ(twice, 0) << stations << " stations";
        // SQLite hands its write lock out unfairly to threads that retry at once; stations that
        // talk to a gateway between claims do take turns (see the station process tests).
        if (db.kind() != SchemaKind::SQLite) {
            for (int s = 0; s < stations; ++s)
                EXPECT_GT(perStation[s], 0) << "station " << s << " of " << stations;
        }
        // Checks the store itself as well: each result was written, and no row is left claimed or
        // pending.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt(),
                  Rows);
    }
}

// Runs each fixture test once per backend, so what they expect has to hold on all of them.
INSTANTIATE_TEST_SUITE_P(Stores, ClaimOnStore, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
