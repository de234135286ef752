// The pool of gateway sessions: answers matched to their submissions whatever order they come
// in, one log-on and cookie per session, a log-off that waits for the requests in flight, and
// replies read exactly as the one client reads them. The transfers run on the pool's own
// threads: answers that come while nobody collects are kept in order, an abandoned request
// ends without the caller driving it, and the pool goes away cleanly with requests out.
#include "ClientTestFixture.h"
#include "gateway/GatewayFailure.h"
#include "gateway/GatewaySessionPool.h"
#include "gateway/GatewayUrls.h"
#include "gateway/HttpFetcher.h"

#include <QElapsedTimer>
#include <algorithm>
#include <curl/curl.h>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

using Endpoint = GatewaySimulator::Endpoint;
using Fault = GatewaySimulator::Fault;

class SessionPoolTest : public ClientTest {
protected:
    std::unique_ptr<GatewaySessionPool> makePool(int k) {
        auto pool = std::make_unique<GatewaySessionPool>(k);
        pool->setRequestTimeouts(2000, 5000);
        return pool;
    }
    qint32 logon(GatewaySessionPool& pool) {
        return pool.Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd), host());
    }
    /** Collects until `count` results have come (bounded). */
    static QVector<GatewaySessionPool::Result> collectAll(GatewaySessionPool& pool, int count) {
        QVector<GatewaySessionPool::Result> all;
        QElapsedTimer t;
        t.start();
        while (all.size() < count && t.elapsed() < 10000)
            all += pool.collect(100);
        return all;
    }
    /** Waits (bounded) for `done` without calling into the pool's collect(). */
    static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::size_t submitsReceived() const {
        std::size_t n = 0;
        for (const auto& r : sim.requests())
            n += r.endpoint == Endpoint::Submit ? 1 : 0;
        return n;
    }
    static GatewaySimulator::Behaviour late(int ms, int remaining = -1) {
        GatewaySimulator::Behaviour b;
        b.delay = std::chrono::milliseconds(ms);
        b.remaining = remaining;
        return b;
    }
};

