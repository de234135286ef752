// What keeps the station's cost flat as the tables grow, seen through the dispatcher: indexes
// added to an older store, counters kept without a scan per batch, the daily pass in chunks.
#include "tests/support/DispatcherRig.h"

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
        events << last;
    }
    void rowsClaimed(int count) override { events << QStringLiteral("claimed:%1").arg(count); }
    QString last;
    /** Claims and refreshes in the order they came. */
    QStringList events;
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
    const int bad = rig.addRow(QStringLiteral("138-bad")); // refused by our own checks: failed
    rig.sendTick();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("5/0/4/1/0"));
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));
    EXPECT_EQ(observer.last, rig.host.counterText());

    rig.sim.queueMO({"10657", "13900000000", "hi", "t", "5"});
    rig.pollIncoming();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("5/0/4/1/1"));
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));

    // Behind the station's back: another station sends a row it inserted and refuses one of
    // ours, an application cancels the failed row and queues one more.
    rig.addRow(QStringLiteral("13900000001"), QStringLiteral("theirs"), 1);
    rig.exec(QStringLiteral("UPDATE MTSMS SET CurrStatu=2 WHERE MsgID=1"));
    rig.exec(QStringLiteral("UPDATE MTSMS SET CurrStatu=5 WHERE MsgID=") + QString::number(bad));
    rig.exec(QStringLiteral("INSERT INTO MOSMS (ReceiveAddr,SourceAddr,Content) VALUES "
                            "('1','2','theirs')"));
    // The next batch of our own moves only what it did itself...
    rig.addRow(QStringLiteral("13800000009"));
    rig.sendTick();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("6/0/5/1/1"));
    EXPECT_NE(rig.host.counterText(), freshCount(rig));
    // ...and the upkeep's count, within a minute, catches up with everyone else's.
    rig.timers.advance(60000);
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("7/0/5/2/2"));
    EXPECT_EQ(observer.last, rig.host.counterText());
}

// A long batch goes in slices; after each, the status bar and the observers show what it did,
// once, and a fresh count at the end agrees. The operator saw 发送记录 3 / 待发 0 while row 143
// of 1,000 was being sent.
TEST_F(Counters, MoveAfterEverySliceOfALongBatch) {
    constexpr int Rows = 300;
    const QString now = DispatcherRig::sqlTime(rig.clock.now());
    rig.exec(QStringLiteral("INSERT INTO MTSMS (DesAddr,SourceAddr,Content,CurrStatu,CreateTime,"
                            "CalloutTime) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                            "FROM n WHERE i<%1) SELECT '138'||printf('%08d',i),'','queued',0,")
                 .arg(Rows) +
             now + u',' + now + QStringLiteral(" FROM n"));
    rig.d->RefreshCounters(); // the queue as the operator sees it before the batch
    ASSERT_EQ(rig.host.counterText(), QStringLiteral("300/300/0/0/0"));
    // A tenth of a second per row: the pass measures ten rows a second and sizes its slices
    // after the first to a few dozen rows, well inside one batch.
    int disagreements = 0;
    rig.host.onYield = [&] {
        rig.clock.advanceMs(100);
        disagreements += rig.host.counterText() != observer.last ? 1 : 0;
    };
    observer.events.clear();
    const int writes = rig.host.counterWrites;
    rig.sendTick();
    rig.host.onYield = nullptr;

    // Every claimed slice is followed by the counters of the rows done so far.
    QStringList expected;
    int done = 0;
    int slices = 0;
    for (const QString& e : observer.events) {
        if (!e.startsWith(QStringLiteral("claimed:")))
            continue;
        done += e.mid(8).toInt();
        ++slices;
        expected << e << QStringLiteral("%1/%2/%3/0/0").arg(Rows).arg(Rows - done).arg(done);
    }
    EXPECT_GE(slices, 4);
    EXPECT_EQ(done, Rows);
    EXPECT_EQ(observer.events, expected);
    // Five panels per slice and nothing more: the end of the batch changed no number.
    EXPECT_EQ(rig.host.counterWrites, writes + 5 * slices);
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(rig.host.counterText(), freshCount(rig));
    EXPECT_EQ(observer.last, rig.host.counterText());
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("300/0/300/0/0"));

    // A send tick with nothing pending and an upkeep count that finds what is shown write none.
    rig.sendTick();
    rig.upkeepTick();
    EXPECT_EQ(rig.host.counterWrites, writes + 5 * slices);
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

