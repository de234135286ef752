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

TEST_P(GroupedResults, EveryRowTakesItsOwnAnswerOnEveryStore) {
    DispatcherRig rig{GetParam()};
    SMSCLIENT_REQUIRE_BACKEND(rig.db);
    rig.startUpWithConnections(8);
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    std::vector<int> ids;
    for (int i = 0; i < 200; ++i)
        ids.push_back(rig.addRow(QStringLiteral("139%1").arg(10000000 + i)));
    const int bad = rig.addRow(QStringLiteral("139-bad"));
    GatewaySimulator::Behaviour some;
    some.delay = std::chrono::milliseconds(5);
    rig.sim.setBehaviour(Endpoint::Submit, some);
    rig.sendTick();
    std::map<int, std::int32_t> svrId;
    std::map<int, int> times;
    for (const auto& sub : rig.sim.submitted()) {
        svrId[std::stoi(sub.msgId)] = sub.svrId;
        ++times[std::stoi(sub.msgId)];
    }
    ASSERT_EQ(svrId.size(), ids.size());
    for (int id : ids) {
        EXPECT_EQ(times[id], 1) << "MsgID " << id;
        EXPECT_EQ(rig.status(id), 1) << "MsgID " << id;
        EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svrId.at(id)) << "MsgID " << id;
    }
    EXPECT_EQ(rig.status(bad), 2);
    EXPECT_EQ(rig.host.lines.filter(SubmitLine).size(), static_cast<qsizetype>(ids.size() + 1));
}

INSTANTIATE_TEST_SUITE_P(Stores, GroupedResults, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