TEST_F(SessionPoolTest, AnswersArrivingOutOfOrderKeepTheirSubmissions) {
    auto pool = makePool(4);
    ASSERT_GE(logon(*pool), 0);
    // The first submit to reach the gateway is answered last.
    GatewaySimulator::Behaviour late;
    late.delay = std::chrono::milliseconds(400);
    late.remaining = 1;
    sim.setBehaviour(Endpoint::Submit, late);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pool->hasFreeSession());
        ASSERT_TRUE(pool->submit(100 + i, 7000 + i, QStringLiteral("1380013800%1").arg(i),
                                 QStringLiteral("第%1条").arg(i), QString()));
    }
    EXPECT_FALSE(pool->hasFreeSession());
    EXPECT_FALSE(pool->submit(999, 1, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    const auto results = collectAll(*pool, 4);
    ASSERT_EQ(results.size(), 4);
    std::string firstArrived;
    for (const auto& r : sim.requests())
        if (r.endpoint == Endpoint::Submit && firstArrived.empty())
            firstArrived = r.param("MsgID");
    EXPECT_EQ(std::to_string(results.back().iMsgID), firstArrived)
        << "the delayed answer came last";
    std::map<std::string, std::int64_t> svrIdOf;
    for (const auto& s : sim.submitted())
        svrIdOf[s.msgId] = s.svrId;
    ASSERT_EQ(svrIdOf.size(), 4u);
    std::set<qint64> tags;
    for (const auto& r : results) {
        tags.insert(r.tag);
        EXPECT_EQ(r.iMsgID, 7000 + (r.tag - 100));
        EXPECT_EQ(r.rc, svrIdOf.at(std::to_string(r.iMsgID)));
        EXPECT_EQ(r.sErrMsg, QStringLiteral("提交成功！"));
        EXPECT_TRUE(r.events.isEmpty());
    }
    EXPECT_EQ(tags.size(), 4u);
    EXPECT_EQ(pool->inFlight(), 0);
}

TEST_F(SessionPoolTest, AnswersArrivingWhileNobodyCollectsAreKeptInTheOrderTheyCame) {
    // Six sessions: more than one worker thread, so the answers come from different threads.
    auto pool = makePool(6);
    ASSERT_GE(logon(*pool), 0);
    // Three submits out at once, answered last-sent first: 1 after 1.6 s, 2 after 0.8 s, 3 now.
    sim.setBehaviour(Endpoint::Submit, late(1600, 1));
    ASSERT_TRUE(pool->submit(1, 11, QStringLiteral("13800138001"), QStringLiteral("a"), {}));
    ASSERT_TRUE(waitFor([&] { return submitsReceived() == 1; }));
    sim.setBehaviour(Endpoint::Submit, late(800, 1));
    ASSERT_TRUE(pool->submit(2, 12, QStringLiteral("13800138002"), QStringLiteral("b"), {}));
    ASSERT_TRUE(waitFor([&] { return submitsReceived() == 2; }));
    sim.clearBehaviour(Endpoint::Submit);
    ASSERT_TRUE(pool->submit(3, 13, QStringLiteral("13800138003"), QStringLiteral("c"), {}));
    // Nobody collects meanwhile: the pool's threads take every answer and free the sessions.
    ASSERT_TRUE(waitFor([&] { return pool->ready() == 3; }));
    EXPECT_EQ(pool->inFlight(), 0);
    EXPECT_TRUE(pool->hasFreeSession());
    const auto results = pool->collect(0);
    ASSERT_EQ(results.size(), 3);
    std::map<std::string, std::int64_t> svrIdOf;
    for (const auto& s : sim.submitted())
        svrIdOf[s.msgId] = s.svrId;
    std::vector<qint64> order;
    for (const auto& r : results) {
        order.push_back(r.tag);
        EXPECT_EQ(r.iMsgID, 10 + r.tag);
        EXPECT_EQ(r.rc, svrIdOf.at(std::to_string(r.iMsgID)));
    }
    EXPECT_EQ(order, (std::vector<qint64>{3, 2, 1}));
    EXPECT_TRUE(pool->collect(0).isEmpty()) << "each result is handed back once";
}

TEST_F(SessionPoolTest, AnAbandonedRequestEndsWithoutTheCallerDrivingIt) {
    auto pool = std::make_unique<GatewaySessionPool>(2);
    pool->setRequestTimeouts(2000, 60000);
    ASSERT_GE(logon(*pool), 0);
    sim.setBehaviour(Endpoint::Submit, late(30000));
    ASSERT_TRUE(pool->submit(1, 21, QStringLiteral("13800138000"), QStringLiteral("a"), {}));
    ASSERT_TRUE(pool->submit(2, 22, QStringLiteral("13800138001"), QStringLiteral("b"), {}));
    ASSERT_TRUE(waitFor([&] { return submitsReceived() == 2; }));
    // As a stop signal does: both end long before the gateway (or their time-out) would answer.
    HttpFetcher::abandonRequestsInFlight();
    ASSERT_TRUE(waitFor([&] { return pool->ready() == 2; }));
    const qint32 aborted = -(TransportErrorBase + CURLE_ABORTED_BY_CALLBACK);
    for (const auto& r : pool->collect(0)) {
        EXPECT_EQ(r.rc, aborted);
        EXPECT_TRUE(r.sErrMsg.startsWith(QStringLiteral("SubmitMsg 发生异常！")))
            << r.sErrMsg.toStdString();
        ASSERT_EQ(r.events.size(), 2);
        EXPECT_EQ(r.events[0].iErrNum, aborted);
    }
    // Requests started afterwards run normally: the stop's log-off reaches the gateway.
    sim.clearBehaviour(Endpoint::Submit);
    pool->Logout();
    EXPECT_TRUE(sim.activeSessions().empty());
}

TEST_F(SessionPoolTest, DestroyedWithRequestsInFlightItWaitsForThemAndLogsOff) {
    auto pool = makePool(6); // more than one worker thread to end
    ASSERT_GE(logon(*pool), 0);
    EXPECT_EQ(sim.activeSessions().size(), 6u);
    sim.setBehaviour(Endpoint::Submit, late(300));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(
            pool->submit(i, 31 + i, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    pool.reset();
    EXPECT_EQ(sim.submitted().size(), 6u) << "every submit was answered before the log-off";
    EXPECT_TRUE(sim.activeSessions().empty());
    const auto requests = sim.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().endpoint, Endpoint::Logout);
}

TEST_F(SessionPoolTest, TextsFromThePoolsThreadNeverShowThePassword) {
    auto pool = makePool(2);
    ASSERT_GE(logon(*pool), 0);
    GatewaySimulator::Behaviour echo;
    echo.result = "-9";
    echo.message = std::string("refused PWD=") + Pwd + " for " + Pwd;
    sim.setBehaviour(Endpoint::Submit, echo);
    ASSERT_TRUE(pool->submit(1, 41, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    const auto results = collectAll(*pool, 1);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].rc, -9);
    EXPECT_FALSE(results[0].sErrMsg.contains(QStringLiteral("pa55w0rd")))
        << results[0].sErrMsg.toStdString();
    EXPECT_TRUE(results[0].sErrMsg.contains(QStringLiteral("******")))
        << results[0].sErrMsg.toStdString();
    ASSERT_EQ(results[0].events.size(), 1);
    EXPECT_FALSE(results[0].events[0].sErrMsg.contains(QStringLiteral("pa55w0rd")));
}

TEST_F(SessionPoolTest, EverySessionLogsOnWithItsOwnCookieAndLogsOff) {
    auto pool = makePool(3);
    ASSERT_GE(logon(*pool), 0);
    EXPECT_TRUE(pool->isLogon());
    const auto sessions = sim.activeSessions();
    ASSERT_EQ(sessions.size(), 3u);
    // Three submits at once go out on three sessions, each with its own cookie.
    GatewaySimulator::Behaviour slow;
    slow.delay = std::chrono::milliseconds(200);
    sim.setBehaviour(Endpoint::Submit, slow);
    sim.clearRequests();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool->submit(i, i + 1, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    ASSERT_EQ(collectAll(*pool, 3).size(), 3);
    std::set<std::string> cookies;
    for (const auto& r : sim.requests())
        cookies.insert(r.cookies);
    EXPECT_EQ(cookies.size(), 3u);
    for (const std::string& c : cookies)
        EXPECT_NE(c.find(GatewaySimulator::sessionCookieName()), std::string::npos) << c;
    pool->Logout();
    EXPECT_FALSE(pool->isLogon());
    EXPECT_TRUE(sim.activeSessions().empty());
}

TEST_F(SessionPoolTest, TheClientsRequestsRideOnTheSharedFirstSession) {
    auto pool = makePool(3);
    pool->shareFirstWithClient();
    const GatewayUrls urls =
        GatewayUrls::build(host(), QString::fromUtf8(Uid), QString::fromUtf8(Pwd));
    // The client's log-on first, then the pool's: three sessions in all, not four.
    EXPECT_NE(pool->fetchOnFirst(urls.logon.toUtf8()).body.indexOf("<Result>0</Result>"), -1);
    ASSERT_GE(logon(*pool), 0);
    const auto sessions = sim.activeSessions();
    ASSERT_EQ(sessions.size(), 3u);
    sim.clearRequests();
    // The shared session submits like the others: three at once.
    sim.setBehaviour(Endpoint::Submit, late(200, 3));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool->submit(i, i + 1, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    EXPECT_FALSE(pool->hasFreeSession());
    // The poll waits for the shared session's submit, then goes on its cookie.
    sim.queueMO({"10657", "13800000001", "hi", "t", "7"});
    EXPECT_NE(pool->fetchOnFirst(urls.moMsg.toUtf8()).body.indexOf("<SvrID>7</SvrID>"), -1);
    EXPECT_EQ(collectAll(*pool, 3).size(), 3);
    std::string pollCookie;
    for (const auto& r : sim.requests())
        if (r.endpoint == Endpoint::MOPoll)
            pollCookie = r.cookies;
    EXPECT_TRUE(std::any_of(sessions.begin(), sessions.end(), [&](const std::string& s) {
        return pollCookie.find(s) != std::string::npos;
    })) << pollCookie;
    // The pool logs off its own two; the client logs off the shared one.
    pool->Logout();
    EXPECT_EQ(sim.activeSessions().size(), 1u);
    EXPECT_NE(pool->fetchOnFirst(urls.exit.toUtf8()).body.indexOf("<Result>0</Result>"), -1);
    EXPECT_TRUE(sim.activeSessions().empty());
}

TEST_F(SessionPoolTest, SessionsTheGatewayRefusesSubmitNothing) {
    sim.setMaxSessions(2);
    auto pool = makePool(4);
    EXPECT_GE(logon(*pool), 0);
    EXPECT_TRUE(pool->isLogon());
    EXPECT_EQ(pool->usable(), 2);
    EXPECT_EQ(pool->logonText(), QStringLiteral("登录会话数已满！"));
    sim.setBehaviour(Endpoint::Submit, late(200, 2));
    EXPECT_TRUE(pool->submit(0, 1, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    EXPECT_TRUE(pool->submit(1, 2, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    EXPECT_FALSE(pool->hasFreeSession());
    EXPECT_FALSE(pool->submit(2, 3, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    EXPECT_EQ(collectAll(*pool, 2).size(), 2);
    pool->Logout();
    EXPECT_TRUE(sim.activeSessions().empty());
    // None at all: the log-on fails with the refusal.
    sim.setMaxSessions(0);
    sim.removeAccount(Uid);
    EXPECT_EQ(logon(*pool), -2);
    EXPECT_FALSE(pool->isLogon());
}

TEST_F(SessionPoolTest, ARefusedAccountFailsTheLogonWithTheGatewaysText) {
    sim.removeAccount(Uid);
    auto pool = makePool(2);
    EXPECT_EQ(logon(*pool), -2);
    EXPECT_EQ(pool->logonText(), QStringLiteral("帐号或密码错误！"));
    EXPECT_FALSE(pool->isLogon());
}

TEST_F(SessionPoolTest, LogoutWaitsForTheRequestsInFlightAndKeepsTheirAnswers) {
    auto pool = makePool(2);
    ASSERT_GE(logon(*pool), 0);
    GatewaySimulator::Behaviour slow;
    slow.delay = std::chrono::milliseconds(300);
    sim.setBehaviour(Endpoint::Submit, slow);
    ASSERT_TRUE(pool->submit(1, 11, QStringLiteral("13800138000"), QStringLiteral("a"), {}));
    ASSERT_TRUE(pool->submit(2, 12, QStringLiteral("13800138001"), QStringLiteral("b"), {}));
    pool->Logout();
    EXPECT_EQ(pool->inFlight(), 0);
    EXPECT_EQ(pool->ready(), 2);
    EXPECT_TRUE(sim.activeSessions().empty());
    const auto results = pool->collect(0);
    ASSERT_EQ(results.size(), 2);
    for (const auto& r : results)
        EXPECT_GT(r.rc, 0);
    // The log-offs went out after both submits had been answered.
    const auto requests = sim.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().endpoint, Endpoint::Logout);
}

TEST_F(SessionPoolTest, RepliesAreReadAsTheOneClientReadsThem) {
    // Each case once through coSMSClient and once through the pool: same number, same text,
    // same reports, and nothing sent for a refused address.
    struct Case {
        const char* name;
        QString desAddr;
        QString extAddr;
        std::optional<GatewaySimulator::Behaviour> reply;
    };
    const auto steer = [](Fault f, const char* result = nullptr) {
        GatewaySimulator::Behaviour b;
        b.fault = f;
        if (result)
            b.result = result;
        return b;
    };
    GatewaySimulator::Behaviour refused;
    refused.result = "-7";
    refused.message = "余额不足";
    GatewaySimulator::Behaviour leading;
    leading.result = " 12abc";
    GatewaySimulator::Behaviour wide;
    wide.result = "2147483648";
    GatewaySimulator::Behaviour nested;
    nested.body = "<?xml version=\"1.0\"?><R><N><V>1001</V></N><M>m</M></R>";
    const std::vector<Case> cases = {
        {"accepted", QStringLiteral("13800138000"), {}, std::nullopt},
        {"leading number", QStringLiteral("13800138000"), {}, leading},
        {"gateway refusal below -1", QStringLiteral("13800138000"), {}, refused},
        {"bad destination", QStringLiteral("138-0013-8000"), {}, std::nullopt},
        {"bad extension", QStringLiteral("13800138000"), QStringLiteral("-1"), std::nullopt},
        {"HTTP 500", QStringLiteral("13800138000"), {}, steer(Fault::Http500)},
        {"not XML", QStringLiteral("13800138000"), {}, steer(Fault::NotXml)},
        {"missing children", QStringLiteral("13800138000"), {}, steer(Fault::MissingChildren)},
        {"number past 32 bits", QStringLiteral("13800138000"), {}, wide},
        {"HTML page", QStringLiteral("13800138000"), {}, steer(Fault::HtmlPage)},
        {"number holding elements", QStringLiteral("13800138000"), {}, nested},
    };
    ASSERT_GE(ClientTest::logon(), 0);
    auto pool = makePool(1);
    ASSERT_GE(logon(*pool), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](const std::function<void()>& submit) {
            if (c.reply)
                sim.setBehaviour(Endpoint::Submit, *c.reply);
            else
                sim.clearBehaviour(Endpoint::Submit);
            sim.setNextMessageId(5000);
            const std::size_t before = sim.requestCount();
            submit();
            return sim.requestCount() - before;
        };
        events.clear();
        qint64 clientRc = 0;
        const std::size_t clientRequests = run([&] {
            clientRc = client->SubmitMsg(42, c.desAddr, QStringLiteral("内容"), c.extAddr);
        });
        QVector<GatewaySessionPool::Result> results;
        const std::size_t poolRequests = run([&] {
            ASSERT_TRUE(pool->submit(1, 42, c.desAddr, QStringLiteral("内容"), c.extAddr));
            results = collectAll(*pool, 1);
        });
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results[0].rc, clientRc);
        EXPECT_EQ(results[0].sErrMsg, client->ErrMsg());
        QStringList poolEvents;
        for (const auto& e : results[0].events)
            poolEvents << QStringLiteral("Error(%1,%2)").arg(e.iErrNum).arg(e.sErrMsg);
        EXPECT_EQ(poolEvents, events);
        EXPECT_EQ(poolRequests, clientRequests);
    }
}

// Submissions queued with every session busy: the worker of the session that frees first
// starts the next one without the caller (who collects nothing meanwhile), no more wait than
// the queue's depth for each session that may submit, and every one is answered once. A
// session the gateway refused takes no waiting submission and makes no room for one.
TEST_F(SessionPoolTest, QueuedSubmissionsStartAsSessionsFreeAndEachIsAnsweredOnce) {
    struct Case {
        int sessions;
        int gatewayTakes; // sessions the gateway admits (0: all)
        int depth;        // waiting submissions per session
    };
    qint64 base = 0; // MsgIDs of each case its own: the simulator keeps every submission
    for (const Case c : {Case{2, 0, 1}, Case{4, 0, 1}, Case{6, 0, 1}, Case{4, 2, 1}, Case{2, 0, 3},
                         Case{4, 2, 4}}) {
        base += 1000;
        SCOPED_TRACE(testing::Message() << c.sessions << " sessions, gateway takes "
                                        << c.gatewayTakes << ", depth " << c.depth);
        sim.setMaxSessions(c.gatewayTakes > 0 ? static_cast<std::size_t>(c.gatewayTakes) : 0);
        sim.clearBehaviours();
        sim.clearRequests();
        auto pool = makePool(c.sessions);
        ASSERT_GE(logon(*pool), 0);
        const int usable = pool->usable();
        ASSERT_EQ(usable, c.gatewayTakes > 0 ? c.gatewayTakes : c.sessions);
        if (c.depth > 1)
            pool->setQueueDepth(c.depth);
        const int room = usable * c.depth;
        const int total = 2 * usable + room;
        const auto queueOne = [&](int tag) {
            return pool->queue(tag, base + tag,
                               QStringLiteral("1380013%1").arg(tag, 4, 10, QChar(u'0')),
                               QStringLiteral("第%1条").arg(tag), QString());
        };
        // The first round holds every usable session long enough to fill the queue.
        sim.setBehaviour(Endpoint::Submit, late(600));
        int tag = 0;
        for (; tag < usable; ++tag)
            ASSERT_TRUE(queueOne(tag));
        ASSERT_TRUE(waitFor([&] { return submitsReceived() == static_cast<std::size_t>(usable); }));
        sim.setBehaviour(Endpoint::Submit, late(150));
        EXPECT_FALSE(pool->hasFreeSession());
        for (; tag < usable + room; ++tag)
            ASSERT_TRUE(queueOne(tag));
        EXPECT_EQ(pool->queued(), room);
        EXPECT_FALSE(pool->canQueue());
        EXPECT_FALSE(queueOne(999)) << "no more wait than the depth per session allows";
        EXPECT_EQ(pool->queued(), room);
        EXPECT_EQ(submitsReceived(), static_cast<std::size_t>(usable))
            << "a waiting submission goes out only when a session frees";
        // Nobody collects: the workers start the waiting ones as their sessions finish.
        ASSERT_TRUE(
            waitFor([&] { return submitsReceived() == static_cast<std::size_t>(usable + room); }));
        EXPECT_EQ(pool->queued(), 0);
        // A third round, queued as room appears, while the second is still at the gateway.
        while (tag < total) {
            ASSERT_TRUE(waitFor([&] { return pool->canQueue(); }));
            ASSERT_TRUE(queueOne(tag++));
        }
        const auto results = collectAll(*pool, total);
        ASSERT_EQ(results.size(), total);
        EXPECT_TRUE(pool->collect(200).isEmpty()) << "each result is handed back once";
        std::map<std::string, std::int64_t> svrIdOf;
        std::map<std::string, int> times;
        for (const auto& s : sim.submitted()) {
            if (std::stoll(s.msgId) / 1000 != base / 1000)
                continue; // an earlier case's
            svrIdOf[s.msgId] = s.svrId;
            ++times[s.msgId];
        }
        ASSERT_EQ(svrIdOf.size(), static_cast<std::size_t>(total));
        std::set<qint64> tags;
        for (const auto& r : results) {
            EXPECT_TRUE(tags.insert(r.tag).second) << "tag " << r.tag << " answered twice";
            EXPECT_EQ(r.iMsgID, base + r.tag);
            EXPECT_EQ(times[std::to_string(r.iMsgID)], 1) << "MsgID " << r.iMsgID;
            EXPECT_EQ(r.rc, svrIdOf.at(std::to_string(r.iMsgID)));
        }
        EXPECT_EQ(pool->inFlight(), 0);
        EXPECT_EQ(pool->queued(), 0);
        pool->Logout();
        EXPECT_TRUE(sim.activeSessions().empty());
    }
}

TEST_F(SessionPoolTest, CancellingTheQueueReturnsExactlyTheSubmissionsNeverStarted) {
    struct Case {
        int depth;
        int last; // the last tag queued
    };
    qint64 base = 0; // MsgIDs of each case its own: the simulator keeps every submission
    for (const Case c : {Case{1, 5}, Case{2, 8}}) {
        base += 500;
        SCOPED_TRACE(testing::Message() << "depth " << c.depth);
        sim.clearBehaviours();
        sim.clearRequests();
        auto pool = makePool(3);
        ASSERT_GE(logon(*pool), 0);
        pool->setQueueDepth(c.depth);
        EXPECT_TRUE(pool->cancelQueued().isEmpty());
        // Tag 0 is answered soon, 1 and 2 late: one waiting submission (3) starts on 0's
        // session, those after it still wait when the queue is cancelled.
        sim.setBehaviour(Endpoint::Submit, late(200, 1));
        ASSERT_TRUE(pool->queue(0, base, QStringLiteral("13800138000"), QStringLiteral("a"), {}));
        ASSERT_TRUE(waitFor([&] { return submitsReceived() == 1; }));
        sim.setBehaviour(Endpoint::Submit, late(1500));
        for (int tag = 1; tag <= c.last; ++tag)
            ASSERT_TRUE(pool->queue(tag, base + tag, QStringLiteral("1380013800%1").arg(tag),
                                    QStringLiteral("x"), {}));
        ASSERT_EQ(pool->queued(), c.last - 2);
        ASSERT_TRUE(waitFor([&] { return submitsReceived() == 4; }));
        QVector<qint64> never;
        for (qint64 tag = 4; tag <= c.last; ++tag)
            never.append(tag);
        EXPECT_EQ(pool->cancelQueued(), never) << "in the order queued";
        EXPECT_EQ(pool->queued(), 0);
        EXPECT_TRUE(pool->cancelQueued().isEmpty());
        const auto results = collectAll(*pool, 4);
        std::set<qint64> tags;
        for (const auto& r : results) {
            tags.insert(r.tag);
            EXPECT_GT(r.rc, 0) << "tag " << r.tag;
        }
        EXPECT_EQ(tags, (std::set<qint64>{0, 1, 2, 3}));
        // The sessions are free now: a cancelled one must not start on them late.
        EXPECT_TRUE(pool->collect(300).isEmpty());
        pool->Logout();
        std::set<std::string> sent;
        for (const auto& s : sim.submitted())
            if (std::stoll(s.msgId) / 500 == base / 500)
                sent.insert(s.msgId);
        std::set<std::string> started;
        for (qint64 tag = 0; tag < 4; ++tag)
            started.insert(std::to_string(base + tag));
        EXPECT_EQ(sent, started);
        EXPECT_EQ(submitsReceived(), 4u);
    }
}

// The client's poll on the shared first session while submissions wait for a session: they
// pass that session by, so the poll goes out when its submit ends instead of waiting behind
// the queue (here the queue would outlast the poll's wait for the session).
TEST_F(SessionPoolTest, TheClientsRequestIsNotStarvedByWaitingSubmissions) {
    constexpr int SubmitMs = 1500;
    auto pool = std::make_unique<GatewaySessionPool>(2);
    // The poll waits up to 1.8 s + 1 s for the session: less than two submits take.
    pool->setRequestTimeouts(2000, 1800);
    pool->shareFirstWithClient();
    const GatewayUrls urls =
        GatewayUrls::build(host(), QString::fromUtf8(Uid), QString::fromUtf8(Pwd));
    ASSERT_NE(pool->fetchOnFirst(urls.logon.toUtf8()).body.indexOf("<Result>0</Result>"), -1);
    ASSERT_GE(logon(*pool), 0);
    ASSERT_EQ(pool->usable(), 2);
    sim.setBehaviour(Endpoint::Submit, late(SubmitMs));
    for (int tag = 0; tag < 4; ++tag)
        ASSERT_TRUE(
            pool->queue(tag, 600 + tag, QStringLiteral("13800138000"), QStringLiteral("x"), {}));
    ASSERT_EQ(pool->queued(), 2);
    sim.queueMO({"10657", "13800000001", "hi", "t", "7"});
    QElapsedTimer t;
    t.start();
    HttpFetcher::Reply reply;
    EXPECT_NO_THROW(reply = pool->fetchOnFirst(urls.moMsg.toUtf8()));
    EXPECT_NE(reply.body.indexOf("<SvrID>7</SvrID>"), -1);
    EXPECT_LT(t.elapsed(), 2 * SubmitMs) << "the poll went out after the first submit";
    // The first session takes a waiting one as the poll ends; the other may not have finished
    // its first submit yet.
    EXPECT_LE(pool->queued(), 1) << "the first session took none after the poll";
    const auto results = collectAll(*pool, 4);
    std::set<qint64> tags;
    for (const auto& r : results)
        tags.insert(r.tag);
    EXPECT_EQ(tags, (std::set<qint64>{0, 1, 2, 3}));
    pool->Logout();
    EXPECT_NE(pool->fetchOnFirst(urls.exit.toUtf8()).body.indexOf("<Result>0</Result>"), -1);
    EXPECT_TRUE(sim.activeSessions().empty());
}

// A request of the client's that ends on the first session hands it the waiting submission:
// when no other session may submit (the gateway took only the shared one), nothing else would.
TEST_F(SessionPoolTest, AWaitingSubmissionStartsAfterTheClientsRequestOnTheOnlySession) {
    sim.setMaxSessions(1);
    auto pool = makePool(2);
    pool->shareFirstWithClient();
    const GatewayUrls urls =
        GatewayUrls::build(host(), QString::fromUtf8(Uid), QString::fromUtf8(Pwd));
    ASSERT_NE(pool->fetchOnFirst(urls.logon.toUtf8()).body.indexOf("<Result>0</Result>"), -1);
    logon(*pool);
    ASSERT_EQ(pool->usable(), 1) << "only the shared session";
    sim.setBehaviour(Endpoint::Submit, late(300));
    ASSERT_TRUE(pool->queue(0, 700, QStringLiteral("13800138000"), QStringLiteral("a"), {}));
    ASSERT_TRUE(pool->queue(1, 701, QStringLiteral("13800138001"), QStringLiteral("b"), {}));
    ASSERT_EQ(pool->queued(), 1);
    pool->fetchOnFirst(urls.moMsg.toUtf8());
    const auto results = collectAll(*pool, 2);
    EXPECT_EQ(results.size(), 2);
    EXPECT_EQ(pool->queued(), 0);
    pool->cancelQueued();
}

} // namespace
