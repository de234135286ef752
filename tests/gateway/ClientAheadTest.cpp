// A submission sent ahead of its SubmitMsg: one request, its answer reported as SubmitMsg
// always reports it, and other requests of the client waiting their turn.
#include "ClientTestFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <limits>

namespace {

using Endpoint = GatewaySimulator::Endpoint;
using Behaviour = GatewaySimulator::Behaviour;
using Fault = GatewaySimulator::Fault;

std::vector<GatewaySimulator::Request> submits(const GatewaySimulator& sim) {
    std::vector<GatewaySimulator::Request> out;
    for (const auto& r : sim.requests())
        if (r.endpoint == Endpoint::Submit)
            out.push_back(r);
    return out;
}

/** What a host sees of one submission. */
struct Seen {
    qint64 rc = 0;
    QString errMsg;
    QStringList events;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.rc << " " << s.errMsg.toStdString() << " [" << s.events.join(u'|').toStdString()
        << "]";
}

TEST_F(ClientTest, TheRequestGoesOutAtOnceAndItsSubmitMsgTakesTheAnswer) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    const QString before = client->ErrMsg();
    ASSERT_TRUE(
        client->SubmitMsgAhead(7, QStringLiteral("13800138000"), QStringLiteral("hi"), QString()));
    // On the wire before anything asks for it; nothing reported yet.
    const QDeadlineTimer bound(5000);
    while (submits(sim).empty() && !bound.hasExpired())
        QThread::msleep(1);
    ASSERT_EQ(submits(sim).size(), 1u);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(client->ErrMsg(), before);

    const qint32 rc =
        client->SubmitMsg(7, QStringLiteral("13800138000"), QStringLiteral("hi"), QString());
    ASSERT_EQ(sim.submitted().size(), 1u);
    EXPECT_EQ(rc, sim.submitted()[0].svrId);
    EXPECT_EQ(submits(sim).size(), 1u);
    // Same connection as the log-on.
    EXPECT_EQ(submits(sim)[0].remotePort, sim.requests()[0].remotePort);
}

TEST_F(ClientTest, OtherRequestsWaitForTheAnswerSentAheadAndLeaveItToItsSubmitMsg) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    sim.queueMO(mo("13900000001", "ping", "55"));
    ASSERT_TRUE(
        client->SubmitMsgAhead(8, QStringLiteral("13800138000"), QStringLiteral("x"), QString()));
    // An incoming poll and a new log-on (a settings change) come before the row is read.
    QString a, b, c, t;
    qint64 id = 0;
    clock.advanceSecs(10);
    client->CheckMOMsg(a, b, c, t, id);
    EXPECT_EQ(c, QStringLiteral("ping"));
    ASSERT_EQ(logon(), 0);

    const qint32 rc =
        client->SubmitMsg(8, QStringLiteral("13800138000"), QStringLiteral("x"), QString());
    ASSERT_EQ(sim.submitted().size(), 1u);
    EXPECT_EQ(rc, sim.submitted()[0].svrId);
    const auto reqs = sim.requests();
    ASSERT_GE(reqs.size(), 4u);
    EXPECT_EQ(reqs[1].endpoint, Endpoint::Submit);
    EXPECT_EQ(reqs[2].endpoint, Endpoint::MOPoll);
    // Never asked a second time, not even under the new log-on.
    EXPECT_EQ(submits(sim).size(), 1u);
}

/** Waits (bounded) until the simulator has had `n` submits. */
bool waitForSubmits(const GatewaySimulator& sim, size_t n) {
    const QDeadlineTimer bound(5000);
    while (submits(sim).size() < n && !bound.hasExpired())
        QThread::msleep(1);
    return submits(sim).size() >= n;
}

// Two sent ahead: the second goes out the moment the first answer is in, with nobody asking;
// each SubmitMsg takes its own answer, in order; a third waits for room.
TEST_F(ClientTest, TheSecondSentAheadGoesOutAsSoonAsTheFirstIsAnswered) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    ASSERT_TRUE(
        client->SubmitMsgAhead(31, QStringLiteral("13800138001"), QStringLiteral("a"), QString()));
    ASSERT_TRUE(
        client->SubmitMsgAhead(32, QStringLiteral("13800138002"), QStringLiteral("b"), QString()));
    EXPECT_FALSE(
        client->SubmitMsgAhead(33, QStringLiteral("13800138003"), QStringLiteral("c"), QString()));
    ASSERT_TRUE(waitForSubmits(sim, 2));
    EXPECT_TRUE(events.isEmpty());
    const auto accepted = sim.submitted();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(accepted[0].msgId, "31");
    EXPECT_EQ(accepted[1].msgId, "32");
    // Already out: no taking it back.
    EXPECT_FALSE(
        client->WithdrawAhead(32, QStringLiteral("13800138002"), QStringLiteral("b"), QString()));
    EXPECT_EQ(client->SubmitMsg(31, QStringLiteral("13800138001"), QStringLiteral("a"), QString()),
              accepted[0].svrId);
    EXPECT_EQ(client->SubmitMsg(32, QStringLiteral("13800138002"), QStringLiteral("b"), QString()),
              accepted[1].svrId);
    EXPECT_EQ(submits(sim).size(), 2u);
}

