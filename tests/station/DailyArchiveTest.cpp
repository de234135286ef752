// The daily archive cut short by a lost connection: no range runs while the store is away, the
// pass starts over at the first upkeep tick after the reconnection, and every row moves once.
#include "tests/support/DispatcherRig.h"

#include <gtest/gtest.h>

namespace {

const QDate kToday(2026, 5, 20);
constexpr int Yesterday = 12000; // three ranges of the pass

int archived(DispatcherRig& rig) {
    return rig.count({}, QStringLiteral("MTSMS_HIS"));
}

TEST(DailyArchive, CutShortByADisconnectionStartsOverAtTheNextTickAndMovesEachRowOnce) {
    DispatcherRig rig(allTestBackends().first(), QDateTime(kToday, QTime(10, 0)));
    rig.configureDatabase();
    rig.configureGateway();
    rig.exec(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content,CreateTime,CurrStatu) WITH "
                            "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                            "i<%1) SELECT '1','old','2026-05-19 09:00:00',1+i%2 FROM n")
                 .arg(Yesterday));
    rig.startUp();
    ManualTimer& daily = rig.timers[QStringLiteral("tmrDaily")];
    rig.upkeepTick();
    ASSERT_TRUE(daily.isEnabled()) << "the first range only";
    const int firstRange = archived(rig);
    ASSERT_LT(firstRange, Yesterday);

    rig.host.dbDialog = [] { return false; }; // confirmed: the station connects again
    rig.d->mnuDBSetting_Click();
    EXPECT_FALSE(daily.isEnabled()) << "no range without a connection";
    rig.timers.advance(100); // the new start-up pass
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_FALSE(daily.isEnabled()) << "the pass waits for the upkeep";
    EXPECT_EQ(archived(rig), firstRange);

    rig.upkeepTick(); // the same day: no second daily pass, the cut one goes on from the start
    EXPECT_EQ(rig.d->lastCheckDate(), kToday);
    EXPECT_TRUE(daily.isEnabled());
    rig.timers.advance(200);
    EXPECT_FALSE(daily.isEnabled());
    EXPECT_EQ(archived(rig), Yesterday);
    EXPECT_EQ(rig.db.scalar(QStringLiteral("SELECT Count(DISTINCT MsgID) FROM MTSMS_HIS")).toInt(),
              Yesterday);
    EXPECT_EQ(rig.count({}), 0);
}

} // namespace
