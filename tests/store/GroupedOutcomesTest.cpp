// A group of results as PostgreSQL takes it in one request: every row ends as its own designed
// statement would leave it, and a group one row refuses changes no row.
#include "store/DbError.h"
#include "store/DispatcherSql.h"
#include "tests/support/TestDatabase.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <tuple>

namespace {

using Outcomes = QVector<QPair<qint64, qint64>>;
using Row = std::tuple<int, qint64>; // CurrStatu, SvrID
constexpr qint64 Rows = 8;

struct GroupCase {
    const char* name;
    Outcomes outcomes;
};
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

class PostgresGroup : public ::testing::Test {
protected:
    void SetUp() override {
        for (const TestBackend& b : allTestBackends())
            if (b.name == "PostgreSQL")
                db = std::make_unique<TestDatabase>(b);
        if (!db)
            GTEST_SKIP() << "no PostgreSQL backend";
    }
    /** Rows 1..Rows claimed, SvrID 7: what a group of results meets. */
    void claimedRows() {
        db->recreateTables();
        for (qint64 i = 1; i <= Rows; ++i)
            db->connection().Execute(QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,CurrStatu,"
                                                    "SvrID) VALUES (?,'13800138000',-1,7)"),
                                     {i});
    }
    std::map<qint64, Row> table() {
        std::map<qint64, Row> out;
        QSqlQuery q = db->connection().run(
            QStringLiteral("SELECT MsgID,CurrStatu,SvrID FROM MTSMS ORDER BY MsgID"), {});
        while (q.next())
            out[q.value(0).toLongLong()] = {q.value(1).toInt(), q.value(2).toLongLong()};
        return out;
    }
    std::unique_ptr<TestDatabase> db;
};

class GroupedOutcomes : public PostgresGroup, public ::testing::WithParamInterface<GroupCase> {};

// The group's request leaves the table as the designed statements run one by one in the order
// the answers came.
TEST_P(GroupedOutcomes, EveryRowEndsAsItsOwnStatementLeavesIt) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    const Outcomes& outcomes = GetParam().outcomes;
    claimedRows();
    for (const auto& [msgId, rc] : outcomes)
        db->connection().Execute(DispatcherSql::outcomeStatement(msgId, rc, db->kind()));
    const std::map<qint64, Row> oneByOne = table();
    claimedRows();
    db->connection().Execute(DispatcherSql::groupedOutcomes(outcomes, db->kind()));
    EXPECT_EQ(table(), oneByOne);
}

const qint64 TooLarge = qint64(std::numeric_limits<qint32>::max()) + 1;

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupedOutcomes,
    ::testing::Values(
        GroupCase{"SentAndRefusedMixed", {{3, 501}, {1, 0}, {2, 502}, {5, -2}, {4, -200414}}},
        GroupCase{"OnlySent", {{1, 11}, {2, 12}, {8, 18}}},
        GroupCase{"OnlyRefused", {{6, 0}, {7, -3}}},
        GroupCase{"ANumberPastTheColumnIsZero", {{1, TooLarge}, {2, 2147483647}}},
        GroupCase{"TheLastAnswerOfARowCounts", {{1, 21}, {1, 0}, {2, 0}, {2, 22}, {3, 5}, {3, 6}}},
        GroupCase{"ARowNoLongerThereIsLeftOut", {{99, 31}, {1, 32}, {98, 0}}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// One row refusing its update (a constraint of the application's) fails the whole group: no
// row of it is changed, so every answer can be kept and written again.
TEST_F(PostgresGroup, ARowThatRefusesFailsTheGroupAndChangesNothing) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    claimedRows();
    db->connection().Execute(
        QStringLiteral("ALTER TABLE MTSMS ADD CONSTRAINT NotSix CHECK (MsgID<>6 OR CurrStatu<>2)"));
    const std::map<qint64, Row> before = table();
    EXPECT_THROW(db->connection().Execute(DispatcherSql::groupedOutcomes(
                     {{1, 41}, {2, 42}, {6, 0}, {3, 0}}, db->kind())),
                 DbError);
    EXPECT_EQ(table(), before);
}

} // namespace
