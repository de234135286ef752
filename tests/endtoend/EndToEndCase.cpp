// Start-up, send, intake, counters, upkeep and a requeue on one store, as in daily use.
#include "EndToEndCase.h"

#include "store/Recordset.h"
#include "tests/support/DispatcherRig.h"

namespace {

// The steps share one rig and run in order: later checks rely on the rows and counters left by
// earlier ones.
TEST_P(DispatcherEndToEnd, MessagesFlowBothWays) {
    const QDate today = QDate::currentDate();
    DispatcherRig rig(GetParam(), QDateTime(today, QTime(10, 0)));
    SMSCLIENT_REQUIRE_BACKEND(rig.db);
    rig.configureDatabase();
    rig.configureGateway();
    // Ids count up from 500, so the two accepted rows get 500 and 501; the row refused locally
    // uses none.
    rig.sim.setNextMessageId(500);

    const int a = rig.addRow(QStringLiteral("13800000001"), QStringLiteral("你好，世界"));
    const int b = rig.addRow(QStringLiteral("13800000002"), QStringLiteral("it's \\ fine"));
    const int bad = rig.addRow(QStringLiteral("138-0000"), QStringLiteral("bad address"));
    // Dated yesterday with status 1, this row is already finished: the send pass skips it and the
    // upkeep archives it.
    const int old = rig.addRow(QStringLiteral("13800000004"), QStringLiteral("yesterday"), 1,
                               QDateTime(today.addDays(-1), QTime(9, 0)));
    // Unescaped, this holds an apostrophe and both single and double backslashes, which SQL
    // dialects treat differently inside a literal; it must be stored unchanged.
    const std::string moText = "O'Neil said \\'hi\\' \\\\ C:\\temp";
    rig.sim.queueMO({"10657", "13900000000", moText, "2026-05-20 09:59:58", "9001"});

    rig.startUp();
    ASSERT_TRUE(rig.d->tmrSend().isEnabled()) << rig.host.lines.join(u'\n').toStdString();

    rig.timers.advance(500); // first send pass
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.status(b), 1);
    EXPECT_EQ(rig.status(bad), 2); // refused by the station itself: failed at once
    EXPECT_EQ(rig.field(a, QStringLiteral("SvrID")).toInt(), 500);
    EXPECT_EQ(rig.field(b, QStringLiteral("SvrID")).toInt(), 501);
    // Two, not three: the bad address never reached the gateway. Stopping here also guards the
    // indexing below.
    ASSERT_EQ(rig.sim.submitted().size(), 2u);
    EXPECT_EQ(rig.sim.submitted()[0].content, "你好，世界");
    EXPECT_EQ(rig.sim.submitted()[1].content, "it's \\ fine");

    rig.pollIncoming();
    Recordset rs;
    rs.Open(QStringLiteral("SELECT ReceiveAddr,SourceAddr,Content,SvrID,Remark FROM MOSMS"),
            rig.db.connection());
    ASSERT_FALSE(rs.Eof());
    // The result is indexed by column, then row: mo[0].size() is the row count and mo[3][0] the
    // first row's SvrID.
    const auto mo = rs.GetRows();
    ASSERT_EQ(mo[0].size(), 1);
    EXPECT_EQ(mo[0][0].toString(), QStringLiteral("10657"));
    EXPECT_EQ(mo[1][0].toString(), QStringLiteral("13900000000"));
    EXPECT_EQ(mo[2][0].toString(), QString::fromStdString(moText));
    EXPECT_EQ(mo[3][0].toInt(), 9001);
    EXPECT_EQ(mo[4][0].toString(), QStringLiteral("2026-05-20 09:59:58"));
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("4/0/3/1/1"));

    // A minute on: the upkeep, on its first tick, archives yesterday's finished row; the failed
    // one is not returned to pending nor submitted again.
    rig.timers.advance(60000);
    EXPECT_EQ(
        rig.count(QStringLiteral("MsgID=") + QString::number(old), QStringLiteral("MTSMS_HIS")), 1);
    EXPECT_EQ(rig.count(QStringLiteral("MsgID=") + QString::number(old)), 0);
    EXPECT_EQ(rig.status(bad), 2);
    EXPECT_EQ(rig.host.lines.filter(QStringLiteral("手机号码：138-0000；返回：-2")).size(), 1);

    // The refused row still has status 2 here; the requeue must leave no row above 1.
    rig.d->mnuResend_Click();
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu>1")), 0);
    EXPECT_TRUE(rig.d->QueryUnload(2));
    // Unloading must also end the gateway session opened at start-up.
    EXPECT_TRUE(rig.sim.activeSessions().empty());
}

} // namespace
