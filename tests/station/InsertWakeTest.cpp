// [Database] WakeOnInsert: the send pass starts as soon as a row is inserted, on every store,
// never beside a pass under way; off, the station is as it always was.
#include "station/InsertWake.h"

#include "store/InsertNotice.h"
#include "tests/support/DispatcherRig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

const QString Listener = QStringLiteral("smsclient insert listener");

class CountingObserver final : public DispatcherObserver {
public:
    int passes = 0;
    void sendPassDone() override { ++passes; }
};

/** Runs the event loop until `done` holds; false after a bound that only a fault reaches. */
bool waitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(20000);
    // Each wait for events ends within a few milliseconds, so the bound is looked at.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class WakeOnInsert : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override {
        rig = std::make_unique<DispatcherRig>(GetParam());
        SMSCLIENT_REQUIRE_BACKEND(rig->db);
        rig->configureDatabase();
        rig->configureGateway();
        rig->d->setObserver(&observer);
    }
    void TearDown() override {
        if (rig)
            rig->d->setObserver(nullptr);
    }
    /** The start-up pass; with the wake-up on, until it watches the store (PostgreSQL: until
     * the listener is in place). */
    void startUp(bool wake) {
        if (wake)
            rig->setConfig(QStringLiteral("Database"), QStringLiteral("WakeOnInsert"),
                           QStringLiteral("1"));
        rig->startUp();
        ASSERT_TRUE(rig->d->tmrSend().isEnabled());
        if (wake && postgres()) {
            ASSERT_TRUE(waitFor([&] { return rig->d->insertWake().listening(); }))
                << rig->host.diagnostics.join(u'\n').toStdString();
        }
    }
    bool postgres() const { return rig->db.kind() == SchemaKind::PostgreSQL; }
    /** The most the station's clock moves before a pass starts for an insert: a look's
     * interval; PostgreSQL's notice comes without it. */
    int bound() const {
        if (postgres())
            return 0;
        return rig->db.kind() == SchemaKind::SQLite ? InsertWake::FileLookMs
                                                    : InsertWake::ServerLookMs;
    }
    /** A wake-up kept during a pass is tried at the next tick of the wake-up's timer. */
    int retryMs() const { return postgres() ? InsertWake::FileLookMs : bound(); }
    /** The clock moved by the bound, then, for PostgreSQL's notice, events until `done`. */
    bool wakeWithin(int ms, const std::function<bool()>& done) {
        rig->timers.advance(ms);
        return waitFor(done);
    }
    qint64 msToSendTick() const {
        return rig->timers[QStringLiteral("tmrSend")].due() - rig->clock.now().toMSecsSinceEpoch();
    }
    int triggers() {
        return rig->count(QStringLiteral("tgname='mtsms_inserted'"), QStringLiteral("pg_trigger"));
    }
    int listeners() {
        return rig->count(QStringLiteral("application_name='") + Listener + u'\'',
                          QStringLiteral("pg_stat_activity"));
    }

    std::unique_ptr<DispatcherRig> rig;
    CountingObserver observer;
};

// An insert is sent within a look's interval (on PostgreSQL at its notice), long before the
// send timer's tick.
TEST_P(WakeOnInsert, StartsAPassWithinItsBoundBeforeTheSendTick) {
    startUp(true);
    const qint64 sendTickIn = msToSendTick();
    ASSERT_GT(sendTickIn, bound());
    const int id = rig->addRow(QStringLiteral("13800000001"));
    ASSERT_TRUE(wakeWithin(bound(), [&] { return rig->sim.submitted().size() == 1; }));
    EXPECT_EQ(rig->status(id), 1);
    EXPECT_EQ(msToSendTick(), sendTickIn - bound()) << "the send timer did not tick";
    EXPECT_TRUE(rig->d->tmrSend().isEnabled());
}

// A store nobody writes to is looked at, but no pass starts for it.
TEST_P(WakeOnInsert, AnIdleStoreStartsNoPass) {
    startUp(true);
    const int passes = observer.passes;
    rig->timers.advance(msToSendTick() - 1);
    EXPECT_EQ(observer.passes, passes);
    EXPECT_TRUE(rig->sim.submitted().empty());
}

// Off (the default) the insert waits for the send timer's tick, as it always did: nothing is
// watched, no pass comes early, and an older PostgreSQL store is not given the trigger.
TEST_P(WakeOnInsert, OffTheInsertWaitsForTheSendTick) {
    if (postgres())
        rig->exec(QStringLiteral("DROP TRIGGER MTSMS_Inserted ON MTSMS"));
    startUp(false);
    EXPECT_FALSE(rig->d->insertWake().watching());
    EXPECT_FALSE(rig->timers[QStringLiteral("tmrWake")].isEnabled());
    const int passes = observer.passes;
    const int id = rig->addRow(QStringLiteral("13800000001"));
    rig->timers.advance(msToSendTick() - 1);
    EXPECT_TRUE(rig->sim.submitted().empty());
    EXPECT_EQ(observer.passes, passes);
    rig->timers.advance(1);
    EXPECT_EQ(rig->status(id), 1);
    EXPECT_EQ(observer.passes, passes + 1);
    for (const QString& d : rig->host.diagnostics)
        EXPECT_FALSE(d.contains(QStringLiteral("WakeOnInsert")) ||
                     d.contains(QStringLiteral("trigger")))
            << d.toStdString();
    if (postgres()) {
        EXPECT_EQ(triggers(), 0);
        EXPECT_EQ(listeners(), 0);
    }
}

