// The send pass over several gateway sessions ([Gateway] Connections above 1): each answer
// lands on its own row whatever order the answers come in, every row reaches the gateway once,
// and a stop or a lost database with submissions in flight loses none of their answers.
#include "gateway/coSMSClient.h"
#include "spool/ClaimJournal.h"
#include "tests/support/DispatcherRig.h"

#include <algorithm>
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
    void SetUp() override { start(4); }
    void start(int connections) {
        rig.startUpWithConnections(connections);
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
    /**
     * Each of `ids` reached the gateway once and its row holds that answer (with `withSvrId`,
     * the gateway's number too).
     */
    void expectEachSentOnceAndWritten(const std::vector<int>& ids, bool withSvrId = true) {
        std::map<int, int> times;
        const auto svrId = accepted(&times);
        for (int id : ids) {
            EXPECT_EQ(times[id], 1) << "MsgID " << id;
            EXPECT_EQ(rig.status(id), 1) << "MsgID " << id;
            if (withSvrId && svrId.count(id)) {
                EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svrId.at(id))
                    << "MsgID " << id;
            }
        }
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
    // Four sessions at the gateway, the client's own among them.
    EXPECT_EQ(rig.sim.activeSessions().size(), 4u);
    const std::vector<int> ids = addRows(40);
    // The first submission is answered long after the others.
    rig.sim.setBehaviour(Endpoint::Submit, late(400, 1));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();

    const auto svrId = accepted();
    ASSERT_EQ(svrId.size(), ids.size());
    expectEachSentOnceAndWritten(ids);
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

TEST_F(ConcurrentSend, AStopWithSubmissionsInFlightWaitsForTheirAnswersAndGivesTheRestBack) {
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
    // Nothing new started after the stop; the four in flight were answered, written, logged;
    // the rows never sent are pending again, not left for an upkeep.
    const auto svrId = accepted();
    EXPECT_EQ(svrId.size(), 4u);
    int sent = 0, pending = 0;
    for (int id : ids) {
        const int s = rig.status(id);
        if (s == 1) {
            ++sent;
            EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svrId.at(id));
        } else {
            ++pending;
            EXPECT_EQ(s, 0);
            EXPECT_EQ(svrId.count(id), 0u);
        }
    }
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(pending, 16);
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
    EXPECT_EQ(accepted().size(), ids.size());
    expectEachSentOnceAndWritten(ids, false);
}

TEST_F(ConcurrentSend, ARowRefusingItsUpdateKeepsEveryAnswerWrittenWithIt) {
    // Answers written together: when one row's update fails, none of the others written with
    // it may be lost (they would go out again through the upkeep) or land in a transaction
    // never committed.
    const std::vector<int> ids = addRows(40);
    const int refusing = ids[17];
    rig.exec(QStringLiteral("CREATE TRIGGER refuse_once BEFORE UPDATE ON MTSMS WHEN NEW.MsgID=%1 "
                            "AND NEW.CurrStatu=1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                 .arg(refusing));
    rig.sendTick();
    ASSERT_FALSE(rig.d->dbConnected());
    rig.exec(QStringLiteral("DROP TRIGGER refuse_once"));
    EXPECT_GE(rig.d->heldOutcomeCount(), 1);
    // The reconnection writes the kept answers; the upkeep returns the rows never answered.
    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    rig.timers.advance(120000);
    ASSERT_EQ(accepted().size(), ids.size());
    expectEachSentOnceAndWritten(ids);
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
    expectEachSentOnceAndWritten(ids, false);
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
    // The client's own session only: the pool was logged off with the old setting, the
    // client's session among them.
    EXPECT_EQ(rig.sim.activeSessions().size(), 1u);
    const int id = rig.addRow(QStringLiteral("13800138000"));
    rig.sendTick();
    EXPECT_EQ(rig.status(id), 1);
}

TEST_F(ConcurrentSend, TheIncomingPollRidesOnAPoolSessionAndLosesNothing) {
    rig.sim.queueMO({"10657", "13800000001", "one", "t1", "1"});
    rig.sim.clearRequests();
    rig.pollIncoming();
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 1);
    std::vector<GatewaySimulator::Request> polls;
    for (const auto& r : rig.sim.requests())
        if (r.endpoint == Endpoint::MOPoll)
            polls.push_back(r);
    ASSERT_EQ(polls.size(), 1u);
    const auto sessions = rig.sim.activeSessions();
    EXPECT_EQ(sessions.size(), 4u);
    const std::string cookie = polls.front().cookies;
    EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(), [&](const std::string& s) {
        return cookie.find(s) != std::string::npos;
    })) << cookie;

    // The log-on of the session the poll rides on fails: nothing is fetched meanwhile, and
    // every message comes once when it succeeds again.
    rig.sim.queueMO({"10657", "13800000002", "two", "t2", "2"});
    GatewaySimulator::Behaviour down;
    down.fault = GatewaySimulator::Fault::Http500;
    down.remaining = 1;
    rig.sim.setBehaviour(Endpoint::Logon, down);
    rig.host.gwDialog = [] { return false; };
    rig.d->mnuGWSetting_Click();
    rig.timers.advance(100);
    EXPECT_FALSE(rig.d->gwLogon());
    EXPECT_FALSE(rig.d->smsClient()->isMOTimerActive());
    EXPECT_EQ(rig.sim.queuedMOCount(), 1u);
    rig.timers.advance(31000);
    ASSERT_TRUE(rig.d->gwLogon());
    EXPECT_EQ(rig.sim.activeSessions().size(), 4u);
    rig.pollIncoming();
    rig.pollIncoming();
    EXPECT_EQ(rig.sim.queuedMOCount(), 0u);
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 2);
    EXPECT_EQ(rig.count(QStringLiteral("SvrID=2"), QStringLiteral("MOSMS")), 1);
}

