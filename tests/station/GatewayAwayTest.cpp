// A gateway lost after the log-on: several transport failures in a row mark it away through the
// observer, the pass stops claiming and failing rows and tries one at a time, and the first
// answer marks it back. The gateway's own refusals never do.
#include "tests/support/DispatcherRig.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

class GatewayEvents final : public DispatcherObserver {
public:
    QStringList events;
    void gatewayLoggedOn(bool l) override { events << QStringLiteral("gw:%1").arg(l); }
};

struct AwayCase {
    const char* name;
    std::function<void(GatewaySimulator&)> lose;
    std::function<void(GatewaySimulator&, int port)> restore;
};
void PrintTo(const AwayCase& c, std::ostream* os) {
    *os << c.name;
}

GatewaySimulator::Behaviour fault(GatewaySimulator::Fault f) {
    GatewaySimulator::Behaviour b;
    b.fault = f;
    return b;
}

const AwayCase kAwayCases[] = {
    {"stopped", [](GatewaySimulator& s) { s.stop(); },
     [](GatewaySimulator& s, int port) { ASSERT_TRUE(s.start(port)); }},
    {"http500",
     [](GatewaySimulator& s) {
         s.setBehaviour(Endpoint::Submit, fault(GatewaySimulator::Fault::Http500));
     },
     [](GatewaySimulator& s, int) { s.clearBehaviours(); }},
    {"a proxy's page",
     [](GatewaySimulator& s) {
         s.setBehaviour(Endpoint::Submit, fault(GatewaySimulator::Fault::HtmlPage));
     },
     [](GatewaySimulator& s, int) { s.clearBehaviours(); }},
};

class GatewayAway : public ::testing::TestWithParam<AwayCase> {
protected:
    static constexpr int Rows = 24; // some still pending after the tries

    void SetUp() override {
        rig.d->setObserver(&observer);
        rig.configureDatabase();
        rig.configureGateway();
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrSend().isEnabled());
        observer.events.clear();
        for (int i = 0; i < Rows; ++i)
            rig.addRow(QStringLiteral("138000000%1").arg(10 + i));
    }
    void TearDown() override { rig.d->setObserver(nullptr); }

    DispatcherRig rig{allTestBackends().first()};
    GatewayEvents observer;
};

TEST_P(GatewayAway, IsShownPausesSendingAndComesBackWithTheFirstAnswer) {
    const int port = rig.sim.port();
    GetParam().lose(rig.sim);
    rig.sendTick();
    EXPECT_EQ(observer.events, QStringList{QStringLiteral("gw:0")});
    EXPECT_TRUE(rig.d->gwAway());
    EXPECT_TRUE(rig.d->gwLogon()) << "the log-on itself holds";
    // The failed ones stay claimed as ever; what the pass did not send is pending again.
    const int failed = rig.count(QStringLiteral("CurrStatu=-1"));
    EXPECT_GE(failed, 3);
    EXPECT_LE(failed, 4) << "at most the one request out ahead goes after the third failure";
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=0")), Rows - failed);

    // No pass before the next try is due.
    qsizetype mark = rig.host.lines.size();
    rig.timers.advance(GatewayWatch::TryMs - 500);
    EXPECT_EQ(rig.linesSince(mark), QStringList{});
    // One message tried (and the one out ahead of it); still away, the rest still pending.
    rig.timers.advance(500);
    EXPECT_GE(rig.linesSince(mark).size(), 1);
    EXPECT_LE(rig.linesSince(mark).size(), 2);
    EXPECT_TRUE(rig.d->gwAway());
    EXPECT_EQ(observer.events.size(), 1);
    EXPECT_GE(rig.count(QStringLiteral("CurrStatu=0")), 1);

    GetParam().restore(rig.sim, port);
    rig.timers.advance(GatewayWatch::TryMs);
    EXPECT_EQ(observer.events, (QStringList{QStringLiteral("gw:0"), QStringLiteral("gw:1")}));
    EXPECT_FALSE(rig.d->gwAway());
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=0")), 0) << "the pending ones all went";
    // The upkeep gives the failed ones back a minute after their claim, and they go too.
    rig.timers.advance(2 * 60000);
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=1")), Rows);
}

INSTANTIATE_TEST_SUITE_P(Faults, GatewayAway, ::testing::ValuesIn(kAwayCases));

// Over several sessions the pass stops at its next look at the stop, so a try may send more
// than one message; the gateway is still shown away, and back with the first answer.
TEST(GatewayAwayWithSessions, IsShownAndComesBack) {
    DispatcherRig rig{allTestBackends().first()};
    GatewayEvents observer;
    rig.d->setObserver(&observer);
    rig.startUpWithConnections(4);
    observer.events.clear();
    for (int i = 0; i < 12; ++i)
        rig.addRow(QStringLiteral("138000000%1").arg(10 + i));
    const int port = rig.sim.port();
    rig.sim.stop();
    rig.sendTick();
    EXPECT_EQ(observer.events, QStringList{QStringLiteral("gw:0")});
    EXPECT_TRUE(rig.d->gwAway());
    ASSERT_TRUE(rig.sim.start(port));
    rig.timers.advance(3 * 60000);
    EXPECT_EQ(observer.events, (QStringList{QStringLiteral("gw:0"), QStringLiteral("gw:1")}));
    EXPECT_FALSE(rig.d->gwAway());
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=1")), 12);
    rig.d->setObserver(nullptr);
}

// The gateway's own answers, refusals included, say it is there: every row is submitted and the
// state never changes.
class GatewayAnswers : public ::testing::TestWithParam<const char*> {};

TEST_P(GatewayAnswers, NeverMarkTheGatewayAway) {
    DispatcherRig rig{allTestBackends().first()};
    GatewayEvents observer;
    rig.d->setObserver(&observer);
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    observer.events.clear();
    for (int i = 0; i < 5; ++i)
        rig.addRow(QStringLiteral("138000000%1").arg(10 + i));
    GatewaySimulator::Behaviour b;
    b.result = GetParam();
    rig.sim.setBehaviour(Endpoint::Submit, b);
    rig.sendTick();
    EXPECT_EQ(rig.sim.submitted().size(), 5u);
    EXPECT_FALSE(rig.d->gwAway());
    EXPECT_EQ(observer.events, QStringList{});
    rig.d->setObserver(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Refusals, GatewayAnswers, ::testing::Values("-5", "-99", "0"));

} // namespace
