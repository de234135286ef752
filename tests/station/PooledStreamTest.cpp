// The pooled stream on its own, over real sessions with the simulator: a failure in the middle
// of a stream (the next claim, or a write of answers) ends the pass only once every row already
// at the gateway has its answer written or kept, and nothing more goes out; the rows claimed and
// never sent are pending again at once. Slow writes deepen the sessions' queue: the same holds
// then, and a stop takes every row waiting in it back unsent.
#include "station/send/PooledStream.h"

#include "common/Clock.h"
#include "gateway/GatewaySessionPool.h"
#include "gateway/coSMSClient.h"
#include "station/send/SendPassHost.h"
#include "store/DbError.h"
#include "store/Recordset.h"
#include "tests/support/TestDatabase.h"
#include "tools/GatewaySimulator.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

/** Writes answers into a map; a write told to fail keeps its answers instead, as the host does. */
class RecordingHost final : public SendPassHost {
public:
    explicit RecordingHost(const Clock& clock) : client(clock) {}

    coSMSClient client; ///< never used to submit: only says the program is not closing
    std::map<qint64, qint64> written;
    std::set<qint64> kept;
    std::set<qint64> logged;
    int failWrite = 0; ///< the how-manieth write of answers fails; 0: none
    int writes = 0;
    /** Each write takes this long, as a commit a synchronous standby must confirm. */
    std::chrono::milliseconds writeTime{0};
    /** A stop comes once this many rows are written (that write is quick); 0: none. */
    std::size_t stopAfter = 0;
    /** Called when the pass first hears of the stop. */
    mutable std::function<void()> onStopSeen;
    Connection* store = nullptr; ///< none: the connection is gone

    Connection& sendConnection() override {
        if (!store)
            throw DbError(QStringLiteral("no connection"));
        return *store;
    }
    coSMSClient* sendClient() override { return &client; }
    void sendLog(const QString& text) override {
        // The row is named by its number: "…手机号码：139000000NN；返回：…".
        const qsizetype at = text.indexOf(u'：') + 1;
        logged.insert(text.mid(at, text.indexOf(u'；', at) - at).toLongLong() - 13900000000);
    }
    void sendYield() override {}
    bool sendStopRequested() const override {
        const bool stop = stopAfter > 0 && written.size() >= stopAfter;
        if (stop && onStopSeen)
            std::exchange(onStopSeen, nullptr)();
        return stop;
    }
    void recordOutcome(qint64 msgId, qint64 rc) override { written[msgId] = rc; }
    void recordOutcomes(const QVector<QPair<qint64, qint64>>& outcomes) override {
        if (stopAfter == 0 || written.size() + outcomes.size() < stopAfter)
            std::this_thread::sleep_for(writeTime);
        if (++writes == failWrite) {
            for (const auto& outcome : outcomes)
                kept.insert(outcome.first);
            throw DbError(QStringLiteral("the row refused its update"));
        }
        SendPassHost::recordOutcomes(outcomes);
    }
    void sendRefreshCounters() override {}
    void sendPause(int) override {}
};

class PooledStreamRig : public ::testing::Test {
protected:
    static constexpr int Sessions = 4;

    void SetUp() override {
        sim.addAccount("user01", "pa55w0rd!");
        ASSERT_TRUE(sim.start());
        GatewaySimulator::Behaviour slow;
        slow.delay = std::chrono::milliseconds(20); // rows are still out when the failure comes
        sim.setBehaviour(GatewaySimulator::Endpoint::Submit, slow);
        pool->setRequestTimeouts(2000, 5000);
        ASSERT_GE(pool->Logon(QStringLiteral("user01"), QStringLiteral("pa55w0rd!"),
                              QString::fromStdString(sim.host())),
                  0);
    }
    void TearDown() override {
        pool.reset(); // logs off while the simulator still listens
        sim.stop();
    }
    QVector<ClaimedRow> rows(int first, int count) const {
        QVector<ClaimedRow> slice;
        for (int id = first; id < first + count; ++id)
            slice.append({.iMsgID = id,
                          .sDesAddr = QString::number(13900000000LL + id),
                          .sContent = QStringLiteral("第%1条").arg(id),
                          .sExtAddr = QString(),
                          .claimedAt = clock.now()});
        return slice;
    }

    GatewaySimulator sim;
    ManualClock clock;
    RecordingHost host{clock};
    SliceSteps steps{host, clock};
    std::unique_ptr<GatewaySessionPool> pool = std::make_unique<GatewaySessionPool>(Sessions);
};

struct FailureCase {
    const char* name;
    bool claimFails; ///< else a write of answers fails
    bool slowWrites; ///< every write takes long: the queue grows deeper before the failure
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PooledStreamFailure : public PooledStreamRig,
                            public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        PooledStreamRig::SetUp();
        if (GetParam().slowWrites)
            host.writeTime = std::chrono::milliseconds(30);
        if (!GetParam().claimFails)
            host.failWrite = GetParam().slowWrites ? 3 : 1;
    }
};