// Behind a request that failed (as one a stop abandons), the next waits until its SubmitMsg asks
// for it, and can be taken back unsent meanwhile.
TEST_F(ClientTest, BehindAFailedRequestTheNextWaitsToBeAskedForOrTakenBack) {
    for (const bool askForIt : {true, false}) {
        SCOPED_TRACE(askForIt ? "asked for" : "taken back");
        sim.clearRequests();
        ASSERT_EQ(logon(), 0);
        client->setAutoMOCheck(false);
        Behaviour broken;
        broken.fault = Fault::Http500;
        sim.queueBehaviour(Endpoint::Submit, broken);
        ASSERT_TRUE(client->SubmitMsgAhead(41, QStringLiteral("13800138001"), QStringLiteral("a"),
                                           QString()));
        ASSERT_TRUE(client->SubmitMsgAhead(42, QStringLiteral("13800138002"), QStringLiteral("b"),
                                           QString()));
        EXPECT_LT(
            client->SubmitMsg(41, QStringLiteral("13800138001"), QStringLiteral("a"), QString()),
            0);
        QThread::msleep(100);
        EXPECT_EQ(submits(sim).size(), 1u) << "the second went out unasked";
        if (askForIt) {
            EXPECT_GT(client->SubmitMsg(42, QStringLiteral("13800138002"), QStringLiteral("b"),
                                        QString()),
                      0);
            EXPECT_EQ(submits(sim).size(), 2u);
        } else {
            EXPECT_TRUE(client->WithdrawAhead(42, QStringLiteral("13800138002"),
                                              QStringLiteral("b"), QString()));
            // Asked afresh, as any message not sent ahead.
            EXPECT_GT(client->SubmitMsg(43, QStringLiteral("13800138003"), QStringLiteral("c"),
                                        QString()),
                      0);
            const auto reqs = submits(sim);
            ASSERT_EQ(reqs.size(), 2u);
            EXPECT_EQ(sim.submitted().back().msgId, "43");
        }
    }
}

// The failed answer may come in before the next request is even handed over: that one waits
// for its SubmitMsg all the same.
TEST_F(ClientTest, ARequestHandedOverAfterAFailedAnswerWaitsToBeAskedFor) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    Behaviour broken;
    broken.fault = Fault::Http500;
    sim.queueBehaviour(Endpoint::Submit, broken);
    ASSERT_TRUE(
        client->SubmitMsgAhead(51, QStringLiteral("13800138001"), QStringLiteral("a"), QString()));
    ASSERT_TRUE(waitForSubmits(sim, 1));
    QThread::msleep(100); // the refusal is in by now
    ASSERT_TRUE(
        client->SubmitMsgAhead(52, QStringLiteral("13800138002"), QStringLiteral("b"), QString()));
    QThread::msleep(100);
    EXPECT_EQ(submits(sim).size(), 1u) << "the second went out unasked";
    EXPECT_LT(client->SubmitMsg(51, QStringLiteral("13800138001"), QStringLiteral("a"), QString()),
              0);
    EXPECT_GT(client->SubmitMsg(52, QStringLiteral("13800138002"), QStringLiteral("b"), QString()),
              0);
    EXPECT_EQ(submits(sim).size(), 2u);
}

TEST_F(ClientTest, ARefusedAddressSendsNothingAhead) {
    ASSERT_EQ(logon(), 0);
    EXPECT_FALSE(
        client->SubmitMsgAhead(9, QStringLiteral("138-0000"), QStringLiteral("x"), QString()));
    EXPECT_EQ(client->SubmitMsg(9, QStringLiteral("138-0000"), QStringLiteral("x"), QString()), -2);
    EXPECT_TRUE(submits(sim).empty());
}

