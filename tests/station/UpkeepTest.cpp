// The upkeep tick: hung claims back to pending, and once a day expire, time out and archive.
#include "store/DispatcherSql.h"
#include "tests/support/DispatcherRig.h"

#include <gtest/gtest.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

const QDate kToday(2026, 5, 20);

class Upkeep : public ::testing::Test {
protected:
    void SetUp() override {
        rig.configureDatabase();
        rig.configureGateway();
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrCheckDB().isEnabled());
    }
    QDateTime at(int daysAgo, int h, int m = 0, int s = 0) {
        return QDateTime(kToday.addDays(-daysAgo), QTime(h, m, s));
    }
    DispatcherRig rig{sqlite(), QDateTime(kToday, QTime(10, 0))};
};

struct HungCase {
    int secondsAgo;
    int expected;
};

class UpkeepHung : public Upkeep, public ::testing::WithParamInterface<HungCase> {};

TEST_P(UpkeepHung, ClaimReturnsToPendingAfterSixtySecondBoundaries) {
    const QDateTime now = rig.clock.now();
    const int id = rig.addRow(QStringLiteral("13800000001"), QStringLiteral("x"), -1, now, {},
                              now.addSecs(-GetParam().secondsAgo));
    rig.upkeepTick();
    EXPECT_EQ(rig.status(id), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, UpkeepHung,
                         ::testing::Values(HungCase{0, -1}, HungCase{59, -1}, HungCase{60, 0},
                                           HungCase{3600, 0}));

TEST_F(Upkeep, FirstTickOfTheDayExpiresTimesOutAndArchivesYesterday) {
    const QDateTime now = rig.clock.now(); // 10:00:00.100 after the start-up pass
    const int stalePending = rig.addRow(QStringLiteral("1"), QStringLiteral("a"), 0, at(1, 9));
    const int hungLong =
        rig.addRow(QStringLiteral("2"), QStringLiteral("b"), -1, at(1, 9), {}, now.addSecs(-120));
    const int hungRecent =
        rig.addRow(QStringLiteral("3"), QStringLiteral("c"), -1, at(1, 9), {}, now.addSecs(-10));
    const int sentYesterday =
        rig.addRow(QStringLiteral("4"), QStringLiteral("d"), 1, at(1, 23, 59));
    const int refusedYesterday = rig.addRow(QStringLiteral("5"), QStringLiteral("e"), 2, at(1, 8));
    const int pendingToday = rig.addRow(QStringLiteral("6"), QStringLiteral("f"), 0, at(0, 0, 0));
    const int sentToday = rig.addRow(QStringLiteral("7"), QStringLiteral("g"), 1, at(0, 0, 0));
    const int claimedYesterdayNotHung = hungRecent;
    const qsizetype mark = rig.host.lines.size();
    const int writes = rig.host.counterWrites;

    rig.upkeepTick();

    const QString his = QStringLiteral("MTSMS_HIS");
    EXPECT_EQ(rig.d->lastCheckDate(), kToday);
    // Expired (4) and timed out (3) rows of yesterday are archived in the same tick.
    EXPECT_EQ(rig.count(QStringLiteral("MsgID=") + QString::number(stalePending) +
                            QStringLiteral(" AND CurrStatu=4"),
                        his),
              1);
    EXPECT_EQ(rig.count(QStringLiteral("MsgID=") + QString::number(hungLong) +
                            QStringLiteral(" AND CurrStatu=4"),
                        his),
              1);
    EXPECT_EQ(rig.count(QStringLiteral("MsgID=") + QString::number(claimedYesterdayNotHung) +
                            QStringLiteral(" AND CurrStatu=3"),
                        his),
              1);
    EXPECT_EQ(rig.count(QStringLiteral("MsgID IN (") + QString::number(sentYesterday) + u',' +
                            QString::number(refusedYesterday) + u')',
                        his),
              2);
    EXPECT_EQ(rig.count({}, his), 5);
    // Only today's rows are left, untouched.
    EXPECT_EQ(rig.count({}), 2);
    EXPECT_EQ(rig.status(pendingToday), 0);
    EXPECT_EQ(rig.status(sentToday), 1);
    // The tick is silent in the log; its one count shows what the tables hold now (the rows
    // were put there behind the station's back, and the archive moved most of them).
    EXPECT_TRUE(rig.linesSince(mark).isEmpty());
    EXPECT_EQ(rig.host.counterWrites, writes + 5);
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("2/1/1/0/0"));
    // A tick that finds them unchanged writes nothing.
    rig.upkeepTick();
    EXPECT_EQ(rig.host.counterWrites, writes + 5);
}

