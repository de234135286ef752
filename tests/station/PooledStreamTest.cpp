// The pooled stream on its own, over real sessions with the simulator: a failure in the middle
// of a stream (the next claim, or a write of answers) ends the pass only once every row already
// at the gateway has its answer written or kept, and nothing more goes out; the rows claimed and
// never sent are pending again at once.
#include "station/send/PooledStream.h"

#include "common/Clock.h"
#include "gateway/GatewaySessionPool.h"
#include "gateway/coSMSClient.h"
#include "station/send/SendPassHost.h"
#include "store/DbError.h"
#include "store/Recordset.h"
#include "tests/support/TestDatabase.h"
#include "tools/GatewaySimulator.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace {

/** Writes answers into a map; a write told to fail keeps its answers instead, as the host does. */
class RecordingHost final : public SendPassHost {
public:
    explicit RecordingHost(const Clock& clock) : client(clock) {}

    coSMSClient client; ///< never used to submit: only says the program is not closing
    std::map<qint64, qint64> written;
    std::set<qint64> kept;
    std::set<qint64> logged;
    bool failNextWrite = false;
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
    bool sendStopRequested() const override { return false; }
    void recordOutcome(qint64 msgId, qint64 rc) override { written[msgId] = rc; }
    void recordOutcomes(const QVector<QPair<qint64, qint64>>& outcomes) override {
        if (failNextWrite) {
            failNextWrite = false;
            for (const auto& outcome : outcomes)
                kept.insert(outcome.first);
            throw DbError(QStringLiteral("the row refused its update"));
        }
        SendPassHost::recordOutcomes(outcomes);
    }
    void sendRefreshCounters() override {}
    void sendPause(int) override {}
};

struct FailureCase {
    const char* name;
    bool claimFails; ///< else the first write of answers fails
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PooledStreamFailure : public ::testing::TestWithParam<FailureCase> {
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

TEST_P(PooledStreamFailure, EndsOnlyOnceEveryRowAtTheGatewayIsWrittenOrKept) {
    constexpr int Rows = 200;
    int claims = 0;
    const PooledStream::MoreRows more = [&](QVector<ClaimedRow>& list, qint64) {
        if (++claims == 3 && GetParam().claimFails)
            throw DbError(QStringLiteral("the claim failed"));
        list += rows(1 + (claims - 1) * 50, 50);
        return claims < Rows / 50;
    };
    host.failNextWrite = !GetParam().claimFails;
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
    host.failNextWrite = !GetParam().claimFails;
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
                         ::testing::Values(FailureCase{"TheNextClaim", true},
                                           FailureCase{"AWriteOfAnswers", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
