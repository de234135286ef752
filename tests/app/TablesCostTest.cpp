// What keeps the station's cost flat as the tables grow, seen through the dispatcher: indexes
// added to an older store, counters kept without a scan per batch, the daily pass in chunks.
#include "DispatcherRig.h"

#include <gtest/gtest.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

int linesContaining(const QStringList& lines, const QString& part) {
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

TEST(OlderStore, GetsTheMissingIndexAtTheFirstConnectionAndSaysSoOnce) {
    DispatcherRig rig(sqlite());
    rig.exec(QStringLiteral("DROP INDEX MTSMS_Status"));
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    const QString line = QStringLiteral("added the index MTSMS_Status");
    EXPECT_EQ(linesContaining(rig.host.diagnostics, line), 1);
    EXPECT_EQ(rig.db
                  .scalar(QStringLiteral("SELECT Count(*) FROM sqlite_master WHERE "
                                         "type='index' AND name='MTSMS_Status'"))
                  .toInt(),
              1);
    // The activity log is as it always was.
    EXPECT_EQ(linesContaining(rig.host.lines, QStringLiteral("index")), 0);

    // A later start on the same store finds it and says nothing.
    rig.d.reset();
    rig.host.diagnostics.clear();
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(linesContaining(rig.host.diagnostics, line), 0);
}

/** The counters as a fresh count of the tables gives them, in the rig's counterText form. */
QString freshCount(DispatcherRig& rig) {
    const int pending = rig.count(QStringLiteral("CurrStatu<1"));
    const int sent = rig.count(QStringLiteral("CurrStatu=1"));
    const int failed = rig.count(QStringLiteral("CurrStatu>1"));
    const int received = rig.count(QStringLiteral("ReceiveTime>='") +
                                       rig.clock.now().date().toString(Qt::ISODate) + u'\'',
                                   QStringLiteral("MOSMS"));
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(pending + sent + failed)
        .arg(pending)
        .arg(sent)
        .arg(failed)
        .arg(received);
}

/** What a service manager's STATUS line and the metrics are told. */
class CounterObserver final : public DispatcherObserver {
public:
    void countersRefreshed(const StationCounters& c) override {
        last = QStringLiteral("%1/%2/%3/%4/%5")
                   .arg(c.total)
                   .arg(c.pending)
                   .arg(c.sent)
                   .arg(c.failed)
                   .arg(c.received);
    }
    QString last;
};

class Counters : public ::testing::Test {
protected:
    void SetUp() override {
        rig.configureDatabase();
        rig.configureGateway();
        rig.d->setObserver(&observer);
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    }
    void TearDown() override { rig.d->setObserver(nullptr); }
    CounterObserver observer;
    DispatcherRig rig{sqlite()};
};

// The station's own results and incoming messages move the counters without a count; what an
// application or another station changes shows at the next upkeep tick, a minute at most. The
// status bar and what the observers hear agree throughout.
TEST_F(Counters, FollowOwnChangesAtOnceAndOthersWithinTheUpkeepTick) {
    for (int i = 0; i < 4; ++i)
        rig.addRow(QStringLiteral("1380000000") + QString::number(i));
    const int bad = rig.addRow(QStringLiteral("138-bad")); // refused by the client: stays claimed
    rig.sendTick();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("5/1/4/0/0"));
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));
    EXPECT_EQ(observer.last, rig.host.counterText());

    rig.sim.queueMO({"10657", "13900000000", "hi", "t", "5"});
    rig.pollIncoming();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("5/1/4/0/1"));
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));

    // Behind the station's back: another station sends a row it inserted and refuses one of
    // ours, an application cancels the claimed row and queues one more.
    rig.addRow(QStringLiteral("13900000001"), QStringLiteral("theirs"), 1);
    rig.exec(QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID=1"));
    rig.exec(QStringLiteral("UPDATE MTSMS SET CurrStatu=5 WHERE MsgID=") + QString::number(bad));
    rig.exec(QStringLiteral("INSERT INTO MOSMS (ReceiveAddr,SourceAddr,Content) VALUES "
                            "('1','2','theirs')"));
    // The next batch of our own moves only what it did itself...
    rig.addRow(QStringLiteral("13800000009"));
    rig.sendTick();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("6/1/5/0/1"));
    EXPECT_NE(rig.host.counterText(), freshCount(rig));
    // ...and the upkeep's count, within a minute, catches up with everyone else's.
    rig.timers.advance(60000);
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("7/0/5/2/2"));
    EXPECT_EQ(observer.last, rig.host.counterText());
}

// A command that changes many rows has them counted afresh at the next showing.
TEST_F(Counters, AreCountedAfreshAfterATableCommand) {
    rig.addRow(QStringLiteral("13800000001"), QStringLiteral("r"), 2);
    rig.addRow(QStringLiteral("13800000002"), QStringLiteral("r"), 2);
    rig.d->RefreshCounters();
    rig.host.promptAnswer = true;
    rig.d->mnuResend_Click();
    rig.sendTick();
    EXPECT_EQ(rig.status(1), 1);
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("2/0/2/0/0"));
}

} // namespace
