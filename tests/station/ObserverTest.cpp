// What the dispatcher tells its observer (the service manager's notifier, the metrics), and
// when: the points a monitoring reader relies on.
#include "tests/support/DispatcherRig.h"

#include <gtest/gtest.h>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

/** Every call as a short word, in order. */
class RecordingObserver final : public DispatcherObserver {
public:
    // Shared by all the overrides below, each of which appends one word, so the order of the list
    // is the order in which the dispatcher made its calls.
    QStringList events;
    void databaseConnected(bool c) override { events << QStringLiteral("db:%1").arg(c); }
    void gatewayLoggedOn(bool l) override { events << QStringLiteral("gw:%1").arg(l); }
    void rowsClaimed(int n) override { events << QStringLiteral("claimed:%1").arg(n); }
    void submitStarting() override { events << QStringLiteral("submit"); }
    void submitDone(qint32 rc) override { events << QStringLiteral("rc:%1").arg(rc); }
    void incomingStored() override { events << QStringLiteral("stored"); }
    void sendPassDone() override { events << QStringLiteral("pass"); }
    // The figures keep a fixed order: total, pending, sent, failed, received. Three rows with one
    // sent and two failed give "counters:3/0/1/2/0".
    void countersRefreshed(const StationCounters& c) override {
        events << QStringLiteral("counters:%1/%2/%3/%4/%5")
                      .arg(c.total)
                      .arg(c.pending)
                      .arg(c.sent)
                      .arg(c.failed)
                      .arg(c.received);
    }
    void unloading() override { events << QStringLiteral("unloading"); }
    // Returns the words so far and leaves the list empty, so each expectation sees only what came
    // after the previous take().
    QStringList take() { return std::exchange(events, {}); }
};

class Observed : public ::testing::Test {
protected:
    void SetUp() override {
        // Attached before the rig starts up, otherwise the first connection and logon would go
        // unrecorded.
        rig.d->setObserver(&observer);
        rig.configureDatabase();
        rig.configureGateway();
    }
    // The observer is declared after the rig and so destroyed before it; detaching here keeps the
    // dispatcher from calling a dead object while the rig is torn down.
    void TearDown() override { rig.d->setObserver(nullptr); }
    // Starts the station and discards the start-up events, so a test's first take() holds only
    // what the test caused. A failed ASSERT leaves this helper only, not the test that called it.
    void startUp() {
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrSend().isEnabled());
        observer.take();
    }
    DispatcherRig rig{allTestBackends().first()};
    RecordingObserver observer;
};

TEST_F(Observed, StartUpReportsTheDatabaseThenTheCountersThenTheGateway) {
    // Calls the rig directly, because the fixture's own startUp() would throw away the events
    // checked here.
    rig.startUp();
    EXPECT_EQ(observer.take(),
              (QStringList{QStringLiteral("db:1"), QStringLiteral("counters:0/0/0/0/0"),
                           QStringLiteral("gw:1")}));
}

GatewaySimulator::Behaviour submitReply(const char* result) {
    GatewaySimulator::Behaviour b;
    b.result = result;
    b.message = "m";
    b.remaining = 1;
    return b;
}

TEST_F(Observed, SendPassReportsTheClaimEachSubmitsResultTheCountersAndItsEnd) {
    startUp();
    rig.addRow(QStringLiteral("13800000001"));
    rig.addRow(QStringLiteral("13800000002"));
    rig.addRow(QStringLiteral("138-0000-0003")); // refused by the client itself: -2, failed
    // The queued reply answers the first submit only and the set one those after it: row one gets
    // 7 and counts as sent, row two gets 0 and counts as failed.
    rig.sim.queueBehaviour(Endpoint::Submit, submitReply("7"));
    rig.sim.setBehaviour(Endpoint::Submit, submitReply("0"));
    rig.sendTick();
    EXPECT_EQ(observer.take(),
              (QStringList{QStringLiteral("claimed:3"), QStringLiteral("submit"),
                           QStringLiteral("rc:7"), QStringLiteral("submit"), QStringLiteral("rc:0"),
                           QStringLiteral("submit"), QStringLiteral("rc:-2"),
                           QStringLiteral("counters:3/0/1/2/0"), QStringLiteral("pass")}));

    // An empty pass still counts as a pass; a tick during a running pass is none.
    rig.host.onYield = {};
    // No row is pending now, so neither a claim nor a counter refresh is reported before the end
    // of the pass.
    rig.sendTick();
    EXPECT_EQ(observer.take(), QStringList{QStringLiteral("pass")});
}

TEST_F(Observed, DatabaseFailureInThePassReportsTheConnectionLostAndThePassEnded) {
    startUp();
    // The table goes while the connection is up, so the failure first shows inside the pass,
    // before any claim is reported.
    rig.exec(QStringLiteral("DROP TABLE MTSMS"));
    rig.sendTick();
    EXPECT_EQ(observer.take(), (QStringList{QStringLiteral("db:0"), QStringLiteral("pass")}));
}

TEST_F(Observed, IncomingMessageStoredThenCounted) {
    startUp();
    const std::string today =
        rig.clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    // Dated by the rig's clock, so that the message falls within the day the received counter
    // covers.
    rig.sim.queueMO({"10657", "13800000003", "hi", today, "77"});
    rig.pollIncoming();
    EXPECT_EQ(observer.take(),
              (QStringList{QStringLiteral("stored"), QStringLiteral("counters:0/0/0/0/1")}));
}

TEST_F(Observed, SettingsChangesAndTheCloseAreReported) {
    startUp();
    rig.host.gwDialog = [] { return false; }; // confirmed
    rig.d->mnuGWSetting_Click();
    rig.host.dbDialog = [] { return false; };
    rig.d->mnuDBSetting_Click();
    // No timer is advanced between the two dialogs, so only the losses appear and no reconnection.
    EXPECT_EQ(observer.take(), (QStringList{QStringLiteral("gw:0"), QStringLiteral("db:0")}));
    rig.d->QueryUnload(2);
    EXPECT_EQ(observer.take(), QStringList{QStringLiteral("unloading")});
}

} // namespace
