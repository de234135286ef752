// Results of several sessions written in groups, on every store.
#include "tests/support/DispatcherRig.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

const QString SubmitLine = QStringLiteral("提交短信到短信网关；手机号码：");

// The answers of several sessions are written in groups (on a server, a group's statements in
// one request): on every store each row takes its own answer, a refusal or a bad address its
// failure, whatever the order the answers come in.
class GroupedResults : public ::testing::TestWithParam<TestBackend> {};

/** `n` rows, each to a number of its own. */
std::vector<int> addRows(DispatcherRig& rig, int n) {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back(rig.addRow(QStringLiteral("139%1").arg(10000000 + i)));
    return ids;
}

/** What reached the gateway: the number it gave each MsgID, and how often each came. */
struct Submissions {
    explicit Submissions(const DispatcherRig& rig) {
        for (const auto& sub : rig.sim.submitted()) {
            svrId[std::stoi(sub.msgId)] = sub.svrId;
            ++times[std::stoi(sub.msgId)];
        }
    }
    std::map<int, std::int64_t> svrId;
    std::map<int, int> times;
};

TEST_P(GroupedResults, EveryRowTakesItsOwnAnswerOnEveryStore) {
    DispatcherRig rig{GetParam()};
    SMSCLIENT_REQUIRE_BACKEND(rig.db);
    rig.startUpWithConnections(8);
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    const std::vector<int> ids = addRows(rig, 200);
    const int bad = rig.addRow(QStringLiteral("139-bad"));
    GatewaySimulator::Behaviour some;
    some.delay = std::chrono::milliseconds(5);
    rig.sim.setBehaviour(Endpoint::Submit, some);
    rig.sendTick();
    const Submissions sent(rig);
    ASSERT_EQ(sent.svrId.size(), ids.size());
    for (int id : ids) {
        EXPECT_EQ(sent.times.at(id), 1) << "MsgID " << id;
        EXPECT_EQ(rig.status(id), 1) << "MsgID " << id;
        EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toLongLong(), sent.svrId.at(id))
            << "MsgID " << id;
    }
    EXPECT_EQ(rig.status(bad), 2);
    EXPECT_EQ(rig.host.lines.filter(SubmitLine).size(), static_cast<qsizetype>(ids.size() + 1));
}

/** Makes the store refuse to mark the row to `desAddr` sent (as an application's constraint
 *  would; MariaDB takes no CHECK on its AUTO_INCREMENT MsgID). */
void refuseSent(DispatcherRig& rig, const QString& desAddr) {
    if (rig.db.kind() == SchemaKind::SQLite)
        rig.exec(QStringLiteral("CREATE TRIGGER refuse_sent BEFORE UPDATE ON MTSMS WHEN "
                                "NEW.DesAddr='%1' AND NEW.CurrStatu=1 BEGIN SELECT RAISE(ABORT, "
                                "'refused'); END")
                     .arg(desAddr));
    else
        rig.exec(QStringLiteral("ALTER TABLE MTSMS ADD CONSTRAINT refuse_sent CHECK (DesAddr<>'%1' "
                                "OR CurrStatu<>1)")
                     .arg(desAddr));
}
void acceptSent(DispatcherRig& rig) {
    rig.exec(rig.db.kind() == SchemaKind::SQLite
                 ? QStringLiteral("DROP TRIGGER refuse_sent")
                 : QStringLiteral("ALTER TABLE MTSMS DROP CONSTRAINT refuse_sent"));
}

// A group of answers (sent, refused by the gateway, failed here) that one row's update fails
// on any store: none of its answers is lost or sent again; the reconnection writes them all,
// and every row ends with its own answer, none left claimed.
TEST_P(GroupedResults, AGroupOneRowRefusesIsKeptWholeOnEveryStore) {
    DispatcherRig rig{GetParam()};
    SMSCLIENT_REQUIRE_BACKEND(rig.db);
    rig.startUpWithConnections(8);
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    const std::vector<int> ids = addRows(rig, 60);
    const int bad = rig.addRow(QStringLiteral("139-bad"));
    GatewaySimulator::Behaviour refusing;
    refusing.result = "0";
    refusing.remaining = 5;
    rig.sim.setBehaviour(Endpoint::Submit, refusing);
    refuseSent(rig, QStringLiteral("139%1").arg(10000000 + 30));
    rig.sendTick();
    ASSERT_FALSE(rig.d->dbConnected());
    EXPECT_GE(rig.d->heldOutcomeCount(), 1);
    acceptSent(rig);
    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    rig.timers.advance(120000); // the rows never answered return and go out
    const Submissions sent(rig);
    int refused = 0;
    for (int id : ids) {
        EXPECT_EQ(sent.times.at(id), 1) << "MsgID " << id;
        const int status = rig.status(id);
        if (status == 2) {
            ++refused;
            continue;
        }
        EXPECT_EQ(status, 1) << "MsgID " << id;
        EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toLongLong(), sent.svrId.at(id))
            << "MsgID " << id;
    }
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(rig.status(bad), 2);
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=-1")), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, GroupedResults, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