// Hundreds of sessions: the gateway sees exactly as many as Connections says, every row reaches
// it once whatever order the answers come in, and a gateway that takes fewer leaves the pass
// the sessions it took.
class ManySessions : public ConcurrentSend {
protected:
    void SetUp() override {}
    void sendAll(const std::vector<int>& ids) {
        const qsizetype mark = rig.host.lines.size();
        for (int tick = 0; tick < 20 && rig.count(QStringLiteral("CurrStatu=0")) > 0; ++tick)
            rig.sendTick();
        expectEachSentOnceAndWritten(ids);
        EXPECT_EQ(submitLines(mark).size(), static_cast<qsizetype>(ids.size()));
    }
};

TEST_F(ManySessions, EveryRowOnceWithAnswersOutOfOrder) {
    start(256);
    EXPECT_EQ(rig.sim.activeSessions().size(), 256u);
    std::size_t logons = 0;
    for (const auto& r : rig.sim.requests())
        logons += r.endpoint == Endpoint::Logon ? 1 : 0;
    EXPECT_EQ(logons, 256u);
    const std::vector<int> ids = addRows(768);
    // The first 300 answers come late, after hundreds of later ones.
    rig.sim.setBehaviour(Endpoint::Submit, late(300, 300));
    sendAll(ids);
}

TEST_F(ManySessions, AStopWithEverySessionInFlightRecordsEachAnswerAndSendsNoMore) {
    start(256);
    const std::vector<int> ids = addRows(600);
    rig.sim.setBehaviour(Endpoint::Submit, late(300));
    bool stopped = false;
    rig.host.onYield = [&] {
        if (!stopped && submitsReceived() >= 256) {
            stopped = true;
            rig.d->QueryUnload(2); // a shutdown while 256 submissions are out
        }
    };
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    rig.host.onYield = nullptr;
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(rig.d->unloaded());
    std::map<int, int> times;
    const auto svrId = accepted(&times);
    // Every submission that reached the gateway was answered and recorded (the first slice's
    // before the stop, the 256 in flight after it), and none started after the stop.
    EXPECT_GE(svrId.size(), 256u);
    EXPECT_EQ(submitsReceived(), svrId.size());
    int sent = 0;
    for (int id : ids) {
        if (rig.status(id) == 1) {
            ++sent;
            EXPECT_EQ(times[id], 1) << "MsgID " << id;
            EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svrId.at(id));
        } else {
            // Given back at the stop: the gateway never had it.
            EXPECT_EQ(rig.status(id), 0) << "MsgID " << id;
            EXPECT_EQ(svrId.count(id), 0u) << "MsgID " << id;
        }
    }
    EXPECT_EQ(sent, static_cast<int>(svrId.size()));
    EXPECT_EQ(submitLines(mark).size(), static_cast<qsizetype>(svrId.size()));
    EXPECT_TRUE(rig.sim.activeSessions().empty()) << "every session logged off";
}

