// Several smsclient services, each with its own settings file, on one store: every row reaches
// the gateway exactly once and every station takes part. And a stop that must not wait for a
// gateway that never answers.
#include "StationProcess.h"
#include "startup/TerminationSignals.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs real station processes against an in-process gateway simulator and a test database, and
// judges them from outside by row states, the gateway's own record and the stations' output. The
// first fixture starts two and then four stations on one table and tallies what the gateway
// received per MsgID. The second sends SIGTERM to a single station whose gateway leaves a log-on
// or a submit unanswered, measures the stop and, for the submit, starts the station again on the
// same rows. Stations are locals of the test bodies, so they end before the fixture's simulator,
// database and key file go.
class Stations : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override { ASSERT_TRUE(startGateway(sim)); }
    void TearDown() override { sim.stop(); }

    // Sets the environment variable that child processes inherit, so it has to exist before a
    // station starts.
    OwnKeyFile keys;
    TestDatabase db{GetParam()};
    GatewaySimulator sim;
};

TEST_P(Stations, EveryRowReachesTheGatewayExactlyOnce) {
    SMSCLIENT_REQUIRE_BACKEND(db);
    constexpr int Rows = 2000;
    // A gateway that takes a little time per message, as a real one does, so that no station
    // drains the table before the others are up.
    GatewaySimulator::Behaviour slow;
    slow.delay = std::chrono::milliseconds(1);
    sim.setBehaviour(GatewaySimulator::Endpoint::Submit, slow);
    for (const int count : {2, 4}) {
        db.recreateTables();
        sim.clearRequests();
        // The tally below starts at this index, so submissions of the round with two stations
        // cannot count in the round with four.
        const std::size_t before = sim.submitted().size();
        std::vector<std::unique_ptr<StationProcess>> stations;
        for (int i = 0; i < count; ++i)
            addStation(stations, db.connectionString(), sim.host());
        // Rows go in only once every station is logged on; otherwise the first one up could take a
        // large share before the others can claim.
        ASSERT_TRUE(waitLoggedOn(stations, 30000));
        insertRows(db.connection(), Rows);
        // Kept and checked later rather than asserted here, so that a round that times out still
        // stops its stations and prints its figures.
        const bool drained = waitForStations(
            stations,
            [&] {
                return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1"))
                           .toInt() == Rows;
            },
            120000);
        qint64 slowestStop = 0;
        for (auto& s : stations)
            slowestStop = std::max(slowestStop, s->stop(SIGTERM, 5000));

        // Read after the stations have ended, so a late duplicate is counted too.
        const auto all = sim.submitted();
        std::map<std::string, int> per;
        for (std::size_t i = before; i < all.size(); ++i)
            ++per[all[i].msgId];
        int twice = 0;
        for (const auto& [id, n] : per)
            twice += n > 1;
        // Distinct ids are counted, not submissions: 2001 submissions over 1999 ids give lost=1,
        // and an id seen three times adds one to twice.
        const int lost = Rows - static_cast<int>(per.size());
        QString shares;
        for (auto& s : stations)
            shares += QString::number(s->submittedLines()) + u' ';
        std::printf(
            "[stations] %s: rows=%d stations=%d sent=%d sent-twice=%d lost=%d "
            "per-station=%s stop-ms=%lld\n",
            GetParam().name.c_str(), Rows, count,
            db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt(),
            twice, lost, qPrintable(shares.trimmed()), static_cast<long long>(slowestStop));
        EXPECT_TRUE(drained);
        EXPECT_EQ(twice, 0);
        EXPECT_EQ(lost, 0);
        for (auto& s : stations) {
            EXPECT_GT(s->submittedLines(), 0) << s->out.right(2000).toStdString();
            EXPECT_FALSE(s->failed()) << s->out.toStdString();
            EXPECT_GE(slowestStop, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, Stations, ::testing::ValuesIn(allTestBackends()), testBackendName);

/** A peer that completes the TCP handshake (the kernel does) and never says a word. */
class SilentPeer {
public:
    SilentPeer() {
        // The port in the zeroed address is 0, so the kernel picks a free one and getsockname
        // reads it back into the same struct. Nothing calls accept: the backlog alone completes
        // connections. If a step fails, port() stays 0.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentPeer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

struct SilentCase {
    const char* name;
    bool duringSubmit; ///< log-on answered, the submit never is; else the log-on never is
};

class SilentGateway : public ::testing::TestWithParam<SilentCase> {
protected:
    void SetUp() override { ASSERT_TRUE(startGateway(sim)); }
    OwnKeyFile keys;
    TestDatabase db{allTestBackends().first()};
    GatewaySimulator sim;
    SilentPeer silent;
};

TEST_P(SilentGateway, SigtermEndsTheStationWithinThreeSeconds) {
    ASSERT_TRUE(db.usable());
    StationProcess station;
    if (GetParam().duringSubmit) {
        GatewaySimulator::Behaviour never;
        never.delay = std::chrono::milliseconds(120000);
        sim.setBehaviour(GatewaySimulator::Endpoint::Submit, never);
        station.configure(db.connectionString(), sim.host());
        insertRows(db.connection(), 3);
    } else {
        station.configure(db.connectionString(), "127.0.0.1:" + std::to_string(silent.port()));
    }
    station.start();
    std::vector<std::unique_ptr<StationProcess>> one;
    // The list is empty, so waitForStations pumps nothing itself; the condition pumps the station,
    // and its 20 ms wait also keeps the loop from spinning.
    ASSERT_TRUE(waitForStations(
        one,
        [&] {
            station.pump(20);
            // The signal must land while a submit is open, so a claimed row (CurrStatu -1) is
            // required as well as the requests at the gateway.
            if (GetParam().duringSubmit)
                return sim.waitForRequests(2, std::chrono::milliseconds(0)) &&
                       db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1"))
                               .toInt() > 0;
            return station.out.contains(QStringLiteral("正在登录短信网关"));
        },
        30000))
        << station.out.toStdString() << station.err.toStdString();
    // The bound is wider than the 3 s allowed, so a slow stop is reported with its time: 4500 ms
    // fails the limit below, while -1 means the process never ended.
    const qint64 ms = station.stop(SIGTERM, 10000);
    std::printf("[silent gateway] %s: stop-ms=%lld exit=%d\n", GetParam().name,
                static_cast<long long>(ms), station.proc.exitCode());
    ASSERT_GE(ms, 0) << "still running 10 s after SIGTERM";
    EXPECT_LE(ms, 3000);
    // A process killed by the signal itself would count as a crash exit, so this shows that the
    // station handled SIGTERM.
    EXPECT_EQ(station.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.proc.exitCode(), 0) << station.err.toStdString();
    if (GetParam().duringSubmit) {
        // Only the request in flight was abandoned, at the deadline: its row stays claimed as
        // possibly sent; the rows never sent are pending again; none was marked sent.
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt(),
                  0);
        EXPECT_EQ(
            db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=-1")).toInt(), 1);
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=0")).toInt(),
                  2);
        // With the upper limit above, this puts the stop between AbandonAfterMs and 3000 ms.
        EXPECT_GE(ms, TerminationSignals::AbandonAfterMs) << "the answer was not waited for";

        // The next run sends it once more at once, not after the upkeep a minute later.
        sim.clearBehaviours();
        // With the delay cleared the gateway answers again. The start also empties out and err, so
        // a failure below shows the second run's output only.
        station.start();
        // 15 s is well below the upkeep's minute, so a claim left for the upkeep would fail here.
        ASSERT_TRUE(waitForStations(
            one,
            [&] {
                station.pump(20);
                return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1"))
                           .toInt() == 3;
            },
            15000))
            << station.out.toStdString() << station.err.toStdString();
        EXPECT_EQ(station.stop(SIGTERM, 5000) >= 0, true);
        std::map<std::string, int> perId;
        for (const auto& r : sim.requests())
            if (r.endpoint == GatewaySimulator::Endpoint::Submit)
                ++perId[r.param("MsgID")];
        // Both runs are counted: one submit abandoned in the first and three sent in the second
        // make four requests over three ids, as 2, 1 and 1.
        ASSERT_EQ(perId.size(), 3u);
        int twice = 0;
        for (const auto& [id, n] : perId)
            twice += n == 2;
        EXPECT_EQ(twice, 1) << "only the abandoned one went out again";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentGateway,
                         ::testing::Values(SilentCase{"DuringSubmit", true},
                                           SilentCase{"DuringLogon", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
