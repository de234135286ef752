// Desktop notifications go to the session's notification service on the bus (a fake one on a
// bus of the test's own), so that they land in its history; the tray's balloon only where no
// service answers; and every notification is a line of the activity log as well.
#include "tests/window/PrivateSessionBus.h"
#include "tests/window/WindowRig.h"
#include "window/DesktopNotifier.h"
#include "window/StationTray.h"
#include "window/frmMain.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using Route = DesktopNotifier::Route;

/** Waits, with a bound, for the route of one notification. */
std::optional<Route> sendAndWait(DesktopNotifier& notifier,
                                 const DesktopNotifier::Balloon& balloon) {
    std::optional<Route> route;
    notifier.notify(QStringLiteral("标题"), QStringLiteral("短信网关已断开一分钟以上。"), balloon,
                    [&](Route r) { route = r; });
    QDeadlineTimer deadline(10000);
    while (!route && !deadline.hasExpired())
        QTest::qWait(10);
    return route;
}

TEST(DesktopNotifier, ServiceFirstWhateverTheTrayTheBalloonOnlyWithoutIt) {
    struct Case {
        const char* name;
        bool service;
        bool tray;
        Route route;
    } cases[] = {
        {"service and tray", true, true, Route::Service},
        {"service, no tray", true, false, Route::Service},
        {"tray, no service", false, true, Route::Balloon},
        {"neither", false, false, Route::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSessionBus bus;
        if (!bus.usable())
            GTEST_SKIP() << bus.skipReason().toStdString();
        FakeNotificationService service;
        if (c.service) {
            ASSERT_TRUE(service.registerOn(bus.connect(QStringLiteral("desktop"))));
        }
        DesktopNotifier notifier(bus.connect(QStringLiteral("station")));
        int balloons = 0;
        const auto balloon = [&](const QString&, const QString&) {
            ++balloons;
            return c.tray;
        };
        const std::optional<Route> route = sendAndWait(notifier, balloon);
        ASSERT_TRUE(route.has_value());
        EXPECT_EQ(*route, c.route);
        EXPECT_EQ(balloons, c.service ? 0 : 1);
        ASSERT_EQ(service.received.size(), c.service ? 1 : 0);
        if (c.service) {
            const auto& n = service.received.front();
            EXPECT_EQ(n.appName, QStringLiteral("smsclient"));
            EXPECT_EQ(n.summary, QStringLiteral("标题"));
            EXPECT_EQ(n.body, QStringLiteral("短信网关已断开一分钟以上。"));
            EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                      QStringLiteral("smsclient"));
        }
    }
}

TEST(DesktopNotifier, NoBusAtAllFallsBackAtOnce) {
    DesktopNotifier notifier(QDBusConnection(QStringLiteral("never connected")));
    int balloons = 0;
    const std::optional<Route> route = sendAndWait(notifier, [&](const QString&, const QString&) {
        ++balloons;
        return true;
    });
    EXPECT_EQ(route, Route::Balloon);
    EXPECT_EQ(balloons, 1);
}

// The window: a gateway away for a minute reaches the desktop's service, and its log.
TEST(WindowNotifications, AGatewayAwayReachesTheServiceAndTheLog) {
    PrivateSessionBus bus;
    if (!bus.usable())
        GTEST_SKIP() << bus.skipReason().toStdString();
    FakeNotificationService service;
    ASSERT_TRUE(service.registerOn(bus.connect(QStringLiteral("desktop"))));

    WindowRig rig;
    const quint16 port = rig.configureGatewayAway();
    ASSERT_NE(port, 0);
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.tray()->desktopNotifier().setBus(bus.connect(QStringLiteral("station")));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.timers.advance(100);
    rig.timers.advance(65'000); // the log-on fails for over a minute
    QDeadlineTimer deadline(10000);
    while (service.received.isEmpty() && !deadline.hasExpired())
        QTest::qWait(10);
    ASSERT_EQ(service.received.size(), 1);
    EXPECT_EQ(service.received.front().summary, QStringLiteral("Morvane企业短信平台客户端"));
    EXPECT_EQ(service.received.front().body, QStringLiteral("短信网关已断开一分钟以上。"));

    EXPECT_TRUE(w.txtLog->toPlainText().contains(QStringLiteral("：短信网关已断开一分钟以上。")));
    QFile file(w.activityFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(file.readAll()).contains(QStringLiteral("短信网关已断开一分钟以上。")));
    w.requestClose(2);
}

} // namespace