// A row inserted while a pass is under way starts no second pass beside it; the wake-up is
// kept and, where that pass left the row, starts the next pass right after it.
TEST_P(WakeOnInsert, AnInsertDuringAPassStartsTheNextPassAfterIt) {
    startUp(true);
    const int a = rig->addRow(QStringLiteral("13800000001"));
    const int b = rig->addRow(QStringLiteral("13800000002"));
    int late = 0;
    int passesInside = -1;
    rig->host.onYield = [&] {
        if (late)
            return;
        late = rig->addRow(QStringLiteral("13800000003"));
        const int before = observer.passes;
        if (postgres())
            // The notice has come once the wake-up keeps it on its timer.
            EXPECT_TRUE(
                waitFor([&] { return rig->timers[QStringLiteral("tmrWake")].isEnabled(); }));
        else
            rig->timers.advance(2 * bound());
        passesInside = observer.passes - before;
    };
    rig->sendTick();
    rig->host.onYield = nullptr;
    EXPECT_FALSE(rig->d->sendPassRunning());
    EXPECT_EQ(passesInside, 0) << "no pass inside the pass";
    ASSERT_NE(late, 0);
    EXPECT_EQ(rig->status(late), 0) << "the pass had claimed before the insert";
    const qint64 sendTickIn = msToSendTick();
    ASSERT_TRUE(wakeWithin(retryMs(), [&] { return rig->status(late) == 1; }));
    EXPECT_EQ(msToSendTick(), sendTickIn - retryMs()) << "the send timer did not tick";
    std::multiset<std::string> sent;
    for (const auto& s : rig->sim.submitted())
        sent.insert(s.msgId);
    EXPECT_EQ(sent.size(), 3u);
    for (int id : {a, b, late})
        EXPECT_EQ(sent.count(std::to_string(id)), 1u) << "MsgID " << id;
}

INSTANTIATE_TEST_SUITE_P(Backends, WakeOnInsert, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

class WakeOnPostgreSql : public WakeOnInsert {
protected:
    void SetUp() override {
        WakeOnInsert::SetUp();
        if (!IsSkipped() && !HasFailure() && !postgres())
            GTEST_SKIP() << "PostgreSQL's listener";
    }
};

// A store made before the trigger gets it at the first connection with the wake-up on, and
// says so once; later connections find it.
TEST_P(WakeOnPostgreSql, AnOlderStoreGetsTheTriggerOnce) {
    rig->exec(QStringLiteral("DROP TRIGGER MTSMS_Inserted ON MTSMS"));
    startUp(true);
    const auto added = [&] {
        return rig->host.diagnostics.filter(QStringLiteral("added the trigger MTSMS_Inserted"))
            .size();
    };
    EXPECT_EQ(added(), 1);
    EXPECT_EQ(triggers(), 1);
    rig->host.dbDialog = [] { return false; }; // confirmed: connects again
    rig->d->mnuDBSetting_Click();
    rig->timers.advance(100);
    ASSERT_TRUE(rig->d->dbConnected());
    ASSERT_TRUE(waitFor([&] { return rig->d->insertWake().listening(); }));
    EXPECT_EQ(added(), 1);
    // The server ends the first listener's session a moment after its connection closed.
    EXPECT_TRUE(waitFor([&] { return listeners() == 1; }));
}

// The listener's connection cut by the server: the look stands in and sends the next row within
// its interval, and the listener comes back by itself.
TEST_P(WakeOnPostgreSql, ALostListenerIsStoodInForUntilItIsBack) {
    startUp(true);
    rig->exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                             "application_name='") +
              Listener + u'\'');
    ASSERT_TRUE(waitFor([&] { return !rig->d->insertWake().listening(); }));
    EXPECT_EQ(rig->host.diagnostics.filter(QStringLiteral("the insert listener has no connection"))
                  .size(),
              1);
    // The look is on again (unless the listener is back already, which starts a pass too).
    ManualTimer& look = rig->timers[QStringLiteral("tmrWake")];
    EXPECT_TRUE(look.isEnabled());
    EXPECT_EQ(look.interval(), InsertWake::ServerLookMs);
    const int id = rig->addRow(QStringLiteral("13800000001"));
    EXPECT_TRUE(wakeWithin(InsertWake::ServerLookMs, [&] { return rig->status(id) == 1; }));
    ASSERT_TRUE(waitFor([&] { return rig->d->insertWake().listening(); }));
    EXPECT_EQ(rig->host.diagnostics.filter(QStringLiteral("the insert listener is back")).size(),
              1);
    const int next = rig->addRow(QStringLiteral("13800000002"));
    EXPECT_TRUE(waitFor([&] { return rig->status(next) == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Backends, WakeOnPostgreSql, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

// A reload that turns the wake-up on connects again and watches from then on.
TEST(WakeOnInsertReload, TurningItOnReconnectsAndWatches) {
    DispatcherRig rig(allTestBackends().first());
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    EXPECT_FALSE(rig.d->insertWake().watching());
    rig.setConfig(QStringLiteral("Database"), QStringLiteral("WakeOnInsert"), QStringLiteral("1"));
    rig.d->reloadSettings();
    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_TRUE(rig.d->insertWake().watching());
    EXPECT_EQ(rig.host.diagnostics.filter(QStringLiteral("the database settings changed")).size(),
              1);
}

} // namespace