TEST_P(PooledStreamFailure, EndsOnlyOnceEveryRowAtTheGatewayIsWrittenOrKept) {
    constexpr int Rows = 200;
    int claims = 0;
    const PooledStream::MoreRows more = [&](QVector<ClaimedRow>& list, qint64) {
        if (++claims == 3 && GetParam().claimFails)
            throw DbError(QStringLiteral("the claim failed"));
        list += rows(1 + (claims - 1) * 50, 50);
        return claims < Rows / 50;
    };
    PooledStream stream(steps, *pool, {}, true, more);
    EXPECT_THROW(stream.run(), DbError);

    std::set<qint64> atGateway;
    for (const auto& s : sim.submitted())
        EXPECT_TRUE(atGateway.insert(std::stoll(s.msgId)).second) << "sent twice: " << s.msgId;
    EXPECT_FALSE(atGateway.empty());
    EXPECT_LT(atGateway.size(), static_cast<std::size_t>(Rows)) << "nothing more went out";
    std::set<qint64> answered = host.kept;
    for (const auto& [msgId, rc] : host.written) {
        EXPECT_GE(rc, 0) << "MsgID " << msgId;
        answered.insert(msgId);
    }
    EXPECT_EQ(answered, atGateway) << "every row at the gateway written or kept, no other";
    EXPECT_EQ(host.kept.empty(), GetParam().claimFails);
    std::set<qint64> writtenIds;
    for (const auto& entry : host.written)
        writtenIds.insert(entry.first);
    EXPECT_EQ(host.logged, writtenIds) << "a line for each row written, none for a kept one";
}

// The connection still works after the failure (another node's commit beat the claim, the
// store refused a statement): the rows claimed and not yet at the gateway, those waiting in the
// pool among them, go back to pending before the failure ends the pass; the rows at the gateway
// keep their claim until their answers are written.
TEST_P(PooledStreamFailure, GivesBackAtOnceTheClaimedRowsNeverSent) {
    TestDatabase db{allTestBackends().first()};
    ASSERT_TRUE(db.usable());
    QString values;
    for (int id = 1; id <= 100; ++id)
        values += (id > 1 ? QStringLiteral(",") : QString()) +
                  QStringLiteral("(%1,'139%1','m',-1)").arg(id);
    db.connection().Execute(
        QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,Content,CurrStatu) VALUES ") + values);
    host.store = &db.connection();
    int claims = 0;
    const PooledStream::MoreRows more = [&](QVector<ClaimedRow>& list, qint64) {
        if (++claims == 3)
            throw DbError(QStringLiteral("Deadlock found when trying to get lock"));
        list += rows(1 + (claims - 1) * 50, 50);
        return GetParam().claimFails || claims < 2;
    };
    PooledStream stream(steps, *pool, {}, true, more);
    EXPECT_THROW(stream.run(), DbError);

    std::set<qint64> atGateway;
    for (const auto& s : sim.submitted())
        atGateway.insert(std::stoll(s.msgId));
    ASSERT_LT(atGateway.size(), 100u) << "the failure came after every row was out";
    Recordset rs;
    rs.Open(QStringLiteral("SELECT MsgID,CurrStatu FROM MTSMS ORDER BY MsgID"), db.connection());
    const QVector<QVector<QVariant>> cols = rs.GetRows();
    for (qsizetype i = 0; i < cols[0].size(); ++i) {
        const qint64 id = cols[0][i].toLongLong();
        EXPECT_EQ(cols[1][i].toInt(), atGateway.count(id) ? -1 : 0) << "MsgID " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(PooledStream, PooledStreamFailure,
                         ::testing::Values(FailureCase{"TheNextClaim", true, false},
                                           FailureCase{"AWriteOfAnswers", false, false},
                                           FailureCase{"TheNextClaimBehindSlowWrites", true, true},
                                           FailureCase{"AWriteOfAnswersBehindSlowWrites", false,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes that take long (a commit confirmed by a synchronous standby) while the sessions answer
// quickly: the sessions keep sending from a deeper queue, and a stop in the middle takes every
// row still waiting in it back unsent; each row at the gateway went once and is written.
TEST_F(PooledStreamRig, AStopBehindSlowWritesTakesBackEveryQueuedRowUnsent) {
    constexpr int Rows = 400;
    GatewaySimulator::Behaviour quick;
    quick.delay = std::chrono::milliseconds(5);
    sim.setBehaviour(GatewaySimulator::Endpoint::Submit, quick);
    host.writeTime = std::chrono::milliseconds(30);
    host.stopAfter = 100;
    std::size_t sentAtStop = 0;
    int queuedAtStop = 0;
    host.onStopSeen = [&] {
        sentAtStop = sim.submitted().size();
        queuedAtStop = pool->queued();
        // From now on a session that frees does not free again before the pass takes the
        // queue back.
        GatewaySimulator::Behaviour held;
        held.delay = std::chrono::milliseconds(300);
        sim.setBehaviour(GatewaySimulator::Endpoint::Submit, held);
    };
    int claims = 0;
    const PooledStream::MoreRows more = [&](QVector<ClaimedRow>& list, qint64) {
        list += rows(1 + claims * 100, 100);
        return ++claims < Rows / 100;
    };
    PooledStream stream(steps, *pool, {}, true, more);
    EXPECT_TRUE(stream.run().stopped);
    ASSERT_GT(queuedAtStop, 2 * Sessions) << "the slow writes deepened the queue";
    // Each session may have had one request on its way and taken one more row as it freed.
    EXPECT_LE(sim.submitted().size(), sentAtStop + 2 * Sessions)
        << "the rows waiting in the queue were taken back, not sent";
    EXPECT_EQ(pool->queued(), 0);
    EXPECT_EQ(pool->inFlight(), 0);

    std::set<qint64> atGateway;
    for (const auto& s : sim.submitted())
        EXPECT_TRUE(atGateway.insert(std::stoll(s.msgId)).second) << "sent twice: " << s.msgId;
    std::set<qint64> writtenIds;
    for (const auto& [msgId, rc] : host.written) {
        EXPECT_GE(rc, 0) << "MsgID " << msgId;
        writtenIds.insert(msgId);
    }
    EXPECT_EQ(writtenIds, atGateway) << "every row at the gateway written, no other";
    EXPECT_TRUE(host.kept.empty());
    EXPECT_TRUE(pool->collect(300).isEmpty()) << "none of them goes out later either";
    EXPECT_EQ(sim.submitted().size(), atGateway.size());
}

} // namespace