TEST_F(ManySessions, AGatewayRefusingThe200thLogonLeavesThePassTheOthers) {
    rig.sim.setMaxSessions(199);
    start(256);
    ASSERT_TRUE(rig.d->gwLogon());
    EXPECT_EQ(rig.sim.activeSessions().size(), 199u);
    const std::vector<int> ids = addRows(400);
    rig.sim.setBehaviour(Endpoint::Submit, late(50));
    sendAll(ids);
    const QStringList notes = rig.host.diagnostics.filter(QStringLiteral("of 256 sessions"));
    ASSERT_EQ(notes.size(), 1) << notes.join(u'\n').toStdString();
    EXPECT_TRUE(notes.front().contains(QStringLiteral("took 199 of 256")))
        << notes.front().toStdString();
    EXPECT_TRUE(notes.front().contains(QStringLiteral("登录会话数已满")))
        << notes.front().toStdString();
}

// A small [Database] BatchSize and rows several times over: the pass is one stream of slices
// across the batches, claiming the next while the sessions still hold rows of the last.
struct StreamCase {
    int connections;
    int batchSize;
};
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.connections << " sessions, batches of " << c.batchSize;
}

class SlicedStream : public ConcurrentSend, public ::testing::WithParamInterface<StreamCase> {
protected:
    static constexpr int Rows = 300;
    void SetUp() override {
        rig.setConfig(QStringLiteral("Database"), QStringLiteral("BatchSize"),
                      QString::number(GetParam().batchSize));
        start(GetParam().connections);
        ASSERT_EQ(rig.sim.activeSessions().size(),
                  static_cast<std::size_t>(GetParam().connections));
    }
    /**
     * Every row either answered once and written with the gateway's number, or pending again
     * and never at the gateway; none still claimed. Returns the rows sent.
     */
    int expectSentOnceOrPending(const std::vector<int>& ids) {
        std::map<int, int> times;
        const auto svrId = accepted(&times);
        EXPECT_EQ(submitsReceived(), svrId.size()) << "every submission reached it once";
        int sent = 0;
        for (int id : ids) {
            const int s = rig.status(id);
            if (s == 1) {
                ++sent;
                EXPECT_EQ(times[id], 1) << "MsgID " << id;
                EXPECT_EQ(rig.field(id, QStringLiteral("SvrID")).toInt(), svrId.at(id))
                    << "MsgID " << id;
            } else {
                EXPECT_EQ(s, 0) << "MsgID " << id;
                EXPECT_EQ(svrId.count(id), 0u) << "MsgID " << id;
            }
        }
        EXPECT_EQ(sent, static_cast<int>(svrId.size()));
        return sent;
    }
};

TEST_P(SlicedStream, EveryRowGoesOutOnceAndIsWrittenInOnePass) {
    const std::vector<int> ids = addRows(Rows);
    rig.sim.setBehaviour(Endpoint::Submit, late(20));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu<>1")), 0) << "one pass sends every row";
    EXPECT_EQ(expectSentOnceOrPending(ids), Rows);
    EXPECT_EQ(submitLines(mark).size(), Rows);
    // Nothing is left for a restart to give back or write.
    const ClaimJournal journal(ClaimJournal::fileFor(rig.paths.iniFile));
    EXPECT_TRUE(journal.leftOver(rig.clock.now()).isEmpty());
}

