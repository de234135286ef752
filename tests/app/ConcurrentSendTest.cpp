// The send pass over several gateway sessions ([Gateway] Connections above 1): each answer
// lands on its own row whatever order the answers come in, every row reaches the gateway once,
// and a stop or a lost database with submissions in flight loses none of their answers.
#include "DispatcherRig.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

const QString SubmitLine = QStringLiteral("提交短信到短信网关；手机号码：");

class ConcurrentSend : public ::testing::Test {
protected:
    void SetUp() override {
        rig.configureDatabase();
        rig.configureGateway();
        rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("Connections"),
                      QStringLiteral("4"));
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    }
    std::vector<int> addRows(int n) {
        std::vector<int> ids;
        for (int i = 0; i < n; ++i)
            ids.push_back(rig.addRow(QStringLiteral("139%1").arg(10000000 + i),
                                     QStringLiteral("第%1条").arg(i)));
        return ids;
    }
    /** MsgID -> the number the gateway gave it, and how often each MsgID reached it. */
    std::map<int, std::int32_t> accepted(std::map<int, int>* times = nullptr) const {
        std::map<int, std::int32_t> out;
        for (const auto& s : rig.sim.submitted()) {
            out[std::stoi(s.msgId)] = s.svrId;
            if (times)
                ++(*times)[std::stoi(s.msgId)];
        }
        return out;
    }
    /** Submissions that have reached the gateway (answered or not). */
    std::size_t submitsReceived() const {
        std::size_t n = 0;
        for (const auto& r : rig.sim.requests())
            n += r.endpoint == Endpoint::Submit ? 1 : 0;
        return n;
    }
    QStringList submitLines(qsizetype mark) const {
        return rig.linesSince(mark).filter(SubmitLine);
    }
    static GatewaySimulator::Behaviour late(int ms, int remaining = -1) {
        GatewaySimulator::Behaviour b;
        b.delay = std::chrono::milliseconds(ms);
        b.remaining = remaining;
        return b;
    }
    DispatcherRig rig{sqlite()};
};

TEST_F(ConcurrentSend, EveryAnswerLandsOnItsOwnRowWhenAnswersComeOutOfOrder) {
    // Five sessions at the gateway: the client's own and the four of the pool.
    EXPECT_EQ(rig.sim.activeSessions().size(), 5u);
    const std::vector<int> ids = addRows(40);
    // The first submission is answered long after the others.
    rig.sim.setBehaviour(Endpoint::Submit, late(400, 1));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();

    std::map<int, int> times;
    const auto svrId = accepted(&times);
    ASSERT_EQ(svrId.size(), ids.size());
    for (int id : ids) {
        EXPECT_EQ(times[id], 1) << "MsgID " << id;
        EXPECT_EQ(rig.status(id), 1) << "MsgID " << id;
        EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svrId.at(id)) << "MsgID " << id;
    }
    // One line per row, as designed, naming the row's own number and result.
    const QStringList lines = submitLines(mark);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const QString expected = SubmitLine + QStringLiteral("139%1").arg(10000000 + i) +
                                 QStringLiteral("；返回：") + QString::number(svrId.at(ids[i])) +
                                 QStringLiteral(",提交成功！");
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
    }
    // The late answer (to the submission that reached the gateway first) was logged last.
    std::string lateDes;
    for (const auto& r : rig.sim.requests())
        if (r.endpoint == Endpoint::Submit && lateDes.empty())
            lateDes = r.param("DesAddr");
    ASSERT_FALSE(lateDes.empty());
    EXPECT_TRUE(lines.last().contains(QString::fromStdString(lateDes)))
        << lines.last().toStdString() << " / " << lateDes;
}

TEST_F(ConcurrentSend, RefusalsAndBadAddressesStayAsOnOneSession) {
    const int first = rig.addRow(QStringLiteral("13800138000"));
    const int bad = rig.addRow(QStringLiteral("138-0013-8000"));
    const int second = rig.addRow(QStringLiteral("13800138001"));
    GatewaySimulator::Behaviour no;
    no.result = "0";
    no.message = "拒绝";
    rig.sim.setBehaviour(Endpoint::Submit, no);
    rig.sendTick();
    EXPECT_EQ(rig.status(first), 2);
    EXPECT_EQ(rig.status(second), 2);
    EXPECT_EQ(rig.status(bad), 2) << "refused by the station itself: failed at once";
    std::size_t submits = 0;
    for (const auto& r : rig.sim.requests())
        submits += r.endpoint == Endpoint::Submit ? 1 : 0;
    EXPECT_EQ(submits, 2u) << "a refused address is never sent";
    const QStringList lines = rig.host.lines.filter(SubmitLine);
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(
        lines.contains(SubmitLine + QStringLiteral("138-0013-8000；返回：-2,目标地址错误！")));
    EXPECT_TRUE(lines.contains(SubmitLine + QStringLiteral("13800138000；返回：0,拒绝")));
}

