// What systemd hears from the station, with the notifications recorded instead of sent.
#include "service/ServiceNotifier.h"

#include <QByteArrayList>
#include <gtest/gtest.h>

namespace {

// Feeds connection and counter events to a notifier and compares the systemd messages it would
// send. The recorder hands the notifier a function that appends to a list, and the tests look at
// that list for READY, STATUS and STOPPING. The recorder has to outlive the notifier, since the
// function points back to it; declaring it first ensures that. The watchdog test instead works
// through environment variables, which belong to the whole process and are therefore cleared
// again.
struct Recorded {
    QByteArrayList sent;
    ServiceNotifier::Send send() {
        return [this](const QByteArray& m) { sent << m; };
    }
    // Compares whole messages, so a READY=1 joined with other text in one notification would not
    // be counted.
    int count(const QByteArray& m) const { return static_cast<int>(sent.count(m)); }
};

struct ReadyCase {
    const char* name;
    std::vector<std::pair<char, bool>> steps; ///< 'd' database, 'g' gateway
    int readyAt;                              ///< index of the step that sends READY=1; -1 none
};

class NotifierReady : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(NotifierReady, ReadyOnceTheDatabaseIsUpWhateverTheGatewayDoes) {
    // Keeps a watchdog setting inherited from the surrounding environment out of the test.
    qunsetenv("WATCHDOG_USEC");
    Recorded r;
    ServiceNotifier n(r.send());
    int readyAt = -1;
    const auto& steps = GetParam().steps;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].first == 'd')
            n.databaseConnected(steps[i].second);
        else
            n.gatewayLoggedOn(steps[i].second);
        // Looked at after each step, and kept from the first hit on. For gateway then database,
        // step 0 sends nothing and step 1 sends READY=1, giving 1.
        if (readyAt < 0 && r.count("READY=1") == 1)
            readyAt = static_cast<int>(i);
    }
    EXPECT_EQ(readyAt, GetParam().readyAt);
    EXPECT_LE(r.count("READY=1"), 1);
}

// The last argument names each test after its case; GoogleTest accepts just letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifierReady,
    ::testing::Values(ReadyCase{"DatabaseThenGateway", {{'d', true}, {'g', true}}, 0},
                      ReadyCase{"DatabaseOnly", {{'d', true}}, 0},
                      ReadyCase{"GatewayOnly", {{'g', true}}, -1},
                      ReadyCase{"GatewayThenDatabase", {{'g', true}, {'d', true}}, 1},
                      ReadyCase{"ReconnectionIsNoSecondReady",
                                {{'d', true}, {'g', true}, {'d', false}, {'d', true}},
                                0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Notifier, StatusCarriesTheCountersLineOnlyWhenItChanges) {
    Recorded r;
    ServiceNotifier n(r.send());
    // The values are sent, pending, succeeded, failed and received, in the order of the status
    // text. The repeated call must add nothing, so three calls leave two messages.
    n.countersRefreshed({5, 1, 3, 1, 2});
    n.countersRefreshed({5, 1, 3, 1, 2});
    n.countersRefreshed({6, 2, 3, 1, 2});
    const QByteArray first =
        QStringLiteral("STATUS=发送记录 5 待发 1 成功 3 失败 1 接收记录 2").toUtf8();
    const QByteArray second =
        QStringLiteral("STATUS=发送记录 6 待发 2 成功 3 失败 1 接收记录 2").toUtf8();
    EXPECT_EQ(r.sent, (QByteArrayList{first, second}));
    n.unloading();
    EXPECT_EQ(r.sent.last(), QByteArray("STOPPING=1"));
}

// STATUS names the side that is down before the counters: the unit is active while the gateway
// is away, and `systemctl status` must say why nothing goes out.
TEST(Notifier, StatusSaysWhichSideIsDown) {
    qunsetenv("WATCHDOG_USEC");
    Recorded r;
    ServiceNotifier n(r.send());
    const QByteArray counters =
        QStringLiteral("发送记录 5 待发 1 成功 3 失败 1 接收记录 2").toUtf8();
    // No gateway event has come yet, and a gateway not heard from counts as not logged on.
    n.databaseConnected(true);
    n.countersRefreshed({5, 1, 3, 1, 2});
    EXPECT_EQ(r.sent.last(),
              "STATUS=" + QStringLiteral("短信网关未登录，正在重试；").toUtf8() + counters);
    n.gatewayLoggedOn(true);
    EXPECT_EQ(r.sent.last(), "STATUS=" + counters);
    // With the database gone its message replaces the whole line, counters included.
    n.databaseConnected(false);
    EXPECT_EQ(r.sent.last(), "STATUS=" + QStringLiteral("数据库连接已断开，正在重连").toUtf8());
    // The counters return without another refresh, so the notifier has to remember the last ones
    // it was given.
    n.databaseConnected(true);
    EXPECT_EQ(r.sent.last(), "STATUS=" + counters);
    EXPECT_EQ(r.count("READY=1"), 1);
}

// A refused reload leads the status until a reload is taken: `systemctl status` says why the
// settings in the file are not the ones the station runs on.
TEST(Notifier, StatusSaysARefusedReloadUntilOneIsTaken) {
    Recorded r;
    ServiceNotifier n(r.send());
    const QByteArray refused =
        QStringLiteral("STATUS=设置未重新读取，仍按原设置运行（Gateway.Host is empty or missing）")
            .toUtf8();
    n.settingsReloaded(QStringLiteral("Gateway.Host is empty or missing"));
    EXPECT_EQ(r.sent.last(), refused);
    n.countersRefreshed({7, 0, 7, 0, 0});
    const QByteArray counters =
        QStringLiteral("发送记录 7 待发 0 成功 7 失败 0 接收记录 0").toUtf8();
    EXPECT_EQ(r.sent.last(), refused + QStringLiteral("；").toUtf8() + counters);
    n.settingsReloaded({});
    EXPECT_EQ(r.sent.last(), "STATUS=" + counters);
}

TEST(Notifier, WatchdogIntervalIsHalfOfWhatTheUnitAsks) {
    qputenv("WATCHDOG_USEC", "10000000");
    qunsetenv("WATCHDOG_PID");
    Recorded r;
    // 10000000 microseconds are 10 seconds, and half of that is 5000 ms. Each check builds a new
    // notifier after the environment changes, so it sees the current values.
    EXPECT_EQ(ServiceNotifier(r.send()).watchdogIntervalMs(), 5000);
    // Meant for another process: not ours to answer.
    qputenv("WATCHDOG_PID", "1");
    EXPECT_EQ(ServiceNotifier(r.send()).watchdogIntervalMs(), 0);
    qunsetenv("WATCHDOG_PID");
    qunsetenv("WATCHDOG_USEC");
    // Without WATCHDOG_USEC no watchdog is requested, and 0 stands for that too.
    EXPECT_EQ(ServiceNotifier(r.send()).watchdogIntervalMs(), 0);
}

} // namespace
