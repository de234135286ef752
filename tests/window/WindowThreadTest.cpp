// The window stays responsive while the station waits on the network, since the station runs on
// a thread of its own: a 10 ms timer on the window's thread keeps its pace while a log-on hangs
// and while each submit takes 3 s, the 操作 menu opens by keyboard meanwhile, and a close asks
// its question while the log-on still hangs.
#include "gateway/coSMSClient.h"
#include "tests/support/OnThread.h"
#include "tests/window/WindowRig.h"
#include "window/frmMain.h"
#include "window/frmPrompt.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

/** The longest the window's thread left a 10 ms timer waiting, from its start on. */
class TickWatch {
public:
    static constexpr int IntervalMs = 10;

    TickWatch() {
        m_timer.setInterval(IntervalMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

/** Runs `action` once on the window's thread, as soon as `condition` holds. */
class WhenThen {
public:
    WhenThen(std::function<bool()> condition, std::function<void()> action) {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this, condition, action] {
            if (!condition())
                return;
            m_poll.stop();
            m_done = true;
            action();
        });
        m_poll.start();
    }
    bool done() const { return m_done; }

private:
    QTimer m_poll;
    bool m_done = false;
};

/**
 * The most the window's thread may leave its timer waiting while the station waits. A window
 * doing the station's work waits the whole request (3 s, 4 s); a loaded two-core machine under
 * a sanitizer may hold a free window's timer some hundred milliseconds, which is no fault. The
 * longest wait is printed: 10-15 ms on a quiet machine.
 */
constexpr qint64 LongestWaitMs = 1000;

class WindowThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        rig.configureStore();
    }
    /** A gateway that takes the connection and never answers. */
    QString silentHost() const { return QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()); }
    bool logShows(const frmMain& w, const QString& text) const {
        return w.txtLog->toPlainText().contains(text);
    }

    QTcpServer silent;
    WindowRig rig;
};

TEST_F(WindowThread, ALogOnThatHangsLeavesTheWindowItsPace) {
    rig.configureGateway(silentHost());
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The whole hang, shorter than the 30 s of the default, until the client gives up.
    runOnThreadOf(w.dispatcher(),
                  [&] { w.dispatcher().smsClient()->setRequestTimeouts(2000, 4000); });
    const TickWatch watch;
    QElapsedTimer hang;
    hang.start();
    rig.timers.advance(100); // the start-up pass: the store, then the log-on that hangs
    std::printf("[window thread] log-on hang of %lld ms: longest wait %lld ms\n",
                static_cast<long long>(hang.elapsed()), static_cast<long long>(watch.longestMs()));
    EXPECT_TRUE(silent.hasPendingConnections()) << "the log-on reached the silent gateway";
    EXPECT_TRUE(logShows(w, QStringLiteral("短信网关登录失败!")));
    EXPECT_LE(watch.longestMs(), LongestWaitMs);
    w.requestClose(2);
}

TEST_F(WindowThread, SubmitsThreeSecondsLateLeaveTheWindowItsPaceAndItsMenus) {
    ASSERT_TRUE(rig.sim.start());
    GatewaySimulator::Behaviour late;
    late.delay = std::chrono::milliseconds(3000);
    rig.sim.setBehaviour(GatewaySimulator::Endpoint::Submit, late);
    rig.configureGateway();
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    rig.timers.advance(100);
    ASSERT_TRUE(logShows(w, QStringLiteral("短信网关已登录!")));
    rig.queue(0, 2);

    // While the first submit waits for its answer, the operator opens 操作 with Alt+O.
    bool menuOpened = false;
    const auto submitOnTheWire = [&] {
        const auto requests = rig.sim.requests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) {
            return r.endpoint == GatewaySimulator::Endpoint::Submit;
        });
    };
    const WhenThen openMenu(submitOnTheWire, [&] {
        QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
        menuOpened = w.mnuOperation->isVisible();
        w.mnuOperation->close();
    });
    const TickWatch watch;
    QElapsedTimer pass;
    pass.start();
    rig.timers.advance(500); // one send pass over both rows
    std::printf("[window thread] send pass of %lld ms: longest wait %lld ms\n",
                static_cast<long long>(pass.elapsed()), static_cast<long long>(watch.longestMs()));
    EXPECT_EQ(rig.sim.submitted().size(), 2u);
    EXPECT_TRUE(logShows(w, QStringLiteral("手机号码：13800000001；返回：")));
    ASSERT_TRUE(openMenu.done()) << "no submit was on the wire during the pass";
    EXPECT_TRUE(menuOpened);
    EXPECT_LE(watch.longestMs(), LongestWaitMs);
    w.requestClose(2);
}

TEST_F(WindowThread, ACloseWhileTheLogOnHangsAsksAtOnceAndClosesOnceItEnds) {
    rig.configureGateway(silentHost());
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    bool closing = false;
    QObject::connect(&w, &frmMain::closing, [&] { closing = true; });

    // The close box while the log-on is on the wire, unanswered; the question is confirmed,
    // and only then does the gateway let the connection go.
    bool asked = false, hangingWhenAsked = false;
    const WhenThen closeBox([&] { return silent.hasPendingConnections(); },
                            [&] {
                                WindowRig::answerNextModal([&](QWidget* modal) {
                                    auto* prompt = qobject_cast<frmPrompt*>(modal);
                                    ASSERT_NE(prompt, nullptr);
                                    asked = true;
                                    hangingWhenAsked =
                                        !logShows(w, QStringLiteral("短信网关登录失败!"));
                                    prompt->cmdYES->click();
                                });
                                w.close();
                                EXPECT_TRUE(closing) << "the stop deadline starts at the answer";
                                EXPECT_TRUE(w.isVisible()) << "open until the station unloads";
                                silent.close();
                            });
    rig.timers.advance(100);
    ASSERT_TRUE(closeBox.done());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(hangingWhenAsked);
    ASSERT_TRUE(WindowRig::waitUntilUnloaded(w));
    EXPECT_TRUE(w.dispatcher().unloaded());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

} // namespace
