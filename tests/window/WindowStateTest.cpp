// The station's state at a glance: the window's title, the tray icon's colour and tooltip, and
// the desktop notifications of a database or gateway away for a minute and back.
#include "tests/support/ManualTimers.h"
#include "tests/support/TestBackends.h"
#include "tests/window/WindowRig.h"
#include "window/StationState.h"
#include "window/StationTray.h"
#include "window/frmMain.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using Level = StationState::Level;
using Failure = DispatcherHost::Failure;

class StateAtAGlance : public ::testing::Test {
protected:
    // Declared in order of use: the timers take the clock and the state takes both, and members
    // are initialised in declaration order.
    ManualClock clock{QDateTime(QDate(2026, 12, 26), QTime(9, 30))};
    ManualTimers timers{clock};
    StationState state{clock, timers};
    QStringList notices;
    void SetUp() override {
        // Keeps the notices in order of arrival, so a test can check their number and their
        // position as well as their text.
        state.notify = [this](const QString& text) { notices << text; };
    }
};

TEST_F(StateAtAGlance, APartAwayForAMinuteIsNotifiedOnceAndAgainWhenBack) {
    state.databaseConnected(true);
    state.gatewayLoggedOn(true);
    EXPECT_EQ(state.level(), Level::Idle);
    EXPECT_EQ(state.stateText(), QStringLiteral("运行正常"));

    state.failed(Failure::Gateway);
    EXPECT_EQ(state.level(), Level::GatewayAway);
    // 55 s stays short of the minute and the next 10 s make it 65 s, so the notice has to fall
    // between the two checks.
    timers.advance(55'000);
    EXPECT_TRUE(notices.isEmpty()) << "away for less than a minute";
    timers.advance(10'000);
    EXPECT_EQ(notices, QStringList{QStringLiteral("短信网关已断开一分钟以上。")});
    state.failed(Failure::Gateway); // the retries fail too
    // Two more minutes of failing add nothing: a repeated failure neither announces the same
    // absence again nor starts a new minute.
    timers.advance(120'000);
    EXPECT_EQ(notices.size(), 1);

    // The worst part is shown: the database over the gateway.
    state.databaseConnected(false);
    EXPECT_EQ(state.level(), Level::DatabaseAway);
    EXPECT_EQ(state.stateText(), QStringLiteral("数据库未连接"));
    timers.advance(30'000);
    state.databaseConnected(true); // back within the minute: nothing to say
    EXPECT_EQ(notices.size(), 1);
    // The gateway has been away since its first failure, so its level shows again once the
    // database no longer hides it.
    EXPECT_EQ(state.level(), Level::GatewayAway);
    state.gatewayLoggedOn(true);
    EXPECT_EQ(notices.last(), QStringLiteral("短信网关已恢复登录。"));
    EXPECT_EQ(state.level(), Level::Idle);

    state.failed(Failure::Database);
    timers.advance(65'000);
    state.databaseConnected(true);
    // Entries 0 and 1 are the gateway's away and back notices; the database's short absence left
    // none, so its own pair starts at index 2.
    EXPECT_EQ(notices.mid(2), (QStringList{QStringLiteral("数据库已断开一分钟以上。"),
                                           QStringLiteral("数据库已恢复连接。")}));
}

TEST_F(StateAtAGlance, SendingLastsUntilAPassFindsNothingAndCountersFollow) {
    state.rowsClaimed(200);
    EXPECT_EQ(state.level(), Level::Sending);
    state.sendPassDone();
    EXPECT_EQ(state.level(), Level::Sending) << "between the passes of a backlog";
    // A finished pass alone does not end Sending. The pass after the 200 rows leaves it on, and
    // only one that claimed 0 rows brings Idle.
    state.rowsClaimed(0);
    state.sendPassDone();
    EXPECT_EQ(state.level(), Level::Idle);
    // The values are in the order of the text below: all send records, waiting, succeeded, failed,
    // received. Here 857 + 143 + 0 = 1000.
    state.countersRefreshed({1000, 857, 143, 0, 2});
    EXPECT_EQ(state.countersText(),
              QStringLiteral("发送记录 1000 待发 857 成功 143 失败 0 接收记录 2"));
    // Nothing after the close: the stop's log-off is no gateway away.
    state.unloading();
    state.gatewayLoggedOn(false);
    EXPECT_EQ(state.level(), Level::Idle);
}

TEST(StationTrayLook, ColoursAndTitleFollowTheState) {
    ManualClock clock{QDateTime(QDate(2026, 12, 26), QTime(9, 30))};
    ManualTimers timers{clock};
    StationState state{clock, timers};
    // A bare widget will do, since the tray is handed the base title and writes the window's title
    // itself, adding the state's text after a failure.
    QWidget window;
    StationTray tray(&window, QStringLiteral("Morvane企业短信平台客户端"), state);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Morvane企业短信平台客户端"));
    state.failed(Failure::Database);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Morvane企业短信平台客户端 - 数据库未连接"));
    EXPECT_TRUE(tray.toolTip().contains(QStringLiteral("数据库未连接\n发送记录 0 待发 0")));
    // A set drops equal values, so a size of 4 means that no two levels share a colour.
    const QSet<QRgb> colours{StationTray::colour(Level::Idle).rgb(),
                             StationTray::colour(Level::Sending).rgb(),
                             StationTray::colour(Level::GatewayAway).rgb(),
                             StationTray::colour(Level::DatabaseAway).rgb()};
    EXPECT_EQ(colours.size(), 4);
}

TEST(WindowState, TitleAndNotificationsFollowAGatewayAwayAndBack) {
    WindowRig rig;
    // The port is kept because the simulator is started on it later, when the gateway comes back;
    // 0 counts as a failed set-up.
    const quint16 port = rig.configureGatewayAway();
    ASSERT_NE(port, 0);

    frmMain w(rig.paths, rig.clock, rig.timers);
    QStringList notices;
    w.tray()->notifier = [&](const QString& title, const QString& text) {
        EXPECT_EQ(title, QStringLiteral("Morvane企业短信平台客户端"));
        notices << text;
    };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.timers.advance(100);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane企业短信平台客户端 - 短信网关未登录"));
    w.grab().save(testOutputDir() + QStringLiteral("/state-gateway-away.png"));
    rig.timers.advance(65'000); // the start-up pass retries every 30 s, failing
    EXPECT_EQ(notices, QStringList{QStringLiteral("短信网关已断开一分钟以上。")});

    ASSERT_TRUE(rig.sim.start(port));
    // One full retry interval, so a retry falls inside it wherever the 65 s left the cycle.
    rig.timers.advance(30'000);
    EXPECT_EQ(notices.last(), QStringLiteral("短信网关已恢复登录。"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane企业短信平台客户端"));
    w.requestClose(2);
}

// A gateway that stops answering after the log-on is shown as one whose log-on failed.
TEST(WindowState, TitleAndNotificationsFollowAGatewayLostAfterTheLogOn) {
    WindowRig rig;
    const quint16 port = rig.configureGatewayAway();
    ASSERT_NE(port, 0);
    // Started before the window exists, so the start-up pass logs on and the later loss is not a
    // failed first log-on.
    ASSERT_TRUE(rig.sim.start(port));
    frmMain w(rig.paths, rig.clock, rig.timers);
    QStringList notices;
    w.tray()->notifier = [&](const QString&, const QString& text) { notices << text; };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.timers.advance(100);
    // The station works on a thread of its own, so in this test settle() follows each advance
    // before the title or the notices are read.
    WindowRig::settle(w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane企业短信平台客户端"));

    rig.sim.stop();
    // The rows give the next send pass something to submit, so it has to turn to the gateway that
    // has just stopped.
    rig.queue(0, 20);
    rig.timers.advance(500);
    WindowRig::settle(w);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane企业短信平台客户端 - 短信网关未登录"));
    rig.timers.advance(65'000);
    WindowRig::settle(w);
    EXPECT_EQ(notices, QStringList{QStringLiteral("短信网关已断开一分钟以上。")});

    ASSERT_TRUE(rig.sim.start(port));
    rig.timers.advance(10'000);
    WindowRig::settle(w);
    // value(1) yields an empty string when there is no second notice, so a missing one fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(notices.value(1), QStringLiteral("短信网关已恢复登录。"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane企业短信平台客户端"));
    w.requestClose(2);
}

} // namespace