TEST_F(Upkeep, DailyPartRunsOnceAcrossMidnight) {
    rig.upkeepTick(); // today's daily pass
    rig.clock.set(QDateTime(kToday, QTime(23, 59, 30)));
    const int sentLate =
        rig.addRow(QStringLiteral("1"), QStringLiteral("a"), 1, QDateTime(kToday, QTime(12, 0)));
    rig.upkeepTick();
    EXPECT_EQ(rig.status(sentLate), 1); // same day: not archived

    // The timer's own ticks carry the clock past midnight.
    rig.timers.advance(60000);
    EXPECT_EQ(rig.d->lastCheckDate(), kToday.addDays(1));
    EXPECT_EQ(rig.count(QStringLiteral("MsgID=") + QString::number(sentLate),
                        QStringLiteral("MTSMS_HIS")),
              1);
    EXPECT_EQ(rig.count(QStringLiteral("MsgID=") + QString::number(sentLate)), 0);

    // Later ticks of the new day only reset hung claims.
    const int sentYesterday =
        rig.addRow(QStringLiteral("2"), QStringLiteral("b"), 1, QDateTime(kToday, QTime(13, 0)));
    rig.timers.advance(5 * 60000);
    EXPECT_EQ(rig.status(sentYesterday), 1);
    EXPECT_EQ(rig.count(QStringLiteral("MsgID=") + QString::number(sentYesterday)), 1);
}

TEST_F(Upkeep, ArchiveThatFailsDeletesNothing) {
    rig.exec(QStringLiteral("DROP TABLE MTSMS_HIS"));
    const int sent = rig.addRow(QStringLiteral("1"), QStringLiteral("a"), 1, at(2, 9));
    const int stale = rig.addRow(QStringLiteral("2"), QStringLiteral("b"), 0, at(2, 9));
    rig.upkeepTick();
    EXPECT_EQ(rig.status(sent), 1);
    EXPECT_EQ(rig.status(stale), 4); // the expire step before it still ran
    EXPECT_EQ(rig.count({}), 2);
    // The failed daily pass is not repeated the same day.
    EXPECT_EQ(rig.d->lastCheckDate(), kToday);
}

TEST_F(Upkeep, RejectedTimeBoundedResetOnAKnownEngineReturnsNoLiveClaim) {
    // A table without CalloutTime makes the time-bounded reset fail. On an engine whose dialect
    // is known the catch-all fallback does not run: it would also return the claims other
    // stations are sending right now. (Only an unknown ODBC engine falls back; see
    // DispatcherSqlTest.)
    rig.exec(QStringLiteral("DROP TABLE MTSMS"));
    rig.exec(QStringLiteral("CREATE TABLE MTSMS (MsgID INTEGER PRIMARY KEY, DesAddr TEXT, "
                            "SourceAddr TEXT, Content TEXT, CreateTime DATETIME, CurrStatu "
                            "INTEGER, SvrID INTEGER, Remark TEXT)"));
    rig.exec(QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,Content,CreateTime,CurrStatu) "
                            "VALUES (1,'1','a',") +
             DispatcherRig::sqlTime(rig.clock.now()) + QStringLiteral(",-1)"));
    rig.upkeepTick();
    EXPECT_EQ(rig.status(1), -1);
}

} // namespace