TEST_F(ConcurrentSend, AStopWithSubmissionsInFlightWaitsForTheirAnswers) {
    const std::vector<int> ids = addRows(20);
    rig.sim.setBehaviour(Endpoint::Submit, late(300));
    bool stopped = false;
    rig.host.onYield = [&] {
        if (!stopped && submitsReceived() >= 4) {
            stopped = true;
            rig.d->QueryUnload(2); // a shutdown while four submissions are out
        }
    };
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    rig.host.onYield = nullptr;
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(rig.d->unloaded());
    // Nothing new started after the stop; the four in flight were answered, written, logged.
    const auto svrId = accepted();
    EXPECT_EQ(svrId.size(), 4u);
    int sent = 0, claimed = 0;
    for (int id : ids) {
        const int s = rig.status(id);
        if (s == 1) {
            ++sent;
            EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svrId.at(id));
        } else {
            ++claimed;
            EXPECT_EQ(s, -1);
            EXPECT_EQ(svrId.count(id), 0u);
        }
    }
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(claimed, 16);
    EXPECT_EQ(submitLines(mark).size(), 4);
    EXPECT_TRUE(rig.sim.activeSessions().empty()) << "every session logged off";
}

TEST_F(ConcurrentSend, ADatabaseLostWithSubmissionsInFlightKeepsEveryAnswer) {
    const std::vector<int> ids = addRows(20);
    rig.sim.setBehaviour(Endpoint::Submit, late(300));
    bool dropped = false;
    rig.host.dbDialog = [] { return false; }; // the operator confirms the database settings
    rig.host.onYield = [&] {
        if (!dropped && submitsReceived() >= 4) {
            dropped = true;
            rig.d->mnuDBSetting_Click(); // drops the connection while four submissions are out
        }
    };
    rig.sendTick();
    rig.host.onYield = nullptr;
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 4);
    rig.sim.clearBehaviours();
    // The reconnection writes the kept answers before anything else could send those rows.
    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    const auto first = accepted();
    ASSERT_EQ(first.size(), 4u);
    for (const auto& [id, svr] : first) {
        EXPECT_EQ(rig.status(id), 1);
        EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svr);
    }
    // The rest return through the upkeep and go out once each.
    rig.timers.advance(120000);
    std::map<int, int> times;
    const auto svrId = accepted(&times);
    EXPECT_EQ(svrId.size(), ids.size());
    for (int id : ids) {
        EXPECT_EQ(times[id], 1) << "MsgID " << id;
        EXPECT_EQ(rig.status(id), 1) << "MsgID " << id;
    }
}

TEST_F(ConcurrentSend, UpkeepAndSendTicksInsideALongPassNeverSubmitARowTwice) {
    const std::vector<int> ids = addRows(12);
    rig.host.onYield = [&] {
        // Every answer takes 40 seconds; the event loop delivers every tick that came due.
        rig.timers.advance(40000);
        rig.sendTick();
        rig.upkeepTick();
    };
    rig.sendTick();
    rig.host.onYield = nullptr;
    rig.timers.advance(240000);
    std::map<int, int> times;
    accepted(&times);
    for (int id : ids) {
        EXPECT_EQ(times[id], 1) << "MsgID " << id;
        EXPECT_EQ(rig.status(id), 1) << "MsgID " << id;
    }
}

TEST_F(ConcurrentSend, ABadSettingFallsBackToOneSessionAndSaysSo) {
    rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("Connections"), QStringLiteral("many"));
    rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("MaxRate"), QStringLiteral("-5"));
    rig.host.gwDialog = [] { return false; }; // the operator confirms the gateway settings
    rig.d->mnuGWSetting_Click();
    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->gwLogon());
    const QStringList notes = rig.host.diagnostics.filter(QStringLiteral("[Gateway]"));
    EXPECT_EQ(notes.size(), 2) << notes.join(u'\n').toStdString();
    // The client's own session only: the pool was logged off with the old setting.
    EXPECT_EQ(rig.sim.activeSessions().size(), 1u);
    const int id = rig.addRow(QStringLiteral("13800138000"));
    rig.sendTick();
    EXPECT_EQ(rig.status(id), 1);
}

} // namespace