TEST_P(SlicedStream, AStopInTheStreamLeavesEveryRowAnsweredOrPendingAndNoneSentTwice) {
    const std::vector<int> ids = addRows(Rows);
    rig.sim.setBehaviour(Endpoint::Submit, late(100));
    // Several slices through: rows of more than one on the wire, some waiting in the pool.
    const std::size_t stopAt =
        static_cast<std::size_t>(5 * GetParam().batchSize + 2 * GetParam().connections);
    bool stopped = false;
    rig.host.onYield = [&] {
        if (!stopped && submitsReceived() >= stopAt) {
            stopped = true;
            rig.d->QueryUnload(2);
        }
    };
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    rig.host.onYield = nullptr;
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(rig.d->unloaded());
    const int sent = expectSentOnceOrPending(ids);
    EXPECT_GE(sent, static_cast<int>(stopAt));
    EXPECT_LT(sent, Rows);
    EXPECT_EQ(submitLines(mark).size(), sent);
    EXPECT_TRUE(rig.sim.activeSessions().empty()) << "every session logged off";
    EXPECT_TRUE(
        ClaimJournal(ClaimJournal::fileFor(rig.paths.iniFile)).leftOver(rig.clock.now()).isEmpty());

    // The next run sends the rest, each once.
    rig.sim.clearBehaviours();
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.startUp();
    for (int tick = 0; tick < 5 && rig.count(QStringLiteral("CurrStatu=0")) > 0; ++tick)
        rig.sendTick();
    EXPECT_EQ(expectSentOnceOrPending(ids), Rows);
}

INSTANTIATE_TEST_SUITE_P(ConcurrentSend, SlicedStream,
                         ::testing::Values(StreamCase{4, 7}, StreamCase{8, 7}, StreamCase{8, 1}));

// The gateway took only the client's session of two; the incoming poll rides on it while a row
// waits in the pool: that row still goes out, and the pass ends.
TEST_F(ManySessions, APollWhileARowWaitsOnTheOnlySessionLeavesNoRowBehind) {
    rig.sim.setMaxSessions(1);
    start(2);
    ASSERT_TRUE(rig.d->gwLogon());
    const std::vector<int> ids = addRows(2);
    rig.sim.setBehaviour(Endpoint::Submit, late(200));
    bool polled = false;
    int yields = 0;
    rig.host.onYield = [&] {
        if (!polled) {
            polled = true;
            rig.pollIncoming();
        }
        if (++yields == 300)
            rig.d->QueryUnload(2); // the pass would spin on for ever
    };
    rig.sendTick();
    rig.host.onYield = nullptr;
    EXPECT_LT(yields, 300) << "the pass ended by itself";
    for (int id : ids)
        EXPECT_EQ(rig.status(id), 1) << "MsgID " << id;
}

// A row held too long goes back to pending, but only the rows as old as it: young ones of later
// slices stay this station's, so a stop soon after never takes back rows another station has
// claimed since (and may have on the wire).
TEST_F(ManySessions, RowsGivenBackInTheStreamAreNotTakenBackFromAnotherStation) {
    rig.setConfig(QStringLiteral("Database"), QStringLiteral("BatchSize"), QStringLiteral("7"));
    start(2);
    const std::vector<int> ids = addRows(200);
    rig.sim.setBehaviour(Endpoint::Submit, late(20));
    std::set<int> claimedBefore;
    QStringList givenBack;
    rig.host.onYield = [&] {
        if (!givenBack.isEmpty())
            return;
        std::set<int> claimed;
        for (int id : ids) {
            const int s = rig.status(id);
            if (s == -1)
                claimed.insert(id);
            else if (s == 0 && claimedBefore.count(id))
                givenBack << QString::number(id);
        }
        if (givenBack.isEmpty()) {
            claimedBefore = claimed;
            rig.clock.advanceSecs(3); // a slow gateway: the rows held grow old
            return;
        }
        // Another station claims what this one gave back; then this one stops.
        rig.exec(QStringLiteral("UPDATE MTSMS SET CurrStatu=-1 WHERE CurrStatu=0 AND MsgID IN (%1)")
                     .arg(givenBack.join(u',')));
        rig.d->QueryUnload(2);
    };
    rig.sendTick();
    rig.host.onYield = nullptr;
    ASSERT_FALSE(givenBack.isEmpty()) << "rows held too long went back";
    for (const QString& id : givenBack)
        EXPECT_EQ(rig.status(id.toInt()), -1)
            << "MsgID " << id.toStdString() << ": the other station's claim was taken back";
}

} // namespace