const QDate kToday(2026, 5, 20);

/** Yesterday's finished rows, more than the daily pass takes per range, then some of today. */
class DailyPass : public ::testing::Test {
protected:
    static constexpr int Yesterday = 12000;
    void SetUp() override {
        rig.configureDatabase();
        rig.configureGateway();
        fill(rig);
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrCheckDB().isEnabled());
    }
    static void fill(DispatcherRig& r) {
        r.exec(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content,CreateTime,CurrStatu) WITH "
                              "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE "
                              "i<%1) SELECT '1','old','2026-05-19 09:00:00',1+i%2 FROM n")
                   .arg(Yesterday));
        r.exec(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content,CreateTime,CurrStatu) VALUES "
                              "('2','stale','2026-05-19 09:00:00',0),"
                              "('3','today','2026-05-20 08:00:00',1)"));
    }
    int archived() { return rig.count({}, QStringLiteral("MTSMS_HIS")); }
    int oldLeft() { return rig.count(QStringLiteral("CreateTime<'2026-05-20'")); }
    /** Every row of yesterday archived exactly once, none lost, today's row left alone. */
    void expectDone() {
        EXPECT_EQ(archived(), Yesterday + 1);
        EXPECT_EQ(
            rig.db.scalar(QStringLiteral("SELECT Count(DISTINCT MsgID) FROM MTSMS_HIS")).toInt(),
            Yesterday + 1);
        EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=4"), QStringLiteral("MTSMS_HIS")), 1)
            << "the stale row expired, then archived";
        EXPECT_EQ(oldLeft(), 0);
        EXPECT_EQ(rig.count({}), 1);
    }
    void restart() {
        rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
        rig.startUp();
        ASSERT_TRUE(rig.d->dbConnected());
    }
    DispatcherRig rig{sqlite(), QDateTime(kToday, QTime(10, 0))};
};

TEST_F(DailyPass, GoesARangeAtATimeAndTheSendPassRunsInBetween) {
    rig.upkeepTick();
    EXPECT_EQ(archived(), 5000) << "the first range within the tick";
    EXPECT_TRUE(rig.timers[QStringLiteral("tmrDaily")].isEnabled());
    const int row = rig.addRow(QStringLiteral("13800000001"));
    rig.sendTick();
    EXPECT_EQ(rig.status(row), 1) << "sent while the pass is under way";
    EXPECT_LT(archived(), Yesterday + 1);
    rig.timers.advance(200);
    EXPECT_FALSE(rig.timers[QStringLiteral("tmrDaily")].isEnabled());
    rig.exec(QStringLiteral("DELETE FROM MTSMS WHERE MsgID=") + QString::number(row));
    expectDone();
    // The counters follow the pass at their next showing.
    rig.d->RefreshCounters();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("1/0/1/0/0"));
}

// Stopped after the first range: the next start's pass takes the rest, each row once.
TEST_F(DailyPass, StoppedMidwayIsFinishedByTheNextStart) {
    rig.upkeepTick();
    ASSERT_EQ(archived(), 5000);
    ASSERT_TRUE(rig.d->QueryUnload(2));
    rig.timers.advance(1000);
    EXPECT_EQ(archived(), 5000) << "nothing after the stop";
    restart();
    rig.upkeepTick();
    rig.timers.advance(200);
    expectDone();
}

// Killed inside a range's transaction (here the delete of the second range fails, as the
// process would die there): that range is copied and removed together or not at all, and the
// next start archives every row once.
TEST_F(DailyPass, KilledInsideARangeLosesNoRowAndArchivesNoneTwice) {
    rig.exec(QStringLiteral("CREATE TRIGGER killed BEFORE DELETE ON MTSMS WHEN OLD.MsgID=7000 "
                            "BEGIN SELECT RAISE(ABORT,'killed'); END"));
    rig.upkeepTick();
    rig.timers.advance(20);
    EXPECT_EQ(archived(), 5000) << "the second range's copy went with its transaction";
    rig.d.reset(); // the process ends
    rig.exec(QStringLiteral("DROP TRIGGER killed"));
    restart();
    rig.upkeepTick();
    rig.timers.advance(200);
    expectDone();
}

} // namespace