TEST_F(ClientTest, AnAnswerSentAheadIsReportedAsTheSameSubmissionSentInTheUsualWay) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    const auto answer = [](const char* result, const char* message) {
        Behaviour b;
        b.result = result;
        b.message = message;
        return b;
    };
    const auto fault = [](Fault f) {
        Behaviour b;
        b.fault = f;
        return b;
    };
    const auto body = [](const char* text) {
        Behaviour b;
        b.body = text;
        return b;
    };
    // Read once on the transfer thread: every reply it cannot read is reported the same way.
    const std::vector<std::pair<const char*, Behaviour>> cases = {
        {"accepted", Behaviour()},
        {"refused", answer("0", "no credit")},
        {"session gone", answer("-10", "please log on")},
        {"past 32 bits", answer("9223372036854775807", "ok")},
        {"http 500", fault(Fault::Http500)},
        {"not xml", fault(Fault::NotXml)},
        {"malformed", fault(Fault::MalformedXml)},
        {"children missing", fault(Fault::MissingChildren)},
        {"html page", fault(Fault::HtmlPage)},
        {"elements in the number", body("<r><a><b>1</b></a><c>x</c></r>")},
        {"bytes not in the named encoding",
         body("<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a>1</a><c>\xff\xfe</c></r>")},
        {"dropped", fault(Fault::DropConnection)},
    };
    qint32 msgId = 100;
    const auto run = [&](bool ahead) {
        const qint32 id = ++msgId;
        events.clear();
        if (ahead)
            client->SubmitMsgAhead(id, QStringLiteral("13800138000"), QStringLiteral("y"),
                                   QString());
        Seen s;
        s.rc = client->SubmitMsg(id, QStringLiteral("13800138000"), QStringLiteral("y"), QString());
        s.errMsg = client->ErrMsg();
        s.events = events;
        if (s.rc > 0 && s.rc != std::numeric_limits<qint64>::max())
            s.rc = 1; // the gateway's numbers count up
        return s;
    };
    for (const auto& [name, behaviour] : cases) {
        sim.setBehaviour(Endpoint::Submit, behaviour);
        const Seen usual = run(false);
        const Seen ahead = run(true);
        EXPECT_EQ(ahead, usual) << name;
        sim.clearBehaviours();
    }
    // And a gateway that is gone altogether.
    sim.stop();
    const Seen usual = run(false);
    const Seen ahead = run(true);
    EXPECT_LT(usual.rc, 0);
    EXPECT_EQ(ahead, usual);
}

TEST_F(ClientTest, ARequestWorkedOutBeforeANewLogOnIsWorkedOutAfresh) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    sim.addAccount("other", "pw2");
    client->PrepareSubmit(21, QStringLiteral("13800138000"), QStringLiteral("a"), QString());
    client->PrepareSubmit(22, QStringLiteral("13800138001"), QStringLiteral("b"), QString());
    ASSERT_EQ(client->Logon(QStringLiteral("other"), QStringLiteral("pw2"), host()), 0);
    EXPECT_GT(client->SubmitMsg(22, QStringLiteral("13800138001"), QStringLiteral("b"), QString()),
              0);
    // Worked out for one message, the request serves that one only.
    ASSERT_TRUE(
        client->SubmitMsgAhead(23, QStringLiteral("13800138002"), QStringLiteral("c"), QString()));
    EXPECT_GT(client->SubmitMsg(23, QStringLiteral("13800138002"), QStringLiteral("c"), QString()),
              0);
    const auto sent = submits(sim);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].param("UID"), "other");
    EXPECT_EQ(sent[0].param("MsgID"), "22");
    EXPECT_EQ(sent[1].param("MsgID"), "23");
    EXPECT_EQ(sent[1].param("DesAddr"), "13800138002");
}

// The caller writes the previous row meanwhile; a database that takes longer than the request's
// time-out must not turn an answer that came in time into a failure (the row would be sent
// again), nor keep a caller waiting on a gateway that never answered.
TEST_F(ClientTest, AnAnswerThatCameWhileTheCallerWasBusyIsTakenAfterTheTimeOut) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    client->setRequestTimeouts(2000, 300);
    ASSERT_TRUE(
        client->SubmitMsgAhead(11, QStringLiteral("13800138000"), QStringLiteral("z"), QString()));
    QThread::msleep(600); // busy elsewhere, past the time-out
    const qint32 rc =
        client->SubmitMsg(11, QStringLiteral("13800138000"), QStringLiteral("z"), QString());
    ASSERT_EQ(sim.submitted().size(), 1u);
    EXPECT_EQ(rc, sim.submitted()[0].svrId);

    Behaviour silent;
    silent.delay = std::chrono::milliseconds(3000);
    sim.setBehaviour(Endpoint::Submit, silent);
    ASSERT_TRUE(
        client->SubmitMsgAhead(12, QStringLiteral("13800138000"), QStringLiteral("z"), QString()));
    QThread::msleep(600);
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(client->SubmitMsg(12, QStringLiteral("13800138000"), QStringLiteral("z"), QString()),
              -(100000 + 28)); // libcurl's time-out
    EXPECT_LT(waited.elapsed(), 1500);
}

} // namespace
